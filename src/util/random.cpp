/*
 * Fills a buffer with kernel random bytes, looping because one call may deliver fewer than
 * requested.
 */
#include "util/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace vorn::util {

Status secureRandom(unsigned char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(buf + got, n - got, 0);
    if (r < 0) {
      // A signal interrupted the call; nothing was delivered.
      if (errno == EINTR) continue;
      return Error(std::strerror(errno));
    }
    got += static_cast<size_t>(r);
  }
  return {};
}

}  // namespace vorn::util

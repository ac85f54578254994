/*
 * Draws 16 random bytes from a replaceable source and writes them as hexadecimal text. A source
 * that is missing or fails ends the process, so newNonce returns only with a complete nonce.
 */
#include "signing/nonce.h"

#include <cstdio>
#include <cstdlib>

#include "signing/hmac.h"
#include "text/encoding.h"
#include "util/random.h"

namespace vorn::signing {
namespace {

[[noreturn]] void refuseWithoutNonce(const std::string& source, const std::string& why) {
  std::string msg = "client: " + source + " unavailable, refusing to sign without a nonce: " + why;
  msg += '\n';
  std::fwrite(msg.data(), 1, msg.size(), stderr);
  std::fflush(stderr);
  std::exit(2);
}

}  // namespace

RandomSource systemRandom() {
  return RandomSource{"getrandom", [](unsigned char* out, size_t n) -> util::Status {
                        return util::secureRandom(out, n);
                      }};
}

std::string newNonce(const RandomSource& src) {
  unsigned char raw[16];
  util::Status st =
      src.Fill ? src.Fill(raw, sizeof raw) : util::Status(util::Error("no random source"));
  // This call does not return, so raw is never read after a failed fill.
  if (!st) refuseWithoutNonce(src.Name, st.error().Message);
  return text::hexLower(std::string_view(reinterpret_cast<const char*>(raw), sizeof raw));
}

std::string newNonce() {
  return newNonce(systemRandom());
}

}  // namespace vorn::signing

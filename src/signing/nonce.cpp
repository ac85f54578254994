#include "signing/nonce.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "signing/crypto.h"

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
  return RandomSource{"OpenSSL RAND_bytes", [](unsigned char* out, size_t n) -> Status {
                        if (n > static_cast<size_t>(INT_MAX)) return Error("request too large");
                        ERR_clear_error();
                        if (RAND_bytes(out, static_cast<int>(n)) == 1) return Status::Ok();
                        unsigned long code = ERR_get_error();
                        if (code == 0) return Error("RAND_bytes failed");
                        char buf[256];
                        ERR_error_string_n(code, buf, sizeof buf);
                        return Error(buf);
                      }};
}

std::string newNonce(const RandomSource& src) {
  unsigned char raw[16];
  Status st = src.fill ? src.fill(raw, sizeof raw) : Status(Error("no random source"));
  if (!st) refuseWithoutNonce(src.name, st.error().message);
  return hexLower(std::string_view(reinterpret_cast<const char*>(raw), sizeof raw));
}

std::string newNonce() {
  return newNonce(systemRandom());
}

}  // namespace vorn::signing

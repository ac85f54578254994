// Text that came from a server (an error body, an OAuth error description)
// must never carry a secret the request sent: a server that echoes it back
// would otherwise put it on standard error. Every occurrence is replaced by
// kRedacted. Values shorter than kMinRedactLength are left alone, since
// replacing them would garble ordinary words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/result.h"

namespace vorn::util {

inline constexpr std::string_view kRedacted = "[redacted]";
inline constexpr size_t kMinRedactLength = 8;

inline std::string redactSecret(std::string s, std::string_view secret) {
  if (secret.size() < kMinRedactLength) return s;
  for (size_t pos = s.find(secret); pos != std::string::npos;
       pos = s.find(secret, pos + kRedacted.size())) {
    s.replace(pos, secret.size(), kRedacted);
  }
  return s;
}

// The error with `secret` removed from its message and its code.
inline Error redactError(Error e, std::string_view secret) {
  e.Message = redactSecret(std::move(e.Message), secret);
  e.Code = redactSecret(std::move(e.Code), secret);
  return e;
}

// A Result or Status unchanged on success; its error redacted otherwise.
template <typename R>
R redactResult(R r, std::string_view secret) {
  if (r.ok()) return r;
  return redactError(r.error(), secret);
}

}  // namespace vorn::util

// SHA-256 and HMAC-SHA256 in hexadecimal and raw forms, and the signing-key chain of
// the VORN-HMAC-SHA256 request signature.
#pragma once

#include <string>
#include <string_view>

namespace vorn::signing {

// Lowercase hexadecimal SHA-256 of data (64 characters).
std::string sha256Hex(std::string_view data);

// The 32-byte HMAC-SHA256 of data under key.
std::string hmacSum(std::string_view key, std::string_view data);

// "VORN4" + secret keys the date, then region, service and "vorn4_request":
// the 32-byte signing key.
std::string deriveSigningKey(std::string_view secret, std::string_view date,
                             std::string_view region, std::string_view service);

}  // namespace vorn::signing

// SHA-256, HMAC-SHA256 and the kernel's random source, without library
// start-up cost: OpenSSL's provider set-up costs more than a whole signed
// request, so only TLS connections pay for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/result.h"

namespace vorn::crypto {

using Digest = std::array<unsigned char, 32>;

Digest sha256(std::string_view data);
Digest hmacSha256(std::string_view key, std::string_view data);

// Fills buf from getrandom(2) (the kernel's CSPRNG); the error names the cause.
Status secureRandom(unsigned char* buf, size_t n);

}  // namespace vorn::crypto

// Request nonces: 16 bytes from a cryptographically secure random source,
// written as 32 lowercase hexadecimal characters.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "util/result.h"

namespace vorn::signing {

// A secure random source: fills n bytes at out or fails with the source's
// error text.
struct RandomSource {
  std::string Name;  // shown when the source fails
  std::function<util::Status(unsigned char* out, size_t n)> Fill;
};

// The kernel's getrandom(2).
RandomSource systemRandom();

// A fresh nonce from src. When the source fails there is no safe way to go
// on: a request must never be sent unsigned or with a guessable nonce, so the
// process stops with status 2 after writing
// "client: <name> unavailable, refusing to sign without a nonce: <error>".
std::string newNonce(const RandomSource& src);
std::string newNonce();

}  // namespace vorn::signing

/*
 * Computes SHA-256 and HMAC-SHA256 in plain C++ and fills buffers with random bytes from the
 * kernel. Input passes through a 64-byte block buffer, and each full block is folded into eight
 * 32-bit state words. A hasher serves one message: any number of updates, then one finish, which
 * pads through the same update path and so uses up the state. The HMAC chains two such hashers,
 * feeding the inner digest to the outer one.
 */
#include "util/crypto.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace vorn::crypto {
namespace {

constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must stay within 1 to 31: at 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

class Sha256 {
 public:
  void update(const unsigned char* p, size_t n) {
    total_ += n;
    while (n > 0) {
      // With 60 bytes buffered and 10 arriving, 4 complete the block and the other 6 start the
      // next one.
      size_t take = std::min(n, sizeof block_ - used_);
      std::memcpy(block_ + used_, p, take);
      used_ += take;
      p += take;
      n -= take;
      if (used_ == sizeof block_) {
        compress(block_);
        used_ = 0;
      }
    }
  }
  void update(std::string_view s) { update(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

  Digest finish() {
    // Taken before padding, because update() also counts the padding bytes in total_.
    uint64_t bits = total_ * 8;
    unsigned char pad = 0x80;
    update(&pad, 1);
    // Zeros run up to offset 56, leaving 8 bytes for the big-endian bit length. "abc" takes 0x80,
    // 52 zeros and the length 24, one block in all; a tail of 56 or more bytes spills into a
    // second block.
    unsigned char zero = 0;
    while (used_ != 56) update(&zero, 1);
    unsigned char len[8];
    for (int i = 0; i < 8; ++i) len[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    update(len, 8);
    Digest d;
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 4; ++j) d[4 * i + j] = static_cast<unsigned char>(h_[i] >> (24 - 8 * j));
    }
    return d;
  }

 private:
  void compress(const unsigned char* b) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      // Widening before the shift keeps a byte of 0x80 or more from overflowing a signed int.
      w[i] = (uint32_t(b[4 * i]) << 24) | (uint32_t(b[4 * i + 1]) << 16) |
             (uint32_t(b[4 * i + 2]) << 8) | uint32_t(b[4 * i + 3]);
    }
    for (int i = 16; i < 64; ++i) {
      uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h_[0], bb = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6],
             h = h_[7];
    for (int i = 0; i < 64; ++i) {
      uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kK[i] + w[i];
      uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & bb) ^ (a & c) ^ (bb & c));
      // Shifted from h downwards so that each variable is copied before it is overwritten.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = bb;
      bb = a;
      a = t1 + t2;
    }
    h_[0] += a;
    h_[1] += bb;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    h_[5] += f;
    h_[6] += g;
    h_[7] += h;
  }

  uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  unsigned char block_[64] = {};
  // Below 64 whenever update() returns, since a full block is compressed at once.
  size_t used_ = 0;
  uint64_t total_ = 0;
};

}  // namespace

Digest sha256(std::string_view data) {
  Sha256 s;
  s.update(data);
  return s.finish();
}

Digest hmacSha256(std::string_view key, std::string_view data) {
  unsigned char k[64] = {};
  // A 65-byte key is replaced by its 32-byte digest, while a 64-byte key is used as it is; shorter
  // keys keep the zero fill.
  if (key.size() > sizeof k) {
    Digest kd = sha256(key);
    std::memcpy(k, kd.data(), kd.size());
  } else {
    std::memcpy(k, key.data(), key.size());
  }
  unsigned char ipad[64], opad[64];
  for (int i = 0; i < 64; ++i) {
    ipad[i] = k[i] ^ 0x36;
    opad[i] = k[i] ^ 0x5c;
  }
  Sha256 inner;
  inner.update(ipad, sizeof ipad);
  inner.update(data);
  Digest id = inner.finish();
  Sha256 outer;
  outer.update(opad, sizeof opad);
  outer.update(id.data(), id.size());
  return outer.finish();
}

Status secureRandom(unsigned char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    // May return fewer bytes than asked, so the loop continues after those already written. On an
    // error, buf may be partly filled.
    ssize_t r = getrandom(buf + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Error(std::strerror(errno));
    }
    got += static_cast<size_t>(r);
  }
  return Status::Ok();
}

}  // namespace vorn::crypto

/*
 * Checks the SHA-256 and HMAC-SHA-256 functions against tables of inputs and expected lower-case
 * hex digests. sha256Hex() returns hex itself, while the result of hmacSum() is encoded with
 * text::hexLower() before it is compared.
 */
#include <gtest/gtest.h>

#include <string>

#include "signing/hmac.h"
#include "text/encoding.h"

namespace vorn::signing {
namespace {

// Published FIPS 180-2 and RFC 4231 vectors, plus block-boundary lengths
// checked against `printf ... | sha256sum`.
TEST(SHA256, KnownVectors) {
  // Padding adds one byte and an 8-byte length to the message. 55 bytes just fill a 64-byte block
  // (55 + 1 + 8), 56 spill into a second one, and 64 leave a block of padding alone.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // A failure names the input by its length, which tells the rows apart without relying on long
  // runs of the same letter.
  for (const auto& c : cases) EXPECT_EQ(sha256Hex(c.in), c.want) << c.in.size();
}

// The 131-byte key is longer than the 64-byte block and must be hashed before use; the shorter
// keys are padded with zeros.
TEST(HMACSHA256, RFC4231Vectors) {
  struct Case {
    std::string key, data, want;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::hexLower(hmacSum(c.key, c.data)), c.want);
}

}  // namespace
}  // namespace vorn::signing

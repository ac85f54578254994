// Hexadecimal and percent encodings shared by the signer, the transport, the
// dispatcher and the credential code. Percent escapes are always written with
// upper-case digits, which is what the platform's signature verifier and form
// readers expect.
#pragma once

#include <string>
#include <string_view>

namespace vorn::text {

inline constexpr std::string_view kHexLower = "0123456789abcdef";
inline constexpr std::string_view kHexUpper = "0123456789ABCDEF";

// The value of one hexadecimal digit of either case; -1 for any other byte.
int hexValue(char c);

// Two lower-case hexadecimal digits per byte.
std::string hexLower(std::string_view bytes);

// Appends "%" and the byte in two upper-case hexadecimal digits.
void appendPercent(std::string& out, unsigned char c);
// Appends prefix ("\\x", "\\u00") and the byte in two lower-case hexadecimal
// digits: the escapes of text shown to people and of JSON strings.
void appendHexByte(std::string& out, std::string_view prefix, unsigned char c);

// Keeps letters, digits, "-", "_", "." and "~" and the bytes of alsoKeep;
// writes a blank as "+" when spaceAsPlus; percent-encodes every other byte.
std::string percentEncode(std::string_view s, std::string_view alsoKeep = {},
                          bool spaceAsPlus = false);

// One key or value of an application/x-www-form-urlencoded body or query.
inline std::string formComponent(std::string_view s) {
  return percentEncode(s, {}, true);
}

// "k=v&k2=v2" in the order of fields (pairs of strings).
template <typename Fields>
std::string formEncode(const Fields& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    out += formComponent(k);
    out += '=';
    out += formComponent(v);
  }
  return out;
}

// Decodes %XX escapes (and "+" as a blank when plusIsSpace); a "%" not
// followed by two hexadecimal digits is kept as it is.
std::string percentDecodeLenient(std::string_view s, bool plusIsSpace);

}  // namespace vorn::text

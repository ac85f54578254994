/*
 * Converts bytes to and from hexadecimal and percent escapes. hexValue underlies the decoding and
 * reports a bad digit as -1, which callers must test before combining two digits. Encoding goes
 * through Boost.URL with a set of characters to keep, while lenient decoding never fails.
 */
#include "text/encoding.h"

#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

namespace vorn::text {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string hexLower(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  // Reading bytes as unsigned keeps the shifted index within 0 to 15, even for bytes from 0x80 up.
  for (unsigned char b : bytes) {
    out += kHexLower[b >> 4];
    out += kHexLower[b & 0x0F];
  }
  return out;
}

void appendPercent(std::string& out, unsigned char c) {
  out += '%';
  out += kHexUpper[c >> 4];
  out += kHexUpper[c & 0x0F];
}

void appendHexByte(std::string& out, std::string_view prefix, unsigned char c) {
  out += prefix;
  out += kHexLower[c >> 4];
  out += kHexLower[c & 0x0F];
}

std::string percentEncode(std::string_view s, std::string_view alsoKeep, bool spaceAsPlus) {
  namespace urls = boost::urls;
  // The two false options select upper-case escape digits and allow zero bytes in the input.
  urls::encoding_opts opt(spaceAsPlus, false, false);
  if (alsoKeep.empty()) return urls::encode(s, urls::unreserved_chars, opt);
  // The extra characters are passed as a C string, so a zero byte would end the list.
  urls::grammar::lut_chars keep =
      urls::unreserved_chars + urls::grammar::lut_chars(std::string(alsoKeep).c_str());
  return urls::encode(s, keep, opt);
}

std::string percentDecodeLenient(std::string_view s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+' && plusIsSpace) {
      out += ' ';
      continue;
    }
    // Both digits must lie inside s, so the "%" of "100%" or "%4" is copied literally.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    // Only the "%" of a bad escape is copied here; the characters after it are examined afresh, so
    // "%%41" gives "%A".
    out += s[i];
  }
  return out;
}

}  // namespace vorn::text

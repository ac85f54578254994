/*
 * Decodes, escapes, trims and formats text that may hold invalid UTF-8. The functions that work on
 * characters step through the string with decodeRune, which reports an invalid byte as -1 with
 * length 1, so their loops move on past bad input. quote and isPrintable share isPrintRune and so
 * agree on what is printable. Durations pass through formatSecondsDuration, which does the
 * rounding.
 */
#include "text/text.h"

#include "text/encoding.h"

#include <cstdio>

namespace vorn::text {

// i must be below s.size(). len starts at 1 and grows only once the whole sequence has passed its
// checks, so a failure consumes one byte and decoding resumes at the next.
int32_t decodeRune(std::string_view s, size_t i, size_t& len) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  len = 1;
  if (c < 0x80) return c;
  auto cont = [&](size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  // 0xC0 and 0xC1 could only start overlong forms, so they fall through to -1, as do stray
  // continuation bytes. C3 A9 decodes to U+00E9.
  if (c >= 0xC2 && c <= 0xDF) {
    if (!cont(i + 1)) return -1;
    len = 2;
    return ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return -1;
    int32_t r = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    // Refuses overlong forms, such as E0 80 80, and the surrogates.
    if (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF)) return -1;
    len = 3;
    return r;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return -1;
    int32_t r = ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) |
                (b(i + 3) & 0x3F);
    // Below 0x10000 the form is overlong; a lead byte of F4 can also reach past U+10FFFF.
    if (r < 0x10000 || r > 0x10FFFF) return -1;
    len = 4;
    return r;
  }
  return -1;
}

bool isValidUTF8(std::string_view s) {
  for (size_t i = 0, len = 0; i < s.size(); i += len) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      len = 1;
    } else if (decodeRune(s, i, len) < 0) {
      return false;
    }
  }
  return true;
}

bool isSpace(int32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view trimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

namespace {

// Graphic characters and the ASCII space are printable; controls, format
// characters, separators other than U+0020, surrogates, private use and
// non-characters are not.
bool isPrintRune(int32_t r) {
  // isControl answers false for -1, so the invalid byte needs its own test.
  if (r < 0 || isControl(r)) return false;
  if (r < 0x7F) return true;
  if (r != ' ' && isSpace(r)) return false;
  if (r == 0xAD || r == 0x061C || r == 0x06DD || r == 0x070F || r == 0x180E || r == 0x08E2 ||
      r == 0xFEFF || r == 0x110BD || r == 0x110CD || r == 0xE0001)
    return false;
  if (r >= 0x0600 && r <= 0x0605) return false;
  if (r >= 0x0890 && r <= 0x0891) return false;
  if (r >= 0x200B && r <= 0x200F) return false;
  if (r >= 0x202A && r <= 0x202E) return false;
  if (r >= 0x2060 && r <= 0x206F) return false;
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;  // private use
  if (r >= 0xFDD0 && r <= 0xFDEF) return false;  // non-characters
  // The last two code points of each plane, such as U+FFFE and U+1FFFF: the mask ignores the plane
  // and the lowest bit.
  if ((r & 0xFFFE) == 0xFFFE) return false;
  if (r >= 0x1BCA0 && r <= 0x1BCA3) return false;
  if (r >= 0x1D173 && r <= 0x1D17A) return false;
  if (r >= 0xE0020 && r <= 0xE007F) return false;
  if (r >= 0xF0000) return false;  // supplementary private use
  return true;
}

}  // namespace

std::string escapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      // A "\r" that ends a line ("\r\n") moves nothing a newline does not.
      bool lineEnd = c == '\r' && i + 1 < s.size() && s[i + 1] == '\n';
      if (isControl(c) && c != '\n' && c != '\t' && !lineEnd) {
        appendHexByte(out, "\\x", c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    size_t len = 1;
    int32_t r = decodeRune(s, i, len);
    if (isControl(r)) {
      appendHexByte(out, "\\u00", static_cast<unsigned char>(r));
    } else if (r < 0 && c <= 0x9F) {
      appendHexByte(out, "\\x", c);
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

namespace {

// True when a character of s (an invalid byte read as -1) satisfies pred.
template <class Pred>
bool anyRune(std::string_view s, Pred pred) {
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    // pred also receives -1, so it has to decide what an invalid byte means.
    if (pred(decodeRune(s, i, len))) return true;
    i += len;
  }
  return false;
}

}  // namespace

bool hasControl(std::string_view s) {
  return anyRune(s, isControl);
}

bool isPrintable(std::string_view s) {
  return !anyRune(s, [](int32_t r) { return r < 0 || !isPrintRune(r); });
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    int32_t r = decodeRune(s, i, len);
    // Takes one byte at a time, so a broken sequence shows each of its undecodable bytes.
    if (r < 0) {
      appendHexByte(out, "\\x", static_cast<unsigned char>(s[i]));
      i += 1;
      continue;
    }
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (isPrintRune(r)) {
          out.append(s.substr(i, len));
        } else if (r < 0x80) {
          // An ASCII control without a short escape, such as 0x1B, which becomes \x1b.
          appendHexByte(out, "\\x", static_cast<unsigned char>(r));
        } else {
          char buf[16];
          // Four hex digits hold code points up to U+FFFF; larger ones need the eight-digit form.
          if (r < 0x10000) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(r));
          } else {
            std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(r));
          }
          out += buf;
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

std::optional<int> countAtMost(std::string_view s, int max) {
  // With max 100, "007" gives 7, "0100" is refused for its length and "101" later for its value.
  if (s.empty() || s.size() > std::to_string(max).size()) return std::nullopt;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > max) return std::nullopt;
  return n;
}

// Returns a view into s, so the text behind s must outlive the result. An invalid byte is not
// white space and stops the trimming at either end.
std::string_view trimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t len = 1;
    int32_t r = decodeRune(s, start, len);
    if (r < 0 || !isSpace(r)) break;
    start += len;
  }
  size_t end = s.size();
  while (end > start) {
    // Step back to the first byte of the last character.
    size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && end - k < 4) --k;
    size_t len = 1;
    int32_t r = decodeRune(s, k, len);
    // The character found must end exactly at `end`. In "a " followed by a stray 0x80, the step
    // back lands on the blank, which is one byte short, so both stay.
    if (r < 0 || k + len != end || !isSpace(r)) break;
    end = k;
  }
  return s.substr(start, end - start);
}

std::string formatList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ' ';
    out += items[i];
  }
  out += ']';
  return out;
}

std::string formatDuration(int64_t ns) {
  // Division and remainder truncate toward zero, so both parts share a sign as
  // formatSecondsDuration requires: -1500000000 gives -1 and -500000000, written "-2s".
  return formatSecondsDuration(ns / 1000000000LL, ns % 1000000000LL);
}

std::string formatSecondsDuration(int64_t seconds, int64_t nanos) {
  bool neg = seconds < 0 || (seconds == 0 && nanos < 0);
  // Magnitudes without overflow on INT64_MIN.
  auto magnitude = [](int64_t v) {
    return v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
  };
  uint64_t secs = magnitude(seconds);
  // Rounding the magnitude sends halves away from zero for both signs.
  if (magnitude(nanos) >= 500000000ULL) ++secs;
  // Returning before the sign is added writes -0.3 s as "0s", not "-0s".
  if (secs == 0) return "0s";
  std::string out = neg ? "-" : "";
  uint64_t h = secs / 3600, m = (secs / 60) % 60, s = secs % 60;
  // Once there are hours, the minutes are written even when zero: 3600 gives "1h0m0s".
  if (h > 0) {
    out += std::to_string(h) + "h" + std::to_string(m) + "m";
  } else if (m > 0) {
    out += std::to_string(m) + "m";
  }
  out += std::to_string(s) + "s";
  return out;
}

size_t charCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    size_t len = 1;
    // Called only for len, which is set for invalid bytes too.
    decodeRune(s, i, len);
    i += len;
  }
  return n;
}

std::string padRight(std::string_view s, size_t width) {
  std::string out(s);
  size_t chars = charCount(s);
  if (chars < width) out.append(width - chars, ' ');
  return out;
}

// substr shortens its count to what is there, so an s shorter than p simply compares unequal.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
  // The size test comes first because the unsigned subtraction would wrap for a shorter s.
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte characters stay
// intact.
std::string toUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string toLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace vorn::text

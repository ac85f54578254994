// Text helpers shared by every command: the %q quoting, Unicode white-space
// trimming, the %v list form and the h/m/s duration form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::text {

// Double-quoted text with backslash escapes for quotes, backslashes and
// non-printable characters; bytes of invalid UTF-8 are written as \xNN.
std::string quote(std::string_view s);

// Text from a peer as it may reach a terminal: every C0 control but "\n",
// "\t" and the "\r" of a "\r\n", and DEL, written as \xNN (lower-case hex); a C1 control (U+0080 to
// U+009F) as \u0080..\u009f; a byte 0x80..0x9F outside valid UTF-8 as \xNN
// (an 8-bit terminal reads it as a C1 control). Everything else, backslashes
// included, is left as it is, so text without controls is unchanged.
std::string escapeControls(std::string_view s);
// Whether a code point is a C0 control (tab and newline included), DEL or a
// C1 control (U+0080 to U+009F); an invalid byte (-1) is none.
constexpr bool isControl(int32_t r) {
  return (r >= 0 && r < 0x20) || (r >= 0x7F && r <= 0x9F);
}
// True when s holds a control character (isControl).
bool hasControl(std::string_view s);
// True when s is valid UTF-8 and every character is one quote() leaves as it
// is: no control, format, separator (other than the space) or private-use
// character.
bool isPrintable(std::string_view s);

// The Unicode white space: ASCII \t \n \v \f \r and space, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool isSpace(int32_t r);
// Removes leading and trailing Unicode white space.
std::string_view trimSpace(std::string_view s);
inline bool isBlank(std::string_view s) {
  return trimSpace(s).empty();
}

// "[a b c]": the entries separated by single blanks inside brackets.
std::string formatList(const std::vector<std::string>& items);

// A duration rounded to whole seconds (half away from zero) and written as
// hours, minutes and seconds with leading zero units left out: 2h0m5s, 7m30s, 12s, 0s.
std::string formatDuration(int64_t nanoseconds);
// The same for seconds plus nanoseconds of the same sign (|nanos| below one
// second), for durations too long for 64 bits of nanoseconds (~292 years).
std::string formatSecondsDuration(int64_t seconds, int64_t nanos);

// Characters (code points) in s; each byte that is not part of valid UTF-8
// counts as one.
size_t charCount(std::string_view s);
// Columns a terminal gives s: two for a character of East Asian width W or F
// (CJK, most emoji), none for a combining mark, a format character (the zero
// width joiner among them) or a control, one for anything else, including each
// byte that is not part of valid UTF-8. The characters of a sequence (an emoji
// with a modifier, a flag) are counted one by one.
size_t displayWidth(std::string_view s);
// Left-aligns s in a field of `width` characters (code points, as charCount
// counts them), never truncating: the %-Ns of formats.
std::string padRight(std::string_view s, size_t width);

// s without its trailing "/" characters: a base URL joined with a path that
// starts with "/".
std::string_view trimTrailingSlashes(std::string_view s);

bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
std::string toUpper(std::string_view s);
std::string toLower(std::string_view s);

// The value of s when it is a whole number from 1 to max written in at most
// as many decimal digits as max (no sign, no blanks); nothing otherwise. The
// number is read only after its length is checked, so no text overflows it.
std::optional<int> countAtMost(std::string_view s, int max);

// Decodes one UTF-8 sequence at s[i]; returns the code point and sets len, or
// returns -1 with len 1 for an invalid byte.
int32_t decodeRune(std::string_view s, size_t i, size_t& len);
// True when s is well-formed UTF-8 (no surrogates, no overlong forms).
bool isValidUTF8(std::string_view s);

}  // namespace vorn::text

/*
 * Pins down the text helpers and the time parsing and formatting with tables of input and expected
 * output. The string tests feed raw bytes, including malformed UTF-8, because the helpers must
 * give a defined answer for it instead of failing. The time tests go through Instant values:
 * strings are parsed, then compared, subtracted or formatted again. Each failure message names the
 * case, with quote making unprintable input readable, so a broken quote also garbles the messages
 * of other tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/instant.h"
#include "text/text.h"

namespace vorn::text {
namespace {

TEST(Quote, EscapesLikeTheQPlaceholder) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\there\nnl\r", R"("tab\there\nnl\r")"},
      {"\a\b\f\v", R"("\a\b\f\v")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xc3\xa9 \xe2\x9c\x93", "\"caf\xc3\xa9 \xe2\x9c\x93\""},
      {"\xff\xfe", R"("\xff\xfe")"},
      {"\xc3", R"("\xc3")"},                  // truncated sequence
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // surrogate half
      {"\xc2\x85", R"("\u0085")"},            // C1 control
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xc2\xa0", R"("\u00a0")"},  // no-break space is not printable
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.want;
}

TEST(EscapeControls, ShowsEveryTerminalControlAndKeepsTheRest) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"plain text, caf\xc3\xa9 \xe2\x9c\x93", "plain text, caf\xc3\xa9 \xe2\x9c\x93"},
      {"line one\n\tindented", "line one\n\tindented"},
      {"back\\slash \\x1b kept", "back\\slash \\x1b kept"},
      {"\x1b]52;c;cHduZWQ=\a", "\\x1b]52;c;cHduZWQ=\\x07"},  // clipboard write
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {std::string("nul\0cr\rdel\x7f", 11), "nul\\x00cr\\x0ddel\\x7f"},
      {"<p>\r\nover\rwritten\r", "<p>\r\nover\\x0dwritten\\x0d"},  // a line end stays
      {"\xc2\x9b"
       "31m \xc2\x85 \xc2\x9f \xc2\xa0",
       "\\u009b31m \\u0085 \\u009f \xc2\xa0"},
      {"stray \x9b and \x80, not \xff or \xc3", "stray \\x9b and \\x80, not \xff or \xc3"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeControls(c.in), c.want) << quote(c.in);
}

// Stricter than escapeControls: here line feed and tab count as controls too. The NUL case is
// built with a length, as std::string("\0") would be empty. The invalid byte \xff and the no-break
// space are not controls.
TEST(HasControl, FindsC0DelAndC1) {
  const std::vector<std::string> controls = {"\n",   "a\tb",      "\r",    std::string("\0", 1),
                                             "\x7f", "x\xc2\x85", "\x1b[m"};
  for (const auto& s : controls) EXPECT_TRUE(hasControl(s)) << quote(s);
  for (std::string_view s : {"", "AKIA0123", "caf\xc3\xa9", "\xc2\xa0", "\xff"})
    EXPECT_FALSE(hasControl(s)) << quote(s);
}

// NUL is valid text. The invalid rows cover what a decoder that only counts continuation bytes
// would let through: overlong forms, surrogates and values above U+10FFFF.
TEST(IsValidUTF8, AcceptsWellFormedTextOnly) {
  struct Case {
    std::string in;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ASCII", true},
      {std::string("nul\0inside", 10), true},
      {"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80", true},
      {"\xef\xbf\xbf\xf4\x8f\xbf\xbf", true},  // U+FFFF, U+10FFFF
      {"\xff", false},
      {"ok\xc3", false},            // truncated at the end
      {"\xc3(", false},             // bad continuation
      {"\x80", false},              // lone continuation byte
      {"\xc0\xaf", false},          // overlong "/"
      {"\xe0\x80\xaf", false},      // overlong, three bytes
      {"\xed\xa0\x80", false},      // surrogate half
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"secret-\xe9t\xe9", false},  // Latin-1 pasted as bytes
  };
  for (const auto& c : cases) EXPECT_EQ(isValidUTF8(c.in), c.valid) << quote(c.in);
}

// Trimming has to work on whole characters: U+00A0 is the bytes c2 a0, while the e-acute in the
// last row is c3 a9 and must survive. An invalid byte at the edge stops the trimming and is kept.
TEST(TrimSpace, RemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\xc2\xa0x\xe3\x80\x80", "x"},       // U+00A0, U+3000
      {"\xe2\x80\xa8x\xc2\x85", "x"},       // U+2028, U+0085
      {"\xe2\x80\x8bx", "\xe2\x80\x8bx"},   // zero-width space is not white space
      {"x\xff ", "x\xff"},
      {" \xc3\xa9 ", "\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimSpace(c.in), c.want) << quote(c.in);
  EXPECT_TRUE(isBlank(" \t\xc2\xa0"));
  EXPECT_FALSE(isBlank(" a "));
}

TEST(TrimTrailingSlashes, RemovesEveryTrailingSlashAndNothingElse) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", ""},
      {"///", ""},
      {"http://h/", "http://h"},
      {"http://h/base//", "http://h/base"},
      {"http://h/a/b", "http://h/a/b"},
      {"http://h/ ", "http://h/ "},
  };
  for (const auto& c : cases) EXPECT_EQ(trimTrailingSlashes(c.in), c.want) << quote(c.in);
}

// Rounding comes before the split into units: 3599.5 s becomes 3600 s and prints as 1h0m0s, not
// 59m60s. Halves move away from zero, so -12.5 s gives -13s. Once a larger unit is shown the
// smaller ones follow even when zero, and hours are not turned into days.
TEST(FormatDuration, HoursMinutesSecondsRoundedHalfAwayFromZero) {
  constexpr int64_t s = 1000000000LL;
  struct Case {
    int64_t ns;
    std::string want;
  } cases[] = {
      {0, "0s"},
      {499999999, "0s"},
      {500000000, "1s"},
      {12 * s, "12s"},
      {12 * s + s / 2, "13s"},
      {7 * 60 * s + 30 * s, "7m30s"},
      {60 * s, "1m0s"},
      {2 * 3600 * s + 5 * s, "2h0m5s"},
      {3600 * s - s / 2, "1h0m0s"},
      {-12 * s - s / 2, "-13s"},
      {100 * 3600 * s, "100h0m0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.ns), c.want) << c.ns;
}

// The difference is taken with its fraction and then rounded: 0.6 to 1.9 is 1.3 s and gives 1s,
// where rounding both ends first would also give 1s but 0.6 to 2.1 (1.5 s) would wrongly give 1s
// instead of 2s. Offsets are resolved first: 01:02:03+01:00 is 00:02:03Z, hence 2m3s.
TEST(FormatDurationBetween, UncappedAndRoundedAcrossSecondBoundaries) {
  auto at = [](const char* s) { return *parseRFC3339(s); };
  struct Case {
    const char* from;
    const char* to;
    std::string want;
  } cases[] = {
      {"2026-01-01T00:00:00Z", "2026-01-01T00:00:00Z", "0s"},
      {"2026-01-01T00:00:00.6Z", "2026-01-01T00:00:02.1Z", "2s"},  // 1.5s
      {"2026-01-01T00:00:00.6Z", "2026-01-01T00:00:01.9Z", "1s"},  // 1.3s
      {"2026-01-01T00:00:02.1Z", "2026-01-01T00:00:00.6Z", "-2s"},
      {"2026-01-01T00:00:00.9Z", "2026-01-01T00:00:00.3Z", "-1s"},
      {"2026-01-01T00:00:00Z", "2026-01-01T01:02:03+01:00", "2m3s"},
      // 292 years and more: beyond 64 bits of nanoseconds.
      {"2026-01-01T00:00:00Z", "2326-01-01T00:00:00Z", "2629728h0m0s"},
      {"0001-01-01T00:00:00Z", "9999-12-31T23:59:59.999999999Z", "87649416h0m0s"},
      {"9999-12-31T23:59:59Z", "0001-01-01T00:00:00Z", "-87649415h59m59s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatDurationBetween(at(c.from), at(c.to)), c.want) << c.from << " " << c.to;
  }
  // The distance between the two extreme instants does not fit in 64 bits even as seconds, so the
  // result has to stop at INT64_MAX seconds instead of wrapping to a negative value.
  EXPECT_EQ(formatDurationBetween(Instant::fromUnix(INT64_MIN), Instant::fromUnix(INT64_MAX)),
            formatSecondsDuration(INT64_MAX, 0));
}

// Width is in code points, not in bytes or terminal columns: the two ideographs count as 2, so
// width 4 adds two blanks although they fill four columns on screen. Text that is already wider is
// returned whole, never cut.
TEST(PadRight, CountsCharactersNotBytes) {
  struct Case {
    std::string in;
    size_t width;
    std::string want;
  } cases[] = {
      {"ci", 6, "ci    "},
      {"caf\xc3\xa9", 6, "caf\xc3\xa9  "},                            // é is one character
      {"\xe6\x9d\xb1\xe4\xba\xac", 4, "\xe6\x9d\xb1\xe4\xba\xac  "},  // 東京
      {"\xf0\x9f\x98\x80", 2, "\xf0\x9f\x98\x80 "},
      {"\xff\xfe", 3, "\xff\xfe "},  // each invalid byte counts as one
      {"longer", 3, "longer"},
  };
  for (const auto& c : cases) EXPECT_EQ(padRight(c.in, c.width), c.want) << quote(c.in);
}

TEST(FormatList, BracketsAndSingleBlanks) {
  EXPECT_EQ(formatList({}), "[]");
  EXPECT_EQ(formatList({"a"}), "[a]");
  EXPECT_EQ(formatList({"\"x\" (a vs b)", "y"}), "[\"x\" (a vs b) y]");
}

// The strings must be in the form the formatter writes, with no trailing zeros in the fraction and
// Z for a zero offset, or the comparison would fail on a correct parse.
TEST(RFC3339, RoundTripsWithOffsetKept) {
  const char* cases[] = {
      "0001-01-01T00:00:00Z",
      "2026-12-15T07:29:48Z",
      "2026-12-15T07:29:48.5Z",
      "2026-12-15T07:29:48.123456789Z",
      "2026-12-15T09:29:48+02:00",
      "2026-12-15T01:59:48-05:30",
      "1969-12-31T23:59:59.000000001Z",
      "9999-12-31T23:59:59Z",
      "2024-02-29T12:00:00Z",
  };
  for (const char* c : cases) {
    auto t = parseRFC3339(c);
    ASSERT_TRUE(t.ok()) << c;
    EXPECT_EQ(formatRFC3339(*t), c);
  }
}

TEST(HTTPDate, ReadsTheThreeFormsOfHTTP) {
  // Two-digit years are resolved against this fixed time. 01-Jan-76 read as 2076 is a day short of
  // 50 years ahead and stays; 77 read as 2077 is further ahead and becomes 1977. The day name of
  // that row fits neither year, so a name has to be a real one but is not matched against the
  // date.
  const Instant now = *parseRFC3339("2026-01-02T03:04:05Z");
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37Z"},  // IMF-fixdate
      {"Thu, 29 Feb 2024 23:59:59 GMT", "2024-02-29T23:59:59Z"},
      {"Sunday, 06-Nov-94 08:49:37 GMT", "1994-11-06T08:49:37Z"},  // RFC 850
      // Two-digit years: more than 50 years ahead reads as the past century.
      {"Wednesday, 01-Jan-76 00:00:00 GMT", "2076-01-01T00:00:00Z"},
      {"Thursday, 01-Jan-77 00:00:00 GMT", "1977-01-01T00:00:00Z"},
      {"Friday, 02-Jan-26 03:04:15 GMT", "2026-01-02T03:04:15Z"},
      {"Sun Nov  6 08:49:37 1994", "1994-11-06T08:49:37Z"},  // asctime
      {"Thu Feb 29 23:59:59 2024", "2024-02-29T23:59:59Z"},
      {"Sun Nov 06 08:49:37 1994", "1994-11-06T08:49:37Z"},
  };
  for (const auto& c : cases) {
    auto t = parseHTTPDate(c.in, now);
    ASSERT_TRUE(t.ok()) << c.in;
    EXPECT_EQ(formatRFC3339(*t), c.want) << c.in;
  }
  // Each row breaks one detail of one form, so that the three layouts cannot be mixed: day
  // padding, length of the day name, digits of the year, the zone, or trailing characters.
  const char* bad[] = {
      "",
      "Sun, 06 Nov 1994 08:49:37 UTC",
      "Sun, 6 Nov 1994 08:49:37 GMT",
      "Sun, 06 Foo 1994 08:49:37 GMT",
      "Xyz, 06 Nov 1994 08:49:37 GMT",
      "Sun, 31 Nov 1994 08:49:37 GMT",
      "Sun, 06 Nov 1994 24:00:00 GMT",
      "Sun, 06 Nov 1994 08:49:37 GMT ",
      "Sun,  6 Nov 1994 08:49:37 GMT",     // only asctime pads the day with a blank
      "Sun, 06-Nov-94 08:49:37 GMT",       // RFC 850 takes the long day name
      "Sunday, 06-Nov-1994 08:49:37 GMT",  // and a two-digit year
      "Funday, 06-Nov-94 08:49:37 GMT",
      "Sunday, 6-Nov-94 08:49:37 GMT",
      "Sunday, 31-Nov-94 08:49:37 GMT",
      "Sun Nov 6 08:49:37 1994",  // asctime pads the day with a blank
      "Sun Nov 06 08:49:37 1994 ",
      "Sun Nov  6 08:49:37 94",
      "Sunday Nov  6 08:49:37 1994",
      "Sun Nov 31 08:49:37 1994",
  };
  for (const char* b : bad) EXPECT_FALSE(parseHTTPDate(b, now).ok()) << b;
}

// Equality compares the moment, not the spelling: 03:04:05+01:00 and 02:04:05Z are equal.
// formatRFC3339Seconds writes UTC, while formatRFC3339 keeps the offset but writes +00:00 as Z and
// .100 as .1.
TEST(RFC3339, ReadsEquivalentFormsAndRejectsMalformed) {
  auto a = parseRFC3339("2026-01-02T03:04:05+01:00");
  auto b = parseRFC3339("2026-01-02T02:04:05Z");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(formatRFC3339Seconds(*a), "2026-01-02T02:04:05Z");
  EXPECT_EQ(formatRFC3339(*parseRFC3339("2026-01-02T03:04:05.100+00:00")),
            "2026-01-02T03:04:05.1Z");
  EXPECT_TRUE(parseRFC3339("0001-01-01T00:00:00Z")->isZero());
  const char* bad[] = {"",
                       "2026-01-02",
                       "2026-01-02 03:04:05Z",
                       "2026-01-02T03:04:05",
                       "2026-13-02T03:04:05Z",
                       "2026-02-30T03:04:05Z",
                       "2025-02-29T03:04:05Z",
                       "2026-01-02T24:00:00Z",
                       "2026-01-02T03:04:05.Z",
                       "2026-01-02T03:04:05+0100",
                       "2026-01-02T03:04:05Zjunk",
                       "26-01-02T03:04:05Z"};
  for (const char* c : bad) EXPECT_FALSE(parseRFC3339(c).ok()) << c;
}

}  // namespace
}  // namespace vorn::text

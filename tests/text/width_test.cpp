#include <gtest/gtest.h>

#include <string>

#include "text/text.h"

namespace vorn::text {
namespace {

TEST(DisplayWidth, CountsTerminalColumns) {
  struct Case {
    std::string in;
    size_t want;
  } cases[] = {
      {"", 0},
      {"t-1 ACTIVE", 10},
      {"caf\xc3\xa9", 4},               // precomposed é
      {"e\xcc\x81", 1},                 // e + U+0301 COMBINING ACUTE ACCENT
      {"a\xe2\x83\x9d", 1},             // a + U+20DD COMBINING ENCLOSING CIRCLE (Me)
      {"\xe6\x9d\xb1\xe4\xba\xac", 4},  // 東京
      {"\xed\x95\x9c", 2},              // U+D55C Hangul syllable
      {"\xe1\x84\x80\xe1\x85\xa1", 2},  // U+1100 + U+1161: one syllable from jamo
      {"\xef\xbc\xa1", 2},              // U+FF21 FULLWIDTH LATIN CAPITAL LETTER A
      {"\xef\xbd\xb1", 1},              // U+FF71 HALFWIDTH KATAKANA LETTER A
      {"\xe3\x81\x8b\xe3\x82\x99", 2},  // か + U+3099 combining mark in a wide block
      {"\xf0\xa0\x80\x80", 2},          // U+20000, CJK extension B
      {"\xf0\xaf\xbf\xbd", 2},          // U+2FFFD, unassigned in the ideograph plane
      {"\xf0\x9f\x91\x8d", 2},          // U+1F44D THUMBS UP SIGN
      {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9", 4},  // man, ZERO WIDTH JOINER, woman
      {"\xe2\x9d\xa4\xef\xb8\x8f", 1},                      // U+2764 + VARIATION SELECTOR-16
      {"\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", 2},              // two regional indicators, one each
      {"a\xe2\x80\x8b"
       "b",
       2},  // U+200B ZERO WIDTH SPACE
      {"a\xc2\xad"
       "b",
       3},                 // U+00AD SOFT HYPHEN shows
      {"\xd8\x80", 1},     // U+0600 ARABIC NUMBER SIGN shows
      {"\x1b[0m\x7f", 3},  // controls take none: "[0m"
      {"\xc2\x85", 0},     // C1 control
      {"\xff\xfe"
       "a",
       3},              // each invalid byte counts one
      {"\xe6\x9d", 2},  // a cut sequence: two invalid bytes
  };
  for (const auto& c : cases) EXPECT_EQ(displayWidth(c.in), c.want) << quote(c.in);
}

}  // namespace
}  // namespace vorn::text

// The renderer of a command's result: the line behind the label, what
// follows it, and the exit status its kind maps to.
#include "text/report.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vorn::text {
namespace {

// Puts text into After, which render prints below the labelled line and, as the last case shows,
// even when there is no such line.
util::Error withAfter(util::Error e, std::string after) {
  e.After = std::move(after);
  return e;
}

// Usage and configuration errors end in status 2, the other failures in 1. Terminal controls
// inside a message are escaped while its line feed stays. A failure that was reported already
// prints no labelled line, but it keeps status 1.
TEST(RenderBehindLabel, WritesTheLineOnceAndMapsTheKind) {
  struct Case {
    const char* name;
    util::Status result;
    std::string err;
    int status;
  } cases[] = {
      {"success", util::Status(), "", 0},
      {"failure", util::Error("no answer", util::ErrorKind::NoAnswer), "vorn x: no answer\n", 1},
      {"usage, with what follows", withAfter(util::usageError("bad"), "Usage: x\n"),
       "vorn x: bad\nUsage: x\n", 2},
      {"refused setting", util::Error("VORN_X is refused", util::ErrorKind::Config),
       "vorn x: VORN_X is refused\n", 2},
      {"controls of a peer's text", util::Error("HTTP 500: \x1b]0;t\x07 a\nb"),
       "vorn x: HTTP 500: \\x1b]0;t\\x07 a\nb\n", 1},
      {"reported already", util::silentFailure(), "", 1},
      {"reported already, with what follows", withAfter(util::silentFailure(), "more\n"), "more\n",
       1},
  };
  for (const auto& c : cases) {
    std::ostringstream err;
    EXPECT_EQ(render(err, "vorn x", c.result), c.status) << c.name;
    EXPECT_EQ(err.str(), c.err) << c.name;
  }
}

// The escape byte must come out as the four characters \x1b. The colon, the blank and the closing
// line feed come from writeNote, not from the caller.
TEST(WriteNote, EscapesTheLineBehindTheLabel) {
  std::ostringstream err;
  writeNote(err, "vorn auth logout", "failed: \x1b[2J");
  EXPECT_EQ(err.str(), "vorn auth logout: failed: \\x1b[2J\n");
}

}  // namespace
}  // namespace vorn::text

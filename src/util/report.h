// Where a command's result meets the user: the streams a command is given,
// and the one place an error becomes text on standard error and an exit
// status.
#pragma once

#include <istream>
#include <ostream>
#include <string_view>

#include "util/result.h"

namespace vorn {

// The streams of one command: standard input as the command may read it,
// and the two outputs.
struct Streams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// Writes the error (its message and a newline, unless it was reported
// already, then what comes after it) and returns its exit status.
int render(std::ostream& err, const Error& e);
// 0 for success; otherwise render(err, s.error()).
int render(std::ostream& err, const Status& s);

// Writes "<label>: <message>\n" to `err` and returns the exit code of `status`.
int report(std::ostream& err, std::string_view label, const Error& e, ExitStatus status);

}  // namespace vorn

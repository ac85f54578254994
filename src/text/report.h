// The one place an error becomes text on standard error and an exit status.
// A message may quote a peer (an error body, an OAuth error description), so
// its terminal controls are written as escapes (text::escapeControls).
#pragma once

#include <ostream>
#include <string_view>

#include "util/result.h"
#include "util/streams.h"

namespace vorn::text {

// Writes the error (its message and a newline, unless it was reported
// already, then what comes after it) and returns its exit status.
int render(std::ostream& err, const util::Error& e);
// 0 for success; otherwise render(err, s.error()).
int render(std::ostream& err, const util::Status& s);

// The same for the error of a command whose messages do not name it: the
// message stands behind "<label>: ".
int render(std::ostream& err, std::string_view label, const util::Error& e);
int render(std::ostream& err, std::string_view label, const util::Status& s);

// Writes "<label>: <line>\n", the line's controls escaped: a line a command
// notes on its way, in the form of its error line.
void writeNote(std::ostream& err, std::string_view label, std::string_view line);

}  // namespace vorn::text

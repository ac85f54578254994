// The one form in which a command reports an error.
#pragma once

#include <ostream>
#include <string_view>

#include "util/result.h"

namespace vorn {

// Writes "<label>: <message>\n" to `err` and returns the exit code of
// `status`. The message may quote a peer (an error body, an OAuth error
// description), so its terminal controls are written as escapes
// (text::escapeControls).
int report(std::ostream& err, std::string_view label, const Error& e, ExitStatus status);

}  // namespace vorn

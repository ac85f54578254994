// The one form in which a command reports an error.
#pragma once

#include <ostream>
#include <string_view>

#include "util/result.h"

namespace vorn {

// Writes "<label>: <message>\n" to `err` and returns the exit code of `status`.
int report(std::ostream& err, std::string_view label, const Error& e, ExitStatus status);

}  // namespace vorn

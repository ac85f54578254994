// The output forms of a tier command's answer.
#pragma once

#include <ostream>

#include "json/document.h"

namespace vorn::dispatch {

enum class OutputFormat { Json, Text, Table };

// Writes value in the format, followed by a newline.
void writeOutput(std::ostream& out, const json::Node& value, OutputFormat format);

}  // namespace vorn::dispatch

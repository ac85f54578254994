// The Pratt parser: tokens to the tree of a Program, with the function
// names and argument counts checked against the function table.
#pragma once

#include <memory>
#include <string_view>

#include "query/program.h"
#include "util/result.h"

namespace vorn::query {

util::Result<std::unique_ptr<Program>> parse(std::string_view text);

}  // namespace vorn::query

// One flat command group of a tier module as static data: the names it
// claims in the registry, its line in root help and its operation rows.
//
// Group tables are namespace-scope `const GroupDef name[] = {...};` arrays.
// Each group names the function that holds its rows as a function-local
// static array: g++ cannot constant-initialise the initializer_list members of
// a row, so the rows are built at run time, and this way only the rows of the
// group a command runs are built, not the whole tier's on every start. Settings
// that apply to a whole tier (verb column width, idempotency flags, flag
// synopsis) are not repeated per group; each tier module declares them once.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "dispatch/op.h"

namespace vorn::tiers {

struct GroupDef {
  std::string_view Name;                                 // primary command name
  std::initializer_list<std::string_view> Aliases = {};  // further command names
  std::string_view Short;                                // one-line description for root help
  std::span<const dispatch::Op> (*Ops)();                // rows in table order, unfiltered
};

// Appends one flag of a row's help synopsis: " --flag <v>" when required,
// " [--flag <v>]" otherwise.
inline void appendFlag(std::string& out, std::string_view flag, bool required) {
  if (required) {
    out.append(" --").append(flag).append(" <v>");
  } else {
    out.append(" [--").append(flag).append(" <v>]");
  }
}

}  // namespace vorn::tiers

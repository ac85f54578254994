// A tier module as constant data: its client's policy row, the dispatcher
// settings its groups share, and its command groups with their operation
// tables. Everything here is laid down by the compiler; a start of the
// program builds nothing of it, and a command touches only the group it
// runs.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "dispatch/op.h"
#include "dispatch/row_flags.h"
#include "tiers/client.h"

namespace vorn::tiers {

// A resource of a resource group: `vorn <group> <Name> <verb> ...`.
struct ResourceDef {
  std::string_view Name;
  std::span<const dispatch::Op> Ops;
};

// A command group: a flat list of rows, or a list of resources each with its
// rows (then Ops is empty and the group's help lists the resources).
struct GroupDef {
  std::string_view Name;                      // primary command name
  std::span<const std::string_view> Aliases;  // further command names
  std::string_view Short;                     // one-line description for root help
  std::span<const dispatch::Op> Ops;          // a flat group's rows, in table order
  std::span<const ResourceDef> Resources;     // a resource group's resources
  std::string_view ResourceTitle;             // first line of a resource group's help
};

struct TierModule {
  std::string_view Name;  // "emporo", "vellumark", "pelmo"
  const TierPolicy& Policy;
  dispatch::TierSettings Settings;
  std::span<const GroupDef> Groups;  // in registration order
  // Variable naming the service of the credential scope; empty: none.
  std::string_view ScopeEnv;
  // Replacement text for a failed call (see dispatch::RenderErrorFn); may be null.
  std::string (*RenderError)(std::string_view pathTemplate, const util::Error& error) = nullptr;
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

// The tier modules in registration order: identity (pelmo), device platform
// (vellumark), marketplace (emporo). The order decides which group is named
// first when two claim one name.
std::span<const TierModule* const> modules();

}  // namespace vorn::tiers

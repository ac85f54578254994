// Running a tier's command groups, and what the audience filter leaves of
// them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/command_group.h"
#include "dispatch/dispatch.h"
#include "tiers/module.h"

namespace vorn::tiers {

// The dispatcher configuration of one invocation: the tier's settings, its
// client built from the call's runtime, its error rendering, the call
// timeout and how the answer is shown.
dispatch::DispatchConfig configOf(const TierModule& m, const dispatch::TierCall& call);

// A group as the registry runs it under an audience filter.
class ModuleGroup : public dispatch::CommandGroup {
 public:
  ModuleGroup(const TierModule& module, const GroupDef& def, std::string audience);
  std::vector<std::string> aliases() const override;
  std::string helpShort() const override;
  std::string name() const override;
  util::Status run(const dispatch::Words& args, const dispatch::TierCall& call) override;

 private:
  const TierModule& module_;
  const GroupDef& def_;
  std::string audience_;
};

// Whether the group is registered under the filter: always without one;
// otherwise a flat group whose table the filter keeps rows of, or a
// resource group. A table the filter refuses is not registered; its
// violation lines (one per refused table) are appended to `violations`.
bool registeredUnder(const GroupDef& g, std::string_view audience,
                     std::vector<std::string>* violations = nullptr);

// The resources of a resource group that keep rows under the filter, in
// declaration order.
std::vector<std::string_view> resourceNamesUnder(const GroupDef& g, std::string_view audience);

// The line of a flat group's table that the filter refused.
std::string flatGroupViolation(std::string_view groupName, std::string_view error);
// The line of a resource's table that the filter refused.
std::string resourceViolation(std::string_view resourceName, std::string_view error);

}  // namespace vorn::tiers

// A flat command group: a list of operation rows run by the dispatcher with
// the tier's configuration, plus the registration rule shared by every tier.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dispatch/command_group.h"
#include "dispatch/dispatch.h"
#include "tiers/group_def.h"
#include "util/env.h"

namespace vorn::tiers {

// Builds the dispatcher configuration (and with it the tier's client) for one
// invocation from the resolved runtime.
using ConfigFn = std::function<dispatch::DispatchConfig(const ext::Runtime&)>;

class FlatGroup : public dispatch::CommandGroup {
 public:
  // `filtered` holds the rows left by an audience filter; without one the
  // group runs the static rows of `def` as they stand.
  FlatGroup(const GroupDef& def, std::optional<dispatch::OpTable> filtered, ConfigFn config);
  std::vector<std::string> Aliases() const override { return aliases_; }
  std::string HelpShort() const override { return short_; }
  std::string Name() const override { return name_; }
  int Run(Deadline ctx, const dispatch::Words& args, const ext::Runtime& runtime, std::ostream& out,
          std::ostream& err) override;

 private:
  std::string name_;
  std::vector<std::string> aliases_;
  std::string short_;
  std::span<const dispatch::Op> (*rows_)();
  std::optional<dispatch::OpTable> filtered_;
  ConfigFn config_;
};

// The audience-violation line of a flat group whose table failed the filter.
std::string flatGroupViolation(std::string_view groupName, std::string_view error);

// Filters each group's rows by the registry's audience: a failing table is
// recorded as flatGroupViolation and skipped; a group is registered when the filter
// is empty or some rows remain.
void registerFlatGroups(dispatch::GroupSink& reg, std::span<const GroupDef> groups,
                        const ConfigFn& config);

// The dispatcher settings a tier applies to all its groups.
struct TierSettings {
  int IdempotencyMode;
  std::string_view IdempotencyHelp;
  bool StatusFlag;
  std::string_view StatusHelp;
  std::string_view BodyFileHelp;
  int VerbWidth;
  std::string (*HelpFlags)(const dispatch::Op&);
};

// A configuration with the tier's settings and the runtime's call timeout;
// Request and RenderError are left for the tier to fill.
dispatch::DispatchConfig baseConfig(const TierSettings& s, const ext::Runtime& rt);

}  // namespace vorn::tiers

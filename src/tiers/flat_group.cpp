#include "tiers/flat_group.h"

#include "text/text.h"

namespace vorn::tiers {

FlatGroup::FlatGroup(const GroupDef& def, std::optional<dispatch::OpTable> filtered,
                     ConfigFn config)
    : name_(def.Name),
      aliases_(def.Aliases.begin(), def.Aliases.end()),
      short_(def.Short),
      rows_(def.Ops),
      filtered_(std::move(filtered)),
      config_(std::move(config)) {}

int FlatGroup::Run(Deadline ctx, const dispatch::Words& args, const ext::Runtime& runtime,
                   std::ostream& out, std::ostream& err) {
  // The span only views the rows, and filtered_ is a member, so they stay valid throughout the
  // dispatch.
  std::span<const dispatch::Op> ops =
      filtered_ ? std::span<const dispatch::Op>(*filtered_) : rows_();
  return dispatch::Dispatch(ctx, "vorn " + name_, ops, args, config_(runtime), out, err);
}

std::string flatGroupViolation(std::string_view groupName, std::string_view error) {
  return "group " + text::quote(groupName) + ": " + std::string(error);
}

void registerFlatGroups(dispatch::GroupSink& reg, std::span<const GroupDef> groups,
                        const ConfigFn& config) {
  const std::string& audience = reg.AudienceFilter();
  for (const auto& g : groups) {
    // Without an audience no filtered copy is made, and Run asks the definition for its rows.
    if (audience.empty()) {
      reg.Register(std::make_shared<FlatGroup>(g, std::nullopt, config));
      continue;
    }
    auto filtered = dispatch::FilterOps(g.Ops(), audience);
    if (!filtered.ok()) {
      reg.RecordAudienceViolation(flatGroupViolation(g.Name, filtered.error().message));
      continue;
    }
    // A group left with no rows is dropped without a recorded violation.
    if (!filtered->empty())
      reg.Register(std::make_shared<FlatGroup>(g, std::move(*filtered), config));
  }
}

dispatch::DispatchConfig baseConfig(const TierSettings& s, const ext::Runtime& rt) {
  dispatch::DispatchConfig c;
  c.IdempotencyMode = s.IdempotencyMode;
  c.IdempotencyHelp = s.IdempotencyHelp;
  c.StatusFlag = s.StatusFlag;
  c.StatusHelp = s.StatusHelp;
  c.BodyFileHelp = s.BodyFileHelp;
  c.VerbWidth = s.VerbWidth;
  c.HelpFlags = s.HelpFlags;
  c.Timeout = rt.CallTimeout;
  c.TerminalOutput = rt.OutputIsTerminal;
  return c;
}

}  // namespace vorn::tiers

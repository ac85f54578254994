#include "tiers/flat_group.h"

#include <cstdlib>

#include "text/text.h"

namespace vorn::tiers {

FlatGroup::FlatGroup(const GroupDef& def, dispatch::OpTable ops, ConfigFn config)
    : name_(def.Name),
      aliases_(def.Aliases.begin(), def.Aliases.end()),
      short_(def.Short),
      ops_(std::move(ops)),
      config_(std::move(config)) {}

int FlatGroup::Run(Deadline ctx, const frontend::Words& args, const ext::Runtime& runtime,
                   std::ostream& out, std::ostream& err) {
  return dispatch::Dispatch(ctx, "vorn " + name_, ops_, args, config_(runtime), out, err);
}

void registerFlatGroups(frontend::Registry& reg, std::span<const GroupDef> groups,
                        const ConfigFn& config) {
  const std::string& audience = reg.AudienceFilter();
  for (const auto& g : groups) {
    auto filtered = dispatch::FilterOps(dispatch::OpTable(g.Ops.begin(), g.Ops.end()), audience);
    if (!filtered.ok()) {
      reg.RecordAudienceViolation("group " + text::quote(g.Name) + ": " +
                                  filtered.error().message);
      continue;
    }
    if (audience.empty() || !filtered->empty()) {
      reg.Register(std::make_shared<FlatGroup>(g, std::move(*filtered), config));
    }
  }
}

dispatch::DispatchConfig baseConfig(const TierSettings& s) {
  dispatch::DispatchConfig c;
  c.IdempotencyMode = s.IdempotencyMode;
  c.IdempotencyHelp = s.IdempotencyHelp;
  c.StatusFlag = s.StatusFlag;
  c.StatusHelp = s.StatusHelp;
  c.BodyFileHelp = s.BodyFileHelp;
  c.VerbWidth = s.VerbWidth;
  c.HelpFlags = s.HelpFlags;
  return c;
}

std::string envOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace vorn::tiers

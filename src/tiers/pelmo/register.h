// The identity tier's command groups: the flat groups and the `identity`
// group with its resources.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "dispatch/command_group.h"
#include "dispatch/dispatch.h"

namespace vorn::tiers::pelmo {

dispatch::DispatchConfig dispatchConfig(const ext::Runtime& rt);

class IdentityGroup : public dispatch::CommandGroup {
 public:
  // resources: the audience-filtered table; none means the full built-in table.
  explicit IdentityGroup(std::optional<std::map<std::string, dispatch::OpTable>> resources);
  std::vector<std::string> Aliases() const override;
  std::string HelpShort() const override;
  std::string Name() const override;
  int Run(Deadline ctx, const dispatch::Words& args, const ext::Runtime& runtime, std::ostream& out,
          std::ostream& err) override;

 private:
  void writeHelp(std::ostream& w) const;
  std::optional<std::span<const dispatch::Op>> find(const std::string& name) const;

  std::optional<std::map<std::string, dispatch::OpTable>> resources_;
};

int runResource(Deadline ctx, const std::string& group, const std::string& resource,
                std::span<const dispatch::Op> ops, const dispatch::Words& args,
                const ext::Runtime& runtime, std::ostream& out, std::ostream& err);

// Registers the flat groups, then the `identity` group.
void Register(dispatch::GroupSink& reg);

}  // namespace vorn::tiers::pelmo

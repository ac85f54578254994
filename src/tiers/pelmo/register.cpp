/*
 * Puts the identity tier's commands on the sink and runs the `identity` group. Register chooses
 * between the built-in resource table and an audience-filtered copy, and IdentityGroup answers
 * help and lookups from whichever it was given. Run picks a resource by the first word, then
 * runResource passes the remaining words to the dispatcher with a configuration built from that
 * call's runtime.
 */
#include "tiers/pelmo/register.h"

#include "config/flags.h"
#include "dispatch/dispatch.h"
#include "tiers/flat_group.h"
#include "tiers/pelmo/client.h"
#include "tiers/pelmo/ops.h"

namespace vorn::tiers::pelmo {

dispatch::DispatchConfig dispatchConfig(const ext::Runtime& rt) {
  const auto& s = kDispatchSettings;
  // The braces fill the argument by position, so their order has to match the settings type
  // baseConfig takes.
  auto c = baseConfig({s.IdempotencyMode, s.IdempotencyHelp, s.StatusFlag, s.StatusHelp,
                       s.BodyFileHelp, s.VerbWidth, pelmoHelpFlags},
                      rt);
  c.Request = tiers::clientFromRuntime<vorn::pelmo::kTier>(rt).requestFunc();
  c.RenderError = [](std::string_view pathTemplate, const Error& e) {
    std::optional<int> status;
    if (tiers::isAPIError(vorn::pelmo::kTier, e)) status = e.status;
    return renderOneTimePasswordError(pathTemplate, status);
  };
  return c;
}

// An empty map differs from none: no resource is left, so help lists none and every name is
// unknown.
IdentityGroup::IdentityGroup(std::optional<std::map<std::string, dispatch::OpTable>> resources)
    : resources_(std::move(resources)) {}

void IdentityGroup::writeHelp(std::ostream& w) const {
  std::vector<std::string_view> names;
  if (resources_) {
    for (const auto& [name, ops] : *resources_) names.push_back(name);
  } else {
    for (const auto& r : identityResources()) names.push_back(r.Name);
  }
  w << identityHelp(std::move(names));
}

// The span borrows its rows; with a filtered table they belong to resources_, so it is valid only
// while this group lives.
std::optional<std::span<const dispatch::Op>> IdentityGroup::find(const std::string& name) const {
  if (resources_) {
    auto it = resources_->find(name);
    if (it == resources_->end()) return std::nullopt;
    return std::span<const dispatch::Op>(it->second);
  }
  const ResourceDef* r = findIdentityResource(name);
  if (!r) return std::nullopt;
  return r->Ops();
}

std::vector<std::string> IdentityGroup::Aliases() const {
  return {std::string(kIdentityGroupAlias)};
}
std::string IdentityGroup::HelpShort() const {
  return std::string(kIdentityGroupShort);
}
std::string IdentityGroup::Name() const {
  return std::string(kIdentityGroupName);
}

int IdentityGroup::Run(Deadline ctx, const dispatch::Words& args, const ext::Runtime& runtime,
                       std::ostream& out, std::ostream& err) {
  if (args.empty() || frontend::isHelpWord(args[0])) {
    writeHelp(out);
    return exitCode(ExitStatus::Success);
  }
  auto ops = find(args[0]);
  if (!ops) {
    err << unknownResourceMessage(args[0]);
    writeHelp(err);
    return exitCode(ExitStatus::Usage);
  }
  // args is not empty here, so begin() + 1 is valid. For `identity inline-policy <verb>` the
  // dispatcher gets `<verb>` and the label `vorn identity inline-policy`.
  return runResource(ctx, Name(), args[0], *ops, dispatch::Words(args.begin() + 1, args.end()),
                     runtime, out, err);
}

int runResource(Deadline ctx, const std::string& group, const std::string& resource,
                std::span<const dispatch::Op> ops, const dispatch::Words& args,
                const ext::Runtime& runtime, std::ostream& out, std::ostream& err) {
  return dispatch::Dispatch(ctx, resourceLabel(group, resource), ops, args, dispatchConfig(runtime),
                            out, err);
}

void Register(dispatch::GroupSink& reg) {
  registerFlatGroups(reg, pelmoFlatGroups(), dispatchConfig);
  const std::string& audience = reg.AudienceFilter();
  if (audience.empty()) {
    reg.Register(std::make_shared<IdentityGroup>(std::nullopt));
    return;
  }
  std::map<std::string, dispatch::OpTable> filtered;
  for (const auto& r : identityResources()) {
    auto ops = dispatch::FilterOps(r.Ops(), audience);
    if (!ops.ok()) {
      // A resource that fails the filter is recorded and left out, and the loop goes on to the
      // rest.
      reg.RecordAudienceViolation(resourceViolation(r.Name, ops.error().message));
      continue;
    }
    // Resources with no rows left are dropped, so naming one gives the unknown-resource error.
    if (!ops->empty()) filtered.emplace(std::string(r.Name), std::move(*ops));
  }
  reg.Register(std::make_shared<IdentityGroup>(std::move(filtered)));
}

}  // namespace vorn::tiers::pelmo

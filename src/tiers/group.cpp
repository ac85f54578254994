#include "tiers/group.h"

#include <algorithm>

#include "config/flags.h"
#include "text/text.h"
#include "util/env.h"

namespace vorn::tiers {

namespace {

std::string labelOf(std::string_view group, std::string_view resource = {}) {
  std::string label = "vorn ";
  label += group;
  if (!resource.empty()) {
    label += ' ';
    label += resource;
  }
  return label;
}

// The help of a resource group: its title, its usage and the names of its
// resources in ascending byte order.
std::string resourceHelp(const GroupDef& g, std::vector<std::string_view> names) {
  std::sort(names.begin(), names.end());
  const std::string label = labelOf(g.Name);
  std::string out(g.ResourceTitle);
  out += "\n\nUsage:\n  " + label + " <resource> <subcommand> [flags]\n  " + label +
         " <resource> help\n\nResources:\n";
  for (std::string_view name : names) {
    out += "  ";
    out += name;
    out += '\n';
  }
  out += '\n';
  return out;
}

// Runs the rows the filter keeps of a table (the table itself without one).
util::Status runRows(const TierModule& m, std::string_view label, std::span<const dispatch::Op> ops,
                     std::string_view audience, const dispatch::Words& args,
                     const dispatch::TierCall& call) {
  if (audience.empty())
    return dispatch::dispatch(call.Ctx, label, ops, args, configOf(m, call), call.IO);
  auto rows = dispatch::filterOps(ops, audience);
  if (!rows) return rows.error();
  return dispatch::dispatch(call.Ctx, label, *rows, args, configOf(m, call), call.IO);
}

util::Status runResources(const TierModule& m, const GroupDef& g, std::string_view audience,
                          const dispatch::Words& args, const dispatch::TierCall& call) {
  std::vector<std::string_view> names = resourceNamesUnder(g, audience);
  if (args.empty() || config::isHelpWord(args[0])) {
    call.IO.Out << resourceHelp(g, std::move(names));
    return {};
  }
  const ResourceDef* found = nullptr;
  if (std::find(names.begin(), names.end(), args[0]) != names.end()) {
    for (const auto& r : g.Resources) {
      if (r.Name == args[0]) found = &r;
    }
  }
  if (found == nullptr) {
    std::string message = labelOf(g.Name);
    message += ": unknown resource ";
    message += text::quote(args[0]);
    util::Error e = util::usageError(std::move(message));
    e.After = '\n' + resourceHelp(g, std::move(names));
    return e;
  }
  return runRows(m, labelOf(g.Name, found->Name), found->Ops, audience,
                 dispatch::Words(args.begin() + 1, args.end()), call);
}

}  // namespace

dispatch::DispatchConfig configOf(const TierModule& m, const dispatch::TierCall& call) {
  const credentials::Runtime& rt = call.Runtime;
  dispatch::DispatchConfig c;
  c.Settings = m.Settings;
  std::string scope =
      m.ScopeEnv.empty() ? std::string() : util::envOrEmpty(std::string(m.ScopeEnv).c_str());
  c.Request = Client{m.Policy, rt, std::move(scope), {}, {}}.requestFunc();
  if (m.RenderError) c.RenderError = m.RenderError;
  c.Timeout = rt.CallTimeout;
  c.TerminalOutput = rt.OutputIsTerminal;
  c.ProgressOnStderr = call.ProgressOnStderr;
  c.Output = call.Output;
  return c;
}

std::string flatGroupViolation(std::string_view groupName, std::string_view error) {
  return "group " + text::quote(groupName) + ": " + std::string(error);
}

std::string resourceViolation(std::string_view resourceName, std::string_view error) {
  return "identity resource " + text::quote(resourceName) + ": " + std::string(error);
}

bool registeredUnder(const GroupDef& g, std::string_view audience,
                     std::vector<std::string>* violations) {
  if (audience.empty()) return true;
  if (!g.Resources.empty()) {
    // A resource group stands under every audience; its tables are filtered
    // here only to report their violations.
    if (violations == nullptr) return true;
    for (const auto& r : g.Resources) {
      auto rows = dispatch::filterOps(r.Ops, audience);
      if (!rows && violations)
        violations->push_back(resourceViolation(r.Name, rows.error().Message));
    }
    return true;
  }
  auto rows = dispatch::filterOps(g.Ops, audience);
  if (!rows) {
    if (violations) violations->push_back(flatGroupViolation(g.Name, rows.error().Message));
    return false;
  }
  return !rows->empty();
}

std::vector<std::string_view> resourceNamesUnder(const GroupDef& g, std::string_view audience) {
  std::vector<std::string_view> out;
  for (const auto& r : g.Resources) {
    if (audience.empty()) {
      out.push_back(r.Name);
      continue;
    }
    auto rows = dispatch::filterOps(r.Ops, audience);
    if (rows && !rows->empty()) out.push_back(r.Name);
  }
  return out;
}

ModuleGroup::ModuleGroup(const TierModule& module, const GroupDef& def, std::string audience)
    : module_(module), def_(def), audience_(std::move(audience)) {}

std::vector<std::string> ModuleGroup::aliases() const {
  return {def_.Aliases.begin(), def_.Aliases.end()};
}
std::string ModuleGroup::helpShort() const {
  return std::string(def_.Short);
}
std::string ModuleGroup::name() const {
  return std::string(def_.Name);
}

util::Status ModuleGroup::run(const dispatch::Words& args, const dispatch::TierCall& call) {
  if (!def_.Resources.empty()) return runResources(module_, def_, audience_, args, call);
  return runRows(module_, labelOf(def_.Name), def_.Ops, audience_, args, call);
}

}  // namespace vorn::tiers

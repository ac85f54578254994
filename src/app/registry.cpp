#include "app/registry.h"
#include "app/api.h"
#include "app/invocation.h"
#include "app/runtime.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "app/router.h"
#include "config/flags.h"
#include "credentials/credential.h"
#include "net/dry_run.h"
#include "text/report.h"
#include "text/text.h"
#include "tiers/group.h"

namespace vorn::frontend {

namespace {
void writeHelpLine(std::ostream& w, std::string_view usage, std::string_view help) {
  w << "  " << text::padRight(usage, 20) << ' ' << help << '\n';
}
}  // namespace

Registry::Registry() {
  for (const auto& command : foundationCommands()) Register(command);
}

std::string_view Registry::Entry::name() const {
  return def ? def->Name : std::string_view(ownName);
}

std::vector<Registry::Entry> Registry::entries() const {
  std::vector<Entry> out;
  for (const tiers::TierModule* m : modules_) {
    for (const auto& g : m->Groups) {
      if (tiers::registeredUnder(g, audienceFilter_)) out.push_back(Entry{m, &g, nullptr, {}});
    }
  }
  for (const auto& g : own_) out.push_back(Entry{nullptr, nullptr, g, g->Name()});
  return out;
}

std::vector<std::string> Registry::Entry::aliases() const {
  if (def) return {def->Aliases.begin(), def->Aliases.end()};
  return own->Aliases();
}

std::string Registry::Entry::help() const {
  return def ? std::string(def->Short) : own->HelpShort();
}

std::shared_ptr<CommandGroup> Registry::groupOf(const Entry& e) const {
  if (e.own) return e.own;
  return std::make_shared<tiers::ModuleGroup>(*e.module, *e.def, audienceFilter_);
}

std::vector<std::string> Registry::Collisions() const {
  std::vector<std::string> out;
  std::map<std::string, std::string, std::less<>> claimed;  // name -> primary name of its group
  for (const Entry& e : entries()) {
    std::vector<std::string> names{std::string(e.name())};
    for (auto& a : e.aliases()) names.push_back(std::move(a));
    for (size_t i = 0; i < names.size(); ++i) {
      // A group that claims the same name twice is no collision.
      if (std::find(names.begin(), names.begin() + static_cast<ptrdiff_t>(i), names[i]) !=
          names.begin() + static_cast<ptrdiff_t>(i))
        continue;
      auto it = claimed.find(names[i]);
      if (it != claimed.end()) {
        out.push_back(text::quote(names[i]) + " (" + it->second + " vs " + std::string(e.name()) +
                      ")");
      }
      claimed[names[i]] = std::string(e.name());
    }
  }
  return out;
}

std::vector<std::string> Registry::AudienceViolations() const {
  std::vector<std::string> out;
  for (const tiers::TierModule* m : modules_) {
    for (const auto& g : m->Groups) tiers::registeredUnder(g, audienceFilter_, &out);
  }
  return out;
}

std::vector<std::shared_ptr<CommandGroup>> Registry::groups() const {
  std::vector<std::shared_ptr<CommandGroup>> out;
  for (const Entry& e : entries()) out.push_back(groupOf(e));
  return out;
}

std::shared_ptr<CommandGroup> Registry::find(std::string_view word) const {
  std::optional<Entry> found;
  for (const Entry& e : entries()) {
    if (e.name() == word) found = e;
    for (const auto& a : e.aliases()) {
      if (a == word) found = e;
    }
  }
  return found ? groupOf(*found) : nullptr;
}

void Registry::writeRootHelp(std::ostream& w) const {
  w << "VORN CLI\n\nUsage:\n  " << kProgramName << " [global flags] <command> [arguments]\n\n"
    << "Foundation commands:\n";
  writeHelpLine(w, "help", "Show this help.");
  std::vector<const FoundationCommand*> ranked = foundation_;
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto* a, const auto* b) { return a->helpRank < b->helpRank; });
  for (const auto* c : ranked) {
    for (const auto& line : c->rootHelp) writeHelpLine(w, line.usage, line.help);
  }
  if (const auto all = entries(); !all.empty()) {
    std::vector<std::pair<std::string, std::string>> lines;
    size_t width = 0;
    for (const auto& g : all) {
      lines.emplace_back(std::string(g.name()), g.help());
      width = std::max(width, text::charCount(lines.back().first));
    }
    std::sort(lines.begin(), lines.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    w << "\nTier commands (per-command authz via PDP, PLT-0009):\n";
    for (const auto& [name, help] : lines) {
      w << "  " << text::padRight(name, width) << ' ' << help << '\n';
    }
  }
  w << "\nGlobal flags (accepted BEFORE or AFTER the command; a flag given in both\n"
    << "positions resolves to the AFTER value):\n";
  for (const auto& g : globalFlags()) {
    if (!g.rootUsage.empty()) writeHelpLine(w, g.rootUsage, g.rootHelp);
  }
  w << '\n';
  w.flush();
}

int Registry::Run(const Words& args, std::ostream& out, std::ostream& err) {
  const Invocation inv = readInvocation(args);
  if (!inv.MissingValue.empty()) {
    return render(err, usageError("vorn: --" + inv.MissingValue + " requires a value"));
  }
  if (inv.empty() || isHelpWord(inv.command())) {
    writeRootHelp(out);
    return exitCode(ExitStatus::Success);
  }
  // `api` has a row of the foundation table for its usage and pages, but
  // runs as a tier command does.
  if (inv.command() == kApiCommand) return runApi(inv, out, err);
  if (const FoundationCommand* c = foundationCommand(inv.command())) {
    return runFoundationCommand(*c, inv.commandWords(), inv.Json, out, err, outputIsTerminal_);
  }
  auto group = find(inv.command());
  if (!group) {
    Error e =
        usageError(std::string(kProgramName) + ": unknown command " + text::quote(inv.command()));
    std::ostringstream help;
    help << '\n';
    writeRootHelp(help);
    e.after = std::move(help).str();
    return render(err, e);
  }
  return runTier(
      inv.commandWords(), out, err,
      [&](const Words& args, const dispatch::TierCall& call) { return group->Run(args, call); });
}

int Registry::runTier(const Words& words, std::ostream& out, std::ostream& err,
                      const std::function<Status(const Words&, const dispatch::TierCall&)>& run) {
  // A tier command's output form is its own: the output switch changes nothing.
  auto resolved = resolveRuntime(words, defaultProfile_, err);
  if (!resolved) return render(err, wrap("vorn", resolved.error()));
  ext::Runtime& runtime = resolved->Runtime;
  runtime.OutputIsTerminal = outputIsTerminal_;
  net::DryRunClient dryRun(out);
  if (runtime.DryRun) runtime.HTTP = &dryRun;
  const dispatch::TierCall call{Deadline::none(), runtime, resolved->Output, progressOnStderr_,
                                Streams{std::cin, out, err}};
  int status = render(err, run(resolved->Args, call));
  if (status == exitCode(ExitStatus::Success)) return status;
  if (runtime.CredentialFromEnvironment) {
    writeEnvironmentSessionExpiryHint(err, resolved->Record);
  } else {
    writeSessionExpiryHint(err, resolved->Record);
  }
  return status;
}

int Registry::runApi(const Invocation& inv, std::ostream& out, std::ostream& err) {
  const Words words = inv.commandWords();
  if (!words.empty() && isHelpWord(words[0])) {
    writeUsage(out, foundationCommand(kApiCommand)->usage);
    return exitCode(ExitStatus::Success);
  }
  // The call's own words are checked before anything else happens (a
  // renewal would already send).
  const std::string label = std::string("vorn ") + std::string(kApiCommand);
  FrameworkFlags ff = extractFrameworkFlags(words);
  std::optional<ApiCall> api;
  if (ff.missing.empty()) {
    auto read = readApiCall(ff.remaining, std::cin);
    if (!read) return render(err, wrap(label, read.error()));
    api = std::move(*read);
  }
  return runTier(words, out, err, [&](const Words&, const dispatch::TierCall& call) {
    const std::string target = api->Request.url;
    return dispatch::perform(call.Ctx, label, target.substr(0, target.find('?')), api->Request,
                             tiers::configOf(*api->Tier, call), call.IO);
  });
}

const FoundationCommand* Registry::foundationCommand(std::string_view word) const {
  for (const auto* c : foundation_) {
    if (c->name == word ||
        std::find(c->aliases.begin(), c->aliases.end(), word) != c->aliases.end()) {
      return c;
    }
  }
  return nullptr;
}

}  // namespace vorn::frontend

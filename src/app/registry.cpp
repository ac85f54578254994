#include "app/registry.h"
#include "app/runtime.h"

#include <algorithm>

#include "app/router.h"
#include "config/flags.h"
#include "credentials/credential.h"
#include "net/dry_run.h"
#include "text/text.h"

namespace vorn::frontend {

namespace {
void writeHelpLine(std::ostream& w, std::string_view usage, std::string_view help) {
  w << "  " << text::padRight(usage, 20) << ' ' << help << '\n';
}
}  // namespace

Registry::Registry() {
  for (const auto& command : foundationCommands()) Register(command);
}

void Registry::Register(std::shared_ptr<CommandGroup> group) {
  groups_.push_back(group);
  claim(group->Name(), group);
  for (const auto& alias : group->Aliases()) claim(alias, group);
}

void Registry::claim(const std::string& name, const std::shared_ptr<CommandGroup>& group) {
  auto it = claimed_.find(name);
  if (it != claimed_.end() && it->second != group) {
    collisions_.push_back(text::quote(name) + " (" + it->second->Name() + " vs " + group->Name() +
                          ")");
  }
  claimed_[name] = group;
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
  if (!groups_.empty()) {
    std::vector<std::pair<std::string, std::string>> lines;
    size_t width = 0;
    for (const auto& g : groups_) {
      lines.emplace_back(g->Name(), g->HelpShort());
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
  auto sel = parseOutput(args);
  auto hoisted = HoistGlobalFlags(sel.remaining);
  if (!hoisted.missing.empty()) {
    err << "vorn: --" << hoisted.missing << " requires a value\n";
    return exitCode(ExitStatus::Usage);
  }
  const Words& words = hoisted.remaining;
  if (words.empty() || isHelpWord(words[0])) {
    writeRootHelp(out);
    return exitCode(ExitStatus::Success);
  }
  Words command = words;
  for (const auto& [flag, value] : hoisted.pairs) {
    command.push_back(flag);
    command.push_back(value);
  }
  Words foundation = command;
  if (sel.json) foundation.push_back("--json");
  if (int status = 0; runFoundation(foundation, out, err, status)) return status;

  auto it = claimed_.find(words[0]);
  if (it == claimed_.end()) {
    err << kProgramName << ": unknown command " << text::quote(words[0]) << "\n\n";
    writeRootHelp(err);
    return exitCode(ExitStatus::Usage);
  }
  Words remaining;
  ext::Runtime runtime;
  auth::Credential record;
  int status =
      resolveRuntime(Words(command.begin() + 1, command.end()), err, remaining, runtime, record);
  if (status != 0) return status;
  runtime.OutputIsTerminal = outputIsTerminal_;
  net::DryRunClient dryRun(out);
  if (runtime.DryRun) runtime.HTTP = &dryRun;
  status = it->second->Run(Deadline::none(), remaining, runtime, out, err);
  if (status == exitCode(ExitStatus::Success)) return status;
  if (runtime.CredentialFromEnvironment) {
    writeEnvironmentSessionExpiryHint(err, record);
  } else {
    writeSessionExpiryHint(err, record);
  }
  return status;
}

bool Registry::runFoundation(const Words& args, std::ostream& out, std::ostream& err,
                             int& status) const {
  auto sel = parseOutput(args);
  if (sel.remaining.empty()) return false;
  const std::string& word = sel.remaining[0];
  for (const auto* c : foundation_) {
    if (c->name != word &&
        std::find(c->aliases.begin(), c->aliases.end(), word) == c->aliases.end()) {
      continue;
    }
    status = runFoundationCommand(*c, Words(sel.remaining.begin() + 1, sel.remaining.end()),
                                  sel.json, out, err, outputIsTerminal_);
    return true;
  }
  return false;
}

}  // namespace vorn::frontend

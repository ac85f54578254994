/*
 * Keeps the table of command names and takes one invocation from raw words to an exit status.
 * Registering a group claims its name and aliases; Run then lifts out the global flags, answers
 * help, offers the words to the foundation commands and looks in the table only when those
 * decline. A claimed command gets a freshly resolved runtime before its group is called. Groups
 * have to be registered before Run, or neither lookup nor root help knows them.
 */
#include "frontend/registry.h"

#include <algorithm>

#include "auth/credential.h"
#include "frontend/flags.h"
#include "frontend/router.h"
#include "net/dry_run.h"
#include "text/text.h"

namespace vorn::frontend {

void Registry::Register(std::shared_ptr<CommandGroup> group) {
  groups_.push_back(group);
  claim(group->Name(), group);
  for (const auto& alias : group->Aliases()) claim(alias, group);
}

// Claims are compared by group pointer, so an alias equal to the group's own name is no collision.
// A name held by another group is recorded and then still goes to the newcomer: if A and later B
// claim x, the collision names A vs B and x runs B.
void Registry::claim(const std::string& name, const std::shared_ptr<CommandGroup>& group) {
  auto it = claimed_.find(name);
  if (it != claimed_.end() && it->second != group) {
    collisions_.push_back(text::quote(name) + " (" + it->second->Name() + " vs " + group->Name() +
                          ")");
  }
  claimed_[name] = group;
}

void Registry::writeRootHelp(std::ostream& w) const {
  w << "VORN CLI\n\nUsage:\n  " << binaryName_ << " [global flags] <command> [arguments]\n\n"
    << "Foundation commands:\n"
    << "  help                 Show this help.\n"
    << "  version              Print CLI version.\n"
    << "  configure            Configure a local platform service-user credential.\n"
    << "  profiles list        List built-in environment profiles.\n"
    << "  profiles show NAME   Show one environment profile.\n"
    << "  auth                 Manage platform credentials (service-user / workforce / status / "
       "logout).\n"
    << "  sts exchange-token   Exchange a workload OIDC JWT for a platform access token.\n";
  if (!groups_.empty()) {
    std::vector<std::pair<std::string, std::string>> lines;
    size_t width = 0;
    for (const auto& g : groups_) {
      lines.emplace_back(g->Name(), g->HelpShort());
      width = std::max(width, text::charCount(lines.back().first));
    }
    // Sorts the copied lines, so groups_ keeps its registration order.
    std::sort(lines.begin(), lines.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    w << "\nTier commands (per-command authz via PDP, PLT-0009):\n";
    for (const auto& [name, help] : lines) {
      w << "  " << text::padRight(name, width) << ' ' << help << '\n';
    }
  }
  w << "\nGlobal flags (accepted BEFORE or AFTER the command; a flag given in both\n"
    << "positions resolves to the AFTER value):\n"
    << "  --auth NAME          Stored credential to use (default: \"default\").\n"
    << "  --profile NAME       Environment profile: dev | prod | prod-cn (reserved).\n"
    << "  --api-base-url URL   Override the API gateway base URL (e.g. staging).\n"
    << "  --json               Emit foundation-command output as JSON.\n\n";
  w.flush();
}

int Registry::Run(const Words& args, std::ostream& out, std::ostream& err) {
  auto sel = parseOutput(args);
  auto hoisted = HoistGlobalFlags(sel.remaining);
  if (!hoisted.missing.empty()) {
    err << "vorn: --" << hoisted.missing << " requires a value\n";
    return 2;
  }
  const Words& words = hoisted.remaining;
  if (words.empty() || words[0] == "help" || words[0] == "-h" || words[0] == "--help") {
    writeRootHelp(out);
    return 0;
  }
  // Flags go behind the command, so words[0] is the command name wherever they were typed;
  // resolveRuntime picks them out again.
  Words command = words;
  for (const auto& [flag, value] : hoisted.pairs) {
    command.push_back(flag);
    command.push_back(value);
  }
  // A separate copy, because RunFoundation parses --json itself, while the tier path below goes on
  // with command, without the added word.
  Words foundation = command;
  if (sel.json) foundation.push_back("--json");
  auto fr = RunFoundation(foundation, out, err, binaryName_);
  if (fr.handled) return fr.status;

  auto it = claimed_.find(words[0]);
  if (it == claimed_.end()) {
    err << binaryName_ << ": unknown command " << text::quote(words[0]) << "\n\n";
    writeRootHelp(err);
    return 2;
  }
  Words remaining;
  ext::Runtime runtime;
  auth::Credential record;
  int status =
      resolveRuntime(Words(command.begin() + 1, command.end()), err, remaining, runtime, record);
  if (status != 0) return status;
  // Lives on this stack frame, so a group must not keep runtime.HTTP after its Run returns.
  net::DryRunClient dryRun(out);
  if (runtime.DryRun) runtime.HTTP = &dryRun;
  status = it->second->Run(Deadline::none(), remaining, runtime, out, err);
  if (status == 0) return 0;
  if (runtime.CredentialFromEnvironment) {
    writeEnvironmentSessionExpiryHint(err, record);
  } else {
    writeSessionExpiryHint(err, record);
  }
  return status;
}

}  // namespace vorn::frontend

#include "app/registry.h"
#include "app/api.h"
#include "app/batch.h"
#include "app/invocation.h"
#include "app/resolve.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "app/router.h"
#include "config/flags.h"
#include "credentials/credential.h"
#include "net/debug_trace.h"
#include "net/dry_run.h"
#include "text/report.h"
#include "text/text.h"
#include "tiers/group.h"

namespace vorn::app {

namespace {
void writeHelpLine(std::ostream& w, std::string_view usage, std::string_view help) {
  w << "  " << text::padRight(usage, 20) << ' ' << help << '\n';
}
}  // namespace

Registry::Registry() {
  for (const auto& command : foundationCommands()) registerCommand(command);
}

std::string_view Registry::Entry::name() const {
  return Def ? Def->Name : std::string_view(OwnName);
}

std::vector<Registry::Entry> Registry::entries() const {
  std::vector<Entry> out;
  for (const tiers::TierModule* m : modules_) {
    for (const auto& g : m->Groups) {
      if (tiers::registeredUnder(g, audienceFilter_)) out.push_back(Entry{m, &g, nullptr, {}});
    }
  }
  for (const auto& g : own_) out.push_back(Entry{nullptr, nullptr, g, g->name()});
  return out;
}

std::vector<std::string> Registry::Entry::aliases() const {
  if (Def) return {Def->Aliases.begin(), Def->Aliases.end()};
  return Own->aliases();
}

std::string Registry::Entry::help() const {
  return Def ? std::string(Def->Short) : Own->helpShort();
}

std::shared_ptr<CommandGroup> Registry::groupOf(const Entry& e) const {
  if (e.Own) return e.Own;
  return std::make_shared<tiers::ModuleGroup>(*e.Module, *e.Def, audienceFilter_);
}

std::vector<std::string> Registry::collisions() const {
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

std::vector<std::string> Registry::audienceViolations() const {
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
  w << "VORN CLI\n\nUsage:\n  " << config::kProgramName
    << " [global flags] <command> [arguments]\n\n"
    << "Foundation commands:\n";
  writeHelpLine(w, "help", "Show this help.");
  std::vector<const FoundationCommand*> ranked = foundation_;
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto* a, const auto* b) { return a->HelpRank < b->HelpRank; });
  for (const auto* c : ranked) {
    for (const auto& line : c->RootHelp) writeHelpLine(w, line.Usage, line.Help);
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
  for (const auto& g : config::globalFlags()) {
    if (!g.RootUsage.empty()) writeHelpLine(w, g.RootUsage, g.RootHelp);
  }
  w << '\n';
  w.flush();
}

namespace {
// A global flag written in front of the command word without its value.
util::Error missingGlobalValue(const Invocation& inv) {
  return util::usageError("vorn: --" + inv.MissingValue + " requires a value");
}
}  // namespace

int Registry::run(const Words& args, std::ostream& out, std::ostream& err) {
  const Invocation inv = readInvocation(args);
  if (!inv.MissingValue.empty()) return text::render(err, missingGlobalValue(inv));
  if (inv.empty() || config::isHelpWord(inv.command())) {
    writeRootHelp(out);
    return util::exitCode(util::ExitStatus::Success);
  }
  // `api` and `batch` have rows of the foundation table for their usage and
  // pages, but run as tier commands do.
  const TierPlace place{util::Streams{std::cin, out, err}, outputIsTerminal_, progressOnStderr_};
  const Resolve resolve = [this](const Words& words, std::ostream& notices) {
    return resolveRuntime(words, defaultProfile_, notices);
  };
  if (inv.command() == kApiCommand) return runApi(inv.commandWords(), resolve, place);
  if (inv.command() == kBatchCommand) return runBatch(inv, out, err);
  if (const FoundationCommand* c = foundationCommand(inv.command())) {
    return runFoundationCommand(*c, inv.commandWords(), inv.Json, out, err, outputIsTerminal_);
  }
  auto group = find(inv.command());
  if (!group) {
    util::Error e = util::usageError(std::string(config::kProgramName) + ": unknown command " +
                                     text::quote(inv.command()));
    std::ostringstream help;
    help << '\n';
    writeRootHelp(help);
    e.After = std::move(help).str();
    return text::render(err, e);
  }
  return runTier(
      inv.commandWords(), resolve, place,
      [&](const Words& args, const dispatch::TierCall& call) { return group->run(args, call); });
}

int Registry::runTier(const Words& words, const Resolve& resolve, const TierPlace& place,
                      const TierRun& run) {
  std::ostream& out = place.IO.Out;
  std::ostream& err = place.IO.Err;
  // A tier command's output form is its own: the output switch changes nothing.
  auto resolved = resolve(words, err);
  if (!resolved) return text::render(err, util::wrap("vorn", resolved.error()));
  credentials::Runtime& runtime = resolved->Runtime;
  runtime.OutputIsTerminal = place.OutputIsTerminal;
  net::DryRunClient dryRun(out);
  if (runtime.DryRun) runtime.HTTP = &dryRun;
  const dispatch::TierCall call{util::Deadline::none(), runtime, resolved->Output,
                                place.ProgressOnStderr, place.IO};
  int status = text::render(err, run(resolved->Args, call));
  if (status == util::exitCode(util::ExitStatus::Success)) return status;
  if (runtime.CredentialFromEnvironment) {
    writeEnvironmentSessionExpiryHint(err, resolved->Record);
  } else {
    writeSessionExpiryHint(err, resolved->Record);
  }
  return status;
}

int Registry::runApi(const Words& words, const Resolve& resolve, const TierPlace& place) {
  if (!words.empty() && config::isHelpWord(words[0])) {
    writeUsage(place.IO.Out, foundationCommand(kApiCommand)->Usage);
    return util::exitCode(util::ExitStatus::Success);
  }
  // The call's own words are checked before anything else happens (a
  // renewal would already send).
  const std::string label = std::string("vorn ") + std::string(kApiCommand);
  FrameworkFlags ff = extractFrameworkFlags(words);
  std::optional<ApiCall> api;
  if (ff.Missing.empty()) {
    auto read = readApiCall(ff.Remaining, place.IO.In);
    if (!read) return text::render(place.IO.Err, util::wrap(label, read.error()));
    api = std::move(*read);
  }
  return runTier(words, resolve, place, [&](const Words&, const dispatch::TierCall& call) {
    const std::string target = api->Request.Url;
    return dispatch::perform(call.Ctx, label, target.substr(0, target.find('?')), api->Request,
                             tiers::configOf(*api->Tier, call), call.IO);
  });
}

int Registry::runBatch(const Invocation& inv, std::ostream& out, std::ostream& err) {
  const std::string label = "vorn " + std::string(kBatchCommand);
  auto words = readBatchWords(inv.commandWords());
  if (!words) return text::render(err, util::wrap(label, words.error()));
  if (words->Help) {
    writeUsage(out, foundationCommand(kBatchCommand)->Usage);
    return util::exitCode(util::ExitStatus::Success);
  }
  if (auto base = words->Flags.Flags.find("api-base-url"); base != words->Flags.Flags.end()) {
    if (util::Status st = config::checkBaseURLPath(text::trimSpace(base->second)); !st.ok())
      return text::render(err, util::wrap("vorn", st.error().as(util::ErrorKind::Usage)));
  }
  // The batch's own client resolves the session (and renews it, when it is
  // due, before the first line); the workers have their own, and all of them
  // share one store of trusted certificates, loaded once.
  std::shared_ptr<net::TrustStore> trust = net::newTrustStore();
  std::unique_ptr<net::HttpClient> client = net::newHttpClient(trust);
  std::optional<net::TracingClient> traced;
  const bool trace = net::debugTraceEnabled(std::getenv("VORN_DEBUG"));
  if (trace) traced.emplace(*client, err);
  net::HttpClient& http = traced ? static_cast<net::HttpClient&>(*traced) : *client;
  auto session = resolveSession(words->Flags, defaultProfile_, http, err);
  if (!session) return text::render(err, util::wrap("vorn", session.error()));
  const std::string credentialName = session->Store ? session->CredentialName : std::string();
  const std::string profileName = session->ProfileName;
  SharedSession shared(std::move(*session));
  const BatchContext batch{shared,      std::move(words->Flags),           credentialName,
                           profileName, std::make_shared<net::Throttle>(), trace};
  InterruptPipe interrupt;
  BatchSetup setup;
  setup.Parallel = words->Parallel;
  setup.InputFd = STDIN_FILENO;
  setup.StopFd = interrupt.fd();
  setup.Progress = progressOnStderr_;
  setup.NewClient = [trust] { return net::newHttpClient(trust); };
  setup.Run = [&](const LineCall& line) { return runLine(line, batch); };
  return runLines(setup, out, err);
}

namespace {

// "--body-file -" (or "-body-file=-", as the flag parser takes it) among the
// words: the body would be read from the batch's standard input.
bool readsStandardInput(const Words& words) {
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view w = words[i];
    if (w.starts_with("--")) {
      w.remove_prefix(2);
    } else if (w.starts_with("-")) {
      w.remove_prefix(1);
    } else {
      continue;
    }
    if (w == "body-file=-" || (w == "body-file" && i + 1 < words.size() && words[i + 1] == "-"))
      return true;
  }
  return false;
}

}  // namespace

int Registry::runLine(const LineCall& line, const BatchContext& batch) {
  const std::string where =
      "vorn " + std::string(kBatchCommand) + ": line " + std::to_string(line.Line) + ": ";
  auto refuse = [&](const std::string& why) {
    return text::render(line.Err, util::usageError(where + why));
  };
  const Invocation inv = readInvocation(line.Words);
  if (!inv.MissingValue.empty()) return text::render(line.Err, missingGlobalValue(inv));
  constexpr std::string_view kOnly = "only tier commands and api can run in a batch";
  // `api` has a row of the foundation table, as `batch` has.
  const bool api = !inv.empty() && inv.command() == kApiCommand;
  if (inv.empty() || config::isHelpWord(inv.command()) ||
      (!api && foundationCommand(inv.command()) != nullptr)) {
    return refuse(std::string(kOnly));
  }
  std::shared_ptr<CommandGroup> group = api ? nullptr : find(inv.command());
  if (!api && !group) {
    return refuse("unknown command " + text::quote(inv.command()) + "; " + std::string(kOnly));
  }
  const Words words = inv.commandWords();
  if (readsStandardInput(words)) {
    return refuse(
        "--body-file - would read the batch's own standard input; give the body with --body "
        "or in a file");
  }
  // One credential and one profile for the whole batch.
  const FrameworkFlags own = extractFrameworkFlags(words);
  for (auto [name, batchs] :
       {std::pair{"auth", &batch.CredentialName}, std::pair{"profile", &batch.ProfileName}}) {
    auto it = own.Flags.find(name);
    if (it == own.Flags.end() || it->second.empty() || it->second == *batchs) continue;
    // A batch signing with the credential of the environment has no stored
    // name that a line could repeat.
    const std::string theirs =
        batchs->empty() ? "credential from the environment" : text::quote(*batchs);
    return refuse("--" + std::string(name) + " " + text::quote(it->second) +
                  " differs from the batch's " + theirs +
                  "; a batch runs every line with one credential and profile");
  }

  std::optional<net::TracingClient> traced;
  if (batch.Trace) traced.emplace(line.Http, line.Err);
  net::HttpClient& http = traced ? static_cast<net::HttpClient&>(*traced) : line.Http;
  const Resolve resolve = [&](const Words& w, std::ostream&) -> util::Result<ResolvedCall> {
    auto flags = readCallFlags(w);
    if (!flags) return flags.error();
    // The batch's overrides, where the line gives none of its own.
    for (const auto& [name, value] : batch.Flags.Flags) {
      std::string& mine = flags->Flags.Flags[name];
      if (mine.empty()) mine = value;
    }
    auto current = batch.Session.current(http);
    if (!current) return current.error();
    ResolvedCall call = callWith(**current, std::move(*flags));
    call.Runtime.HTTP = &http;
    call.Runtime.Retry.Throttle = batch.Throttle;
    return call;
  };
  // A line has no standard input of its own: reading it fails.
  std::istream noInput(nullptr);
  const TierPlace place{util::Streams{noInput, line.Out, line.Err}, false, false};
  if (api) return runApi(words, resolve, place);
  return runTier(words, resolve, place, [&](const Words& args, const dispatch::TierCall& call) {
    return group->run(args, call);
  });
}

const FoundationCommand* Registry::foundationCommand(std::string_view word) const {
  for (const auto* c : foundation_) {
    if (c->Name == word ||
        std::find(c->Aliases.begin(), c->Aliases.end(), word) != c->Aliases.end()) {
      return c;
    }
  }
  return nullptr;
}

}  // namespace vorn::app

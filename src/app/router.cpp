#include "app/router.h"

#include <cstdlib>
#include <iostream>

#include "app/environment.h"
#include "auth/commands.h"
#include "config/flags.h"
#include "config/version.h"
#include "text/text.h"

namespace vorn::frontend {

namespace {

bool isHelpWord(const std::string& w) {
  return w == "-h" || w == "help" || w == "--help";
}

// The label of a command that would send or store something, "" for the
// commands that only read or print help.
std::string actingCommand(const std::string& cmd, const Words& rest) {
  if (cmd == "configure") return rest.empty() || !isHelpWord(rest[0]) ? "vorn configure" : "";
  if (cmd == "sts") return rest.empty() || isHelpWord(rest[0]) ? "" : "vorn sts";
  if (cmd == "auth" && !rest.empty() &&
      (rest[0] == "service-user" || rest[0] == "workforce" || rest[0] == "logout")) {
    return "vorn auth " + rest[0];
  }
  return "";
}

// The label of a command that reads --profile, "" for the others.
std::string profileReader(const std::string& cmd, const Words& rest) {
  if (cmd == "configure") return rest.empty() || !isHelpWord(rest[0]) ? "vorn configure" : "";
  if (cmd == "sts" && !rest.empty() && (rest[0] == "exchange-token" || rest[0] == "assume-role")) {
    return "vorn sts " + rest[0];
  }
  if (cmd == "auth" && rest.size() >= 2) {
    if (rest[0] == "service-user" && rest[1] == "configure")
      return "vorn auth service-user configure";
    if (rest[0] == "workforce" && rest[1] == "login") return "vorn auth workforce login";
  }
  return "";
}

// The environment's part in a foundation command. A dry run refuses the
// commands that would act for real. VORN_PROFILE stands in for a blank
// --profile, appended to the words as if given after the command; it is
// checked here so that a refusal names the variable. Returns 0 when the
// command may run.
int applyEnvironment(const std::string& cmd, Words& rest, std::ostream& err) {
  const EnvFn env = processEnvironment();
  if (std::string label = actingCommand(cmd, rest); !label.empty()) {
    auto dryRun = parseDryRun(env("VORN_DRY_RUN"));
    if (!dryRun) {
      err << label << ": " << dryRun.error().message << "\n";
      return 2;
    }
    if (*dryRun) {
      err << label
          << ": not run: VORN_DRY_RUN=1 previews tier commands only, and this command would "
             "send or store something; unset VORN_DRY_RUN to run it\n";
      return 2;
    }
  }
  std::string label = profileReader(cmd, rest);
  if (label.empty() || !text::isBlank(parseFlags(rest).get("profile"))) return 0;
  std::string profile = env("VORN_PROFILE");
  if (profile.empty()) return 0;
  if (auto p = LookupAvailableProfile(std::string(text::trimSpace(profile))); !p.ok()) {
    err << label << ": VORN_PROFILE: " << p.error().message << "\n";
    return 2;
  }
  rest.push_back("--profile");
  rest.push_back(profile);
  return 0;
}

}  // namespace

FoundationResult RunFoundation(const std::vector<std::string>& args, std::ostream& out,
                               std::ostream& err, const std::string& binaryName) {
  auto sel = parseOutput(args);
  if (sel.remaining.empty()) return {};
  const std::string& cmd = sel.remaining[0];
  Words rest(sel.remaining.begin() + 1, sel.remaining.end());

  if (cmd == "version" || cmd == "--version" || cmd == "-v") {
    return {true, runVersion(out, sel.json, binaryName.empty() ? "vorn" : binaryName)};
  }
  if (cmd == "profiles" || cmd == "profile") {
    return {true, runProfiles(rest, out, err, sel.json)};
  }
  if (cmd == "configure" || cmd == "auth" || cmd == "sts") {
    if (int st = applyEnvironment(cmd, rest, err); st != 0) return {true, st};
  }
  if (cmd == "configure" || cmd == "auth") {
    auto store = auth::DefaultStore();
    if (!store.ok()) {
      err << "vorn " << cmd << ": " << store.error().message << "\n";
      return {true, 1};
    }
    if (cmd == "configure")
      return {true, auth::runConfigure(rest, std::cin, out, err, sel.json, *store)};
    auto secrets =
        auth::workforce::SelectRenewalSecretStore(store->path, std::getenv("VORN_SECRET_STORE"));
    return {true, auth::runAuth(rest, std::cin, out, err, sel.json, net::processClient(), *store,
                                *secrets)};
  }
  if (cmd == "sts") {
    return {true, auth::runSts(rest, out, err, sel.json, net::processClient())};
  }
  return {};
}

}  // namespace vorn::frontend

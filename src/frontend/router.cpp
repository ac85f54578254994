/*
 * Runs the commands that need no tier group and tells the caller whether the first word was one of
 * them. An unhandled result lets Registry::Run go on to its claimed names; a handled one ends the
 * invocation with the given status, failures included.
 */
#include "frontend/router.h"

#include <iostream>

#include "auth/commands.h"
#include "frontend/flags.h"
#include "frontend/version.h"

namespace vorn::frontend {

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
  if (cmd == "configure" || cmd == "auth") {
    // Opened only for these two commands, so version, profiles and sts do not depend on the store.
    // A failure counts as handled, which keeps the name from reaching a tier group.
    auto store = auth::DefaultStore();
    if (!store.ok()) {
      err << "vorn " << cmd << ": " << store.error().message << "\n";
      return {true, 1};
    }
    if (cmd == "configure")
      return {true, auth::runConfigure(rest, std::cin, out, err, sel.json, *store)};
    return {true, auth::runAuth(rest, std::cin, out, err, sel.json, net::processClient(), *store,
                                auth::workforce::KeyringRenewalSecretStore())};
  }
  if (cmd == "sts") {
    return {true, auth::runSts(rest, out, err, sel.json, net::processClient())};
  }
  return {};
}

}  // namespace vorn::frontend

#include "app/router.h"

#include <iostream>

#include "app/environment.h"
#include "auth/commands.h"
#include "config/flags.h"
#include "config/version.h"
#include "text/text.h"
#include "util/result.h"

namespace vorn::frontend {

namespace {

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
      return exitCode(ExitStatus::Usage);
    }
    if (*dryRun) {
      err << label
          << ": not run: VORN_DRY_RUN=1 previews tier commands only, and this command would "
             "send or store something; unset VORN_DRY_RUN to run it\n";
      return exitCode(ExitStatus::Usage);
    }
  }
  std::string label = profileReader(cmd, rest);
  if (label.empty() || !text::isBlank(parseFlags(rest).get("profile")))
    return exitCode(ExitStatus::Success);
  std::string profile = env("VORN_PROFILE");
  if (profile.empty()) return exitCode(ExitStatus::Success);
  if (auto p = LookupAvailableProfile(std::string(text::trimSpace(profile))); !p.ok()) {
    err << label << ": VORN_PROFILE: " << p.error().message << "\n";
    return exitCode(ExitStatus::Usage);
  }
  rest.push_back("--profile");
  rest.push_back(profile);
  return exitCode(ExitStatus::Success);
}

// A failure to open the credential store, behind the command's label.
int storeFailure(std::string_view cmd, const Error& e, std::ostream& err) {
  err << "vorn " << cmd << ": " << e.message << "\n";
  return exitCode(ExitStatus::Failure);
}

int runVersionCommand(Words&, bool json, std::ostream& out, std::ostream&) {
  return runVersion(out, json);
}

int runProfilesCommand(Words& args, bool json, std::ostream& out, std::ostream& err) {
  return runProfiles(args, out, err, json);
}

int runConfigureCommand(Words& args, bool json, std::ostream& out, std::ostream& err) {
  if (int st = applyEnvironment("configure", args, err); st != 0) return st;
  auto store = auth::DefaultStore();
  if (!store.ok()) return storeFailure("configure", store.error(), err);
  return auth::runConfigure(args, std::cin, out, err, json, *store);
}

int runAuthCommand(Words& args, bool json, std::ostream& out, std::ostream& err) {
  if (int st = applyEnvironment("auth", args, err); st != 0) return st;
  auto store = auth::DefaultStore();
  if (!store.ok()) return storeFailure("auth", store.error(), err);
  auto secrets = auth::workforce::SelectRenewalSecretStore(store->path);
  return auth::runAuth(args, std::cin, out, err, json, net::processClient(), *store, *secrets);
}

int runStsCommand(Words& args, bool json, std::ostream& out, std::ostream& err) {
  if (int st = applyEnvironment("sts", args, err); st != 0) return st;
  return auth::runSts(args, out, err, json, net::processClient());
}

// Words, flags and help of the foundation commands for completion and the
// generated pages; the commands' usage texts say the same.
constexpr FlagSpec kJson{"json", "JSON output", FlagValue::None};
constexpr FlagSpec kStoredName{"name", "stored credential (default \"default\")",
                               FlagValue::Credential};
constexpr FlagSpec kProfile{"profile", "environment profile", FlagValue::Profile};
constexpr FlagSpec kAPIBaseURL{"api-base-url", "API gateway base URL"};

constexpr FlagSpec kJsonOnly[] = {kJson};
constexpr FlagSpec kStoredNameAndJson[] = {kStoredName, kJson};
// configure takes --kind; `auth service-user configure` the rest.
constexpr FlagSpec kConfigureFlags[] = {
    {"kind", "credential kind (service-user)", FlagValue::Choice, "service-user"},
    {"profile", "environment profile the credential belongs to", FlagValue::Profile},
    {"account-id", "account the key belongs to"},
    {"access-key-id", "access key id (AKIA... static, ASIA... temporary)"},
    {"secret-access-key", "secret access key"},
    {"secret-access-key-stdin",
     "read the secret access key from one line of standard input (recommended)", FlagValue::None},
    {"session-token", "session token of a temporary (ASIA) key"},
    {"session-token-stdin",
     "read the session token from one line of standard input, after the secret access key's "
     "line when both are read",
     FlagValue::None},
    {"expiration", "RFC 3339 instant at which a pasted session token expires"},
    {"name", "name to store the credential under (default \"default\")"},
};
constexpr FlagSpec kLogoutFlags[] = {
    kStoredName, {"force", "delete locally even when remote revocation fails", FlagValue::None}};
constexpr FlagSpec kLoginFlags[] = {
    {"email", "workforce user's email"},
    {"account-id", "account to sign in to"},
    {"permission-set-id", "permission set of the STS session"},
    {"duration-seconds", "STS session duration"},
    kProfile,
    {"name", "name to store the credential under"},
    kJson,
};
constexpr FlagSpec kExchangeTokenFlags[] = {
    kProfile,
    kAPIBaseURL,
    {"subject-token", "external OIDC JWT"},
    {"subject-token-file", "file holding the external OIDC JWT", FlagValue::File},
    {"audience", "token-exchange audience"},
    kJson,
};
constexpr FlagSpec kAssumeRoleFlags[] = {
    kProfile,
    kAPIBaseURL,
    {"token", "platform workload token"},
    {"token-file", "file holding the workload token", FlagValue::File},
    {"role-vrn", "role to assume"},
    {"role-session-name", "session name"},
    {"external-id", "external id the role's trust policy asks for"},
    {"duration-seconds", "session duration"},
    kJson,
};

constexpr std::string_view kVersionWords[] = {"version"};
constexpr std::string_view kVersionAliases[] = {"--version", "-v"};
constexpr FoundationVerb kVersionVerbs[] = {{"", "", kJsonOnly}};
constexpr FoundationNode kVersionNodes[] = {{kVersionWords, kVersionVerbs}};
constexpr HelpLine kVersionHelp[] = {{"version", "Print CLI version."}};

constexpr std::string_view kProfilesWords[] = {"profiles"};
constexpr std::string_view kProfilesAliases[] = {"profile"};
constexpr FoundationVerb kProfilesVerbs[] = {
    {"list", "List the built-in profiles and their API base URLs.", kJsonOnly},
    {"show", "Show one profile: profiles show NAME.", kJsonOnly},
};
constexpr FoundationNode kProfilesNodes[] = {{kProfilesWords, kProfilesVerbs}};
constexpr HelpLine kProfilesHelp[] = {
    {"profiles list", "List built-in environment profiles."},
    {"profiles show NAME", "Show one environment profile."},
};

constexpr std::string_view kConfigureWords[] = {"configure"};
constexpr FoundationVerb kConfigureVerbs[] = {{"", "", kConfigureFlags}};
constexpr FoundationNode kConfigureNodes[] = {{kConfigureWords, kConfigureVerbs}};
constexpr HelpLine kConfigureHelp[] = {
    {"configure", "Configure a local platform service-user credential."}};

constexpr std::string_view kAuthWords[] = {"auth"};
constexpr std::string_view kServiceUserWords[] = {"auth", "service-user"};
constexpr std::string_view kWorkforceWords[] = {"auth", "workforce"};
constexpr FoundationVerb kAuthVerbs[] = {
    {"modes", "List the credential kinds and their properties.", kJsonOnly},
    {"status", "List the stored credentials, or show one.", kStoredNameAndJson},
    {"logout", "Revoke a workforce session remotely, then delete the stored credential.",
     kLogoutFlags},
    {"service-user", "Service-user keys: configure.", {}},
    {"workforce", "Workforce sign-in: login, renew.", {}},
};
constexpr FoundationVerb kServiceUserVerbs[] = {
    {"configure", "Store a service-user access key as a credential.",
     std::span(kConfigureFlags).subspan(1)},
};
constexpr FoundationVerb kWorkforceVerbs[] = {
    {"login", "Sign in through the device-authorization flow of the account's realm.", kLoginFlags},
    {"renew", "Renew a workforce credential with the stored refresh token.", kStoredNameAndJson},
};
constexpr FoundationNode kAuthNodes[] = {
    {kAuthWords, kAuthVerbs},
    {kServiceUserWords, kServiceUserVerbs},
    {kWorkforceWords, kWorkforceVerbs},
};
constexpr HelpLine kAuthHelp[] = {
    {"auth", "Manage platform credentials (service-user / workforce / status / logout)."}};

constexpr std::string_view kStsWords[] = {"sts"};
constexpr FoundationVerb kStsVerbs[] = {
    {"exchange-token", "Exchange an external OIDC token for a platform workload token (RFC 8693).",
     kExchangeTokenFlags},
    {"assume-role", "Exchange a workload token for temporary credentials of a role.",
     kAssumeRoleFlags},
};
constexpr FoundationNode kStsNodes[] = {{kStsWords, kStsVerbs}};
constexpr HelpLine kStsHelp[] = {
    {"sts exchange-token", "Exchange a workload OIDC JWT for a platform access token."}};

constexpr FoundationCommand kFoundationCommands[] = {
    {"version", kVersionAliases, "Print the release, commit and components.", 1, kVersionHelp,
     runVersionCommand, kVersionNodes},
    {"profiles", kProfilesAliases, "List the built-in environment profiles or show one.", 3,
     kProfilesHelp, runProfilesCommand, kProfilesNodes},
    {"configure",
     {},
     "Store a service-user access key as a credential.",
     2,
     kConfigureHelp,
     runConfigureCommand,
     kConfigureNodes},
    {"auth",
     {},
     "Credential commands: modes, service-user keys, workforce sign-in, status, logout.",
     4,
     kAuthHelp,
     runAuthCommand,
     kAuthNodes},
    {"sts",
     {},
     "Workload tokens: token exchange and role assumption (printed, never stored).",
     5,
     kStsHelp,
     runStsCommand,
     kStsNodes},
};

}  // namespace

std::span<const FoundationCommand> foundationCommands() {
  return kFoundationCommands;
}

}  // namespace vorn::frontend

/*
 * Runs the commands that are not tier commands, driven by a constant table of rows that also
 * carries their help and usage text. An invocation is first walked through its command's nodes to
 * a handler or to the point where it can't go on, collecting on the way whether it would act or
 * read a profile. The environment is applied to that result before anything is opened, so a dry
 * run or a bad profile refuses early. After that come the unknown-flag check, the credential store
 * for commands that need it, and last the handler or the closing message. Table rows, nodes and
 * verbs refer to each other by name, so the walk works only while those names agree.
 */
#include "app/router.h"

#include <algorithm>
#include <iostream>
#include <optional>

#include "app/environment.h"
#include "auth/commands.h"
#include "auth/context.h"
#include "auth/sts.h"
#include "auth/workforce/commands.h"
#include "config/flags.h"
#include "config/profile.h"
#include "config/profiles_command.h"
#include "config/version.h"
#include "dispatch/row_flags.h"
#include "text/report.h"
#include "text/text.h"
#include "util/result.h"

namespace vorn::app {

namespace {

// Builds the prefix that errors and notes carry: the path {"auth", "workforce"} with the verb
// "renew" gives "vorn auth workforce renew". An empty verb adds nothing, not even a space, so the
// unnamed verb of configure is labelled plain "vorn configure".
std::string labelOf(const config::Words& path, std::string_view verb = {}) {
  std::string label = "vorn";
  for (std::string_view w : path) {
    label += ' ';
    label += w;
  }
  if (!verb.empty()) {
    label += ' ';
    label += verb;
  }
  return label;
}

// Where the words of an invocation lead in its command's nodes: to a verb
// with a handler, or to the node that cannot go on (no verb, an unknown one,
// or a request for the usage text), with the labels of what the invocation
// does beyond printing.
struct Route {
  config::Words Path;                    // the command's name and the verbs passed
  const FoundationNode* Node = nullptr;  // null: a help word asked for the usage text
  const FoundationVerb* Verb = nullptr;  // the verb that runs, when found
  // An index into the words after the command's name. When no verb is found it is the position of
  // the unknown word, or the number of words when a verb is missing, and writeRouteEnd tells the
  // two apart by it.
  size_t Next = 0;                       // the verb's own words start here
  bool Usage = false;                    // the route ends in the command's usage text
  std::string Acting;                    // label of the first part that acts
  std::string ReadingProfile;            // label of the first part that reads --profile

  // The first label wins and later ones are ignored, so a refusal names the outermost part that
  // carries the effect. For `vorn auth workforce renew` the group "workforce" is already marked
  // Acts, so Acting stays "vorn auth workforce".
  void note(unsigned effects, const std::string& label) {
    if ((effects & Acts) && Acting.empty()) Acting = label;
    if ((effects & ReadsProfile) && ReadingProfile.empty()) ReadingProfile = label;
  }
};

// Finds the node whose words equal the whole path. Both ends of both ranges are given to
// std::equal, so the lengths must match too: {"auth"} does not match the node {"auth",
// "workforce"}. The pointer goes into the command's own table; null means that no node has this
// path.
const FoundationNode* nodeAt(const FoundationCommand& c, const config::Words& path) {
  for (const auto& n : c.Nodes) {
    if (std::equal(n.Words.begin(), n.Words.end(), path.begin(), path.end())) return &n;
  }
  return nullptr;
}

// Matches the exact name, without prefixes or aliases. The empty name is a real key: it finds the
// unnamed verb of a command that has no subcommands.
const FoundationVerb* verbNamed(const FoundationNode& n, std::string_view name) {
  for (const auto& v : n.Verbs) {
    if (v.Name == name) return &v;
  }
  return nullptr;
}

// Walks down one node per round; args holds the words after the command's name. For `vorn auth
// workforce renew --name x`, the first round takes "workforce", which has no handler, so the path
// becomes auth workforce and Next 1. The second takes "renew", which has one, and ends with Next
// 2, leaving `--name x` to the verb. A verb without a handler that is reached here must have a
// node for its path, because the node is dereferenced unchecked.
Route routeOf(const FoundationCommand& c, const config::Words& args) {
  Route r;
  r.Path.emplace_back(c.Name);
  // Only the first word is looked at, and only for a command with a usage title. Version and
  // profiles have none, so there a help word is handled like any other word. Node, Acting and
  // ReadingProfile stay empty on this return, so the environment can't refuse a request for help.
  if (!c.Usage.Title.empty() && !args.empty() && config::isHelpWord(args[0])) {
    r.Usage = true;
    return r;
  }
  for (;;) {
    r.Node = nodeAt(c, r.Path);
    // The unnamed verb is tried before any word is read. A node that has one hands all its words
    // to it, so `vorn version x` passes x to the handler instead of reporting an unknown
    // subcommand.
    const FoundationVerb* v = verbNamed(*r.Node, "");
    if (v == nullptr) {
      if (r.Next < args.size()) {
        v = verbNamed(*r.Node, args[r.Next]);
        if (v == nullptr) break;
        ++r.Next;
      } else if (!r.Node->DefaultVerb.empty()) {
        // Reached only when no words are left, so `vorn profiles` lists but `vorn profiles bogus`
        // is still an unknown subcommand. The default must name a verb of the same node, since the
        // result is used below without a null check.
        v = verbNamed(*r.Node, r.Node->DefaultVerb);
      } else {
        // A node that answers a bare invocation with the usage text does
        // nothing else then.
        r.Usage = r.Node->MissingVerb.empty();
        // A missing verb that ends in an error still counts the node's effects, whereas one that
        // ends in the usage text does not. That is why a bare `vorn sts` prints its usage even
        // with VORN_DRY_RUN=1, although its node is marked Acts.
        if (!r.Usage) r.note(r.Node->Effects, labelOf(r.Path));
        return r;
      }
    }
    // The node is noted before its verb so that the wider label is the one kept. For `vorn sts
    // assume-role` Acting becomes "vorn sts" from the node, while ReadingProfile becomes "vorn sts
    // assume-role" from the verb.
    r.note(r.Node->Effects, labelOf(r.Path));
    r.note(v->Effects, labelOf(r.Path, v->Name));
    if (v->Run != nullptr) {
      r.Verb = v;
      return r;
    }
    // No handler means that the verb is a group: its name extends the path and the next round
    // looks up the node for it.
    r.Path.emplace_back(v->Name);
  }
  // Reached for an unknown word, with Next still pointing at it. The node's effects count here as
  // well, so in a dry run `vorn sts bogus` gets the dry-run refusal rather than the message about
  // the subcommand.
  r.note(r.Node->Effects, labelOf(r.Path));
  return r;
}

// The environment's part in a foundation command. A dry run refuses the
// commands that would act for real. VORN_PROFILE stands in for a blank
// --profile, appended to the words as if given after the command; it is
// checked here so that a refusal names the variable. Returns 0 when the
// command may run, otherwise the status of the refusal it wrote.
int applyEnvironment(const Route& route, config::Words& args, std::ostream& err) {
  const EnvFn env = processEnvironment();
  // VORN_DRY_RUN is read only for routes that act. A malformed value therefore stops `vorn
  // configure` with a usage error but leaves `vorn auth status` alone. This check precedes the
  // profile, so a dry run is refused without looking VORN_PROFILE up.
  if (!route.Acting.empty()) {
    auto dryRun = parseDryRun(env("VORN_DRY_RUN"));
    if (!dryRun) return text::render(err, route.Acting, dryRun.error().as(util::ErrorKind::Usage));
    if (*dryRun) {
      return text::render(
          err, route.Acting,
          util::usageError("not run: VORN_DRY_RUN=1 previews tier commands only, and this "
                           "command would send or store something; unset VORN_DRY_RUN to "
                           "run it"));
    }
  }
  if (route.ReadingProfile.empty()) return util::exitCode(util::ExitStatus::Success);
  // The verb's own flag rows are needed to read the words as the handler will, for example to know
  // which flags take a value. A verb marked ReadsProfile should therefore list --profile among its
  // flags, as the marked rows of the table do.
  const auto rows = route.Verb ? route.Verb->Flags : std::span<const config::FlagSpec>();
  if (!text::isBlank(config::parseFlags(args, rows).get("profile")))
    return util::exitCode(util::ExitStatus::Success);
  std::string profile = env("VORN_PROFILE");
  if (profile.empty()) return util::exitCode(util::ExitStatus::Success);
  if (auto p = config::lookupAvailableProfile(std::string(text::trimSpace(profile))); !p.ok())
    return text::render(err, route.ReadingProfile, util::wrap("VORN_PROFILE", p.error()));
  // Appending at the end keeps route.Next valid, since no earlier word moves. With
  // VORN_PROFILE=dev, `sts assume-role --token-file t` becomes `assume-role --token-file t
  // --profile dev`, and Next is still 1.
  args.push_back("--profile");
  args.push_back(profile);
  return util::exitCode(util::ExitStatus::Success);
}

// What a route that found no verb says.
int writeRouteEnd(const FoundationCommand& c, const Route& route, const config::Words& args,
                  std::ostream& out, std::ostream& err) {
  // Must be tested first: a help word leaves Node null, and the lines below dereference it. Usage
  // text that was asked for, or that answers a bare command, goes to out and counts as success.
  if (route.Usage) {
    writeUsage(out, c.Usage);
    return util::exitCode(util::ExitStatus::Success);
  }
  // Can't be empty when no word is left, because routeOf turns a missing verb without a text of
  // its own into the usage text.
  std::string message(route.Node->MissingVerb);
  // A remaining word means an unknown verb. args may have been extended by applyEnvironment, but
  // the table marks ReadsProfile only on verbs with handlers, so nothing was appended to a route
  // that ends here. Marking a node or a group with it would make a missing verb look like an
  // unknown subcommand called --profile.
  if (route.Next < args.size()) {
    message = route.Node->UnknownVerb.empty()
                  ? "unknown subcommand " + text::quote(args[route.Next])
                  : std::string(route.Node->UnknownVerb);
  }
  return text::render(err, labelOf(route.Path), util::usageError(message));
}

// ---- the handlers: the verbs of auth run as they are ----

// A verb of the config layer, which needs only the part of the context below
// the credential store.
template <util::Status (*Run)(const config::Words&, const config::VerbContext&)>
util::Status configVerb(const config::Words& args, const auth::CommandContext& ctx) {
  // The handler is a template argument, so each instantiation is a plain function with the
  // signature of the table's Run slot and its address can stand in a constexpr row. The call
  // passes the command context where a config::VerbContext is expected.
  return Run(args, ctx);
}

// ---- the table: words, flags, handlers, help and usage of each command ----
constexpr config::FlagSpec kJson{"json", "JSON output", config::FlagValue::None};
constexpr config::FlagSpec kStoredName{"name", "stored credential (default \"default\")",
                                       config::FlagValue::Credential};
constexpr config::FlagSpec kProfile{"profile", "environment profile", config::FlagValue::Profile};
// No value kind is given, so the row keeps the default of FlagSpec. Rows shared like this one are
// copied into each list below, and editing one changes its text for every command that uses it.
constexpr config::FlagSpec kAPIBaseURL{"api-base-url", "API gateway base URL"};

constexpr config::FlagSpec kJsonOnly[] = {kJson};
constexpr config::FlagSpec kStoredNameAndJson[] = {kStoredName, kJson};
// configure takes --kind; `auth service-user configure` the rest.
constexpr config::FlagSpec kConfigureFlags[] = {
    {"kind", "credential kind (service-user)", config::FlagValue::Choice, "service-user"},
    {"profile", "environment profile the credential belongs to", config::FlagValue::Profile},
    {"account-id", "account the key belongs to"},
    {"access-key-id", "access key id (AKIA... static, ASIA... temporary)"},
    {"secret-access-key", "secret access key"},
    {"secret-access-key-stdin",
     "read the secret access key from one line of standard input (recommended)",
     config::FlagValue::None},
    {"session-token", "session token of a temporary (ASIA) key"},
    {"session-token-stdin",
     "read the session token from one line of standard input, after the secret access key's "
     "line when both are read",
     config::FlagValue::None},
    {"expiration", "RFC 3339 instant at which a pasted session token expires"},
    {"name", "name to store the credential under (default \"default\")"},
};
// Logout refuses flags that are not known, and the check is made against this list before the
// handler runs. A flag that the logout handler starts to read has to be added here too.
constexpr config::FlagSpec kLogoutFlags[] = {
    kStoredName,
    {"force", "delete locally even when remote revocation fails", config::FlagValue::None},
    kAPIBaseURL,
};
// --name has a row of its own here because it says where the new credential goes. kStoredName
// describes one that is already stored, and its value kind says so.
constexpr config::FlagSpec kLoginFlags[] = {
    {"email", "workforce user's email"},
    {"account-id", "account to sign in to"},
    {"permission-set-id", "permission set of the STS session"},
    {"duration-seconds", "STS session duration"},
    kProfile,
    {"name", "name to store the credential under"},
    kAPIBaseURL,
    kJson,
};
// There is no --profile here, which is why the renew verb is not marked ReadsProfile: the mark
// would let VORN_PROFILE add a flag that this list does not have.
constexpr config::FlagSpec kRenewFlags[] = {kStoredName, kAPIBaseURL, kJson};
constexpr config::FlagSpec kExchangeTokenFlags[] = {
    kProfile,
    kAPIBaseURL,
    {"subject-token", "external OIDC JWT"},
    {"subject-token-file", "file holding the external OIDC JWT", config::FlagValue::File},
    {"audience", "token-exchange audience"},
    kJson,
};
constexpr config::FlagSpec kAssumeRoleFlags[] = {
    kProfile,
    kAPIBaseURL,
    {"token", "platform workload token"},
    {"token-file", "file holding the workload token", config::FlagValue::File},
    {"role-vrn", "role to assume"},
    {"role-session-name", "session name"},
    {"external-id", "external id the role's trust policy asks for"},
    {"duration-seconds", "session duration"},
    kJson,
};

// The command rows refer to these arrays without owning them, so each array is a constant at
// namespace scope and is declared before the node or row that uses it.
constexpr std::string_view kVersionWords[] = {"version"};
constexpr std::string_view kVersionAliases[] = {"--version", "-v"};
constexpr FoundationVerb kVersionVerbs[] = {{"", "", kJsonOnly, configVerb<config::runVersion>}};
constexpr FoundationNode kVersionNodes[] = {{kVersionWords, kVersionVerbs}};
constexpr HelpLine kVersionHelp[] = {{"version", "Print CLI version."}};

constexpr std::string_view kProfilesWords[] = {"profiles"};
// Routing starts from the row's own name, not from the word typed, so an invocation by alias is
// still labelled "vorn profiles" in its messages.
constexpr std::string_view kProfilesAliases[] = {"profile"};
constexpr FoundationVerb kProfilesVerbs[] = {
    {"list", "List the built-in profiles and their API base URLs.", kJsonOnly,
     configVerb<config::runProfilesList>},
    {"show", "Show one profile: profiles show NAME.", kJsonOnly,
     configVerb<config::runProfilesShow>},
};
constexpr FoundationNode kProfilesNodes[] = {{kProfilesWords, kProfilesVerbs, "list"}};
constexpr HelpLine kProfilesHelp[] = {
    {"profiles list", "List built-in environment profiles."},
    {"profiles show NAME", "Show one environment profile."},
};

constexpr std::string_view kConfigureWords[] = {"configure"};
constexpr FoundationVerb kConfigureVerbs[] = {
    {"", "", kConfigureFlags, auth::runConfigure, ReadsProfile}};
// Acts stands on the node and ReadsProfile on the verb, but both give the label "vorn configure"
// because the verb has no name. The three empty fields before Acts are the default verb and the
// two texts for a missing or unknown one, which a node with an unnamed verb never uses.
constexpr FoundationNode kConfigureNodes[] = {{kConfigureWords, kConfigureVerbs, {}, {}, {}, Acts}};
constexpr HelpLine kConfigureHelp[] = {
    {"configure", "Configure a local platform service-user credential."}};
constexpr std::string_view kConfigureForms[] = {
    "vorn configure --profile NAME --account-id ID --access-key-id ID --secret-access-key SECRET "
    "[--name NAME]",
    "vorn configure --kind service-user --profile NAME --account-id ID --access-key-id ID "
    "--secret-access-key SECRET [--name NAME]",
    "vorn configure --profile NAME --account-id ID --access-key-id ASIA... --secret-access-key "
    "SECRET --session-token TOKEN [--expiration RFC3339] [--name NAME]",
    "vorn configure --profile NAME --account-id ID --access-key-id ID --secret-access-key-stdin "
    "[--session-token-stdin] [--expiration RFC3339] [--name NAME]",
};
constexpr std::string_view kConfigureNotes =
    "This mirrors the simple AWS access-key configure path. It stores an account-owned\n"
    "service-user credential with no console access.\n"
    "\n"
    "CLI commands authenticate with static service-user AK/SK or temporary workforce\n"
    "STS AK/SK plus --session-token. Neither a human bearer token nor a workload\n"
    "(RFC 8693) bearer is accepted as a CLI command credential.\n"
    "\n"
    "--expiration records when a PASTED session token dies, in RFC 3339\n"
    "(2026-08-19T12:00:00Z). Without it the CLI cannot tell you why a working\n"
    "credential started returning 401, so \"vorn auth status\" reports\n"
    "\"expires: unknown (pasted session)\" rather than staying silent. It is only\n"
    "valid together with --session-token: a static AKIA credential does not expire.\n"
    "\n"
    "--secret-access-key-stdin and --session-token-stdin read the secret from standard\n"
    "input instead, one line each (the secret access key first). This is the\n"
    "recommended way: a value on the command line is visible to other local users in\n"
    "the process list and stays in shell history.\n";

// These word lists are compared with the path that routeOf builds, so each must be the command's
// name followed by the exact names of the verbs leading to it. Renaming the verb "workforce"
// without its list here would leave the group with no node.
constexpr std::string_view kAuthWords[] = {"auth"};
constexpr std::string_view kServiceUserWords[] = {"auth", "service-user"};
constexpr std::string_view kWorkforceWords[] = {"auth", "workforce"};
// Acts is set per verb rather than on the auth node, so that modes and status still run in a dry
// run. On the two groups it covers everything below them, which is why their own verbs don't
// repeat it.
constexpr FoundationVerb kAuthVerbs[] = {
    {"modes", "List the credential kinds and their properties.", kJsonOnly, auth::runAuthModes},
    {"status", "List the stored credentials, or show one.", kStoredNameAndJson,
     auth::runAuthStatus},
    // The one verb that deletes: a mistyped flag must not delete "default".
    {"logout", "Revoke a workforce session remotely, then delete the stored credential.",
     kLogoutFlags, auth::runAuthLogout, Acts, true},
    {"service-user", "Service-user keys: configure.", {}, nullptr, Acts},
    {"workforce", "Workforce sign-in: login, renew.", {}, nullptr, Acts},
};
// subspan(1) drops the first row of kConfigureFlags, leaving nine of its ten. This relies on
// --kind staying first: a row put ahead of it would vanish from this verb, and --kind would
// appear.
constexpr FoundationVerb kServiceUserVerbs[] = {
    {"configure", "Store a service-user access key as a credential.",
     std::span(kConfigureFlags).subspan(1), auth::runServiceUserConfigure, ReadsProfile},
};
constexpr FoundationVerb kWorkforceVerbs[] = {
    {"login", "Sign in through the device-authorization flow of the account's realm.", kLoginFlags,
     auth::workforce::runLogin, ReadsProfile},
    {"renew", "Renew a workforce credential with the stored refresh token.", kRenewFlags,
     auth::workforce::runRenew},
};
// The first node has no text for a missing or an unknown verb, so a bare `vorn auth` prints the
// usage text and `vorn auth bogus` gets the generic "unknown subcommand" message. service-user
// supplies both texts and answers either case with "expected subcommand configure".
constexpr FoundationNode kAuthNodes[] = {
    {kAuthWords, kAuthVerbs},
    {kServiceUserWords,
     kServiceUserVerbs,
     {},
     "expected subcommand configure",
     "expected subcommand configure"},
    {kWorkforceWords, kWorkforceVerbs, {}, "expected subcommand login or renew"},
};
constexpr HelpLine kAuthHelp[] = {
    {"auth", "Manage platform credentials (service-user / workforce / status / logout)."}};
constexpr std::string_view kAuthForms[] = {
    "vorn auth modes",
    "vorn auth service-user configure --profile NAME --account-id ID --access-key-id ID "
    "--secret-access-key SECRET [--session-token TOKEN] [--expiration RFC3339] [--name NAME]",
    "vorn auth service-user configure --profile NAME --account-id ID --access-key-id ID "
    "--secret-access-key-stdin [--session-token-stdin] [--expiration RFC3339] [--name NAME]",
    "vorn auth workforce login --email EMAIL --account-id ID --permission-set-id ID "
    "[--duration-seconds N] [--profile NAME] [--name NAME]",
    "vorn auth workforce renew [--name NAME]",
    "vorn auth status [--name NAME]",
    "vorn auth logout [--name NAME] [--force]",
};
constexpr std::string_view kAuthNotes =
    "Notes:\n"
    "  Static credentials use AKIA access-key ids. STS credentials use ASIA access-key\n"
    "  ids and require the session token. Workforce login uses RFC 8628 device\n"
    "  authorization once; renewal rotates an OS-keyring refresh capability without\n"
    "  reopening a browser. Neither a human bearer nor a workload (RFC 8693) bearer\n"
    "  is ever a CLI command credential.\n"
    "  A session token dies at a fixed moment. \"vorn auth status\" always prints an\n"
    "  \"expires:\" line for one \u2014 the recorded instant, or \"unknown (pasted session)\"\n"
    "  when it was pasted without --expiration \u2014 because a silent field reads as\n"
    "  \"does not expire\" and turns an expiry into an unexplained 401.\n"
    "  If logout cannot revoke the workforce session remotely it KEEPS the local\n"
    "  credential so the logout can be retried; --force discards it locally anyway\n"
    "  and leaves the remote session live until it expires.\n"
    "  --secret-access-key-stdin and --session-token-stdin read a secret from standard\n"
    "  input, one line each (the secret access key first), keeping it out of the\n"
    "  process list and shell history: the recommended way to store a key.\n";

constexpr std::string_view kStsWords[] = {"sts"};
constexpr FoundationVerb kStsVerbs[] = {
    {"exchange-token", "Exchange an external OIDC token for a platform workload token (RFC 8693).",
     kExchangeTokenFlags, auth::runExchangeToken, ReadsProfile},
    {"assume-role", "Exchange a workload token for temporary credentials of a role.",
     kAssumeRoleFlags, auth::runAssumeRole, ReadsProfile},
};
// Acts on the node covers both verbs, so a verb added to sts is refused in a dry run without a
// mark of its own.
constexpr FoundationNode kStsNodes[] = {{kStsWords, kStsVerbs, {}, {}, {}, Acts}};
constexpr HelpLine kStsHelp[] = {
    {"sts exchange-token", "Exchange a workload OIDC JWT for a platform access token."}};
// Each form is printed as one line behind a fixed indent. A form that needs a second line is
// therefore two entries, and the second carries its own padding to line up.
constexpr std::string_view kStsForms[] = {
    "vorn sts exchange-token --profile NAME --subject-token-file FILE --audience AUDIENCE",
    "vorn sts exchange-token --profile NAME --subject-token TOKEN --audience AUDIENCE",
    "vorn sts assume-role --profile NAME --token-file FILE --role-vrn VRN --role-session-name NAME",
    "                     [--external-id ID] [--duration-seconds N] [--json]",
};
constexpr std::string_view kStsNotes =
    "The subject token must be an external OIDC JWT. --audience names the platform\n"
    "token-exchange audience the issuing service registered; ask that service, or read\n"
    "its registration manifest. The framework does not hard-code a tier's audience.\n"
    "\n"
    "assume-role exchanges a platform workload token for TEMPORARY ASIA credentials\n"
    "scoped to a role. It is the machine persona's path to a command credential:\n"
    "\n"
    "  external OIDC JWT --sts exchange-token--> workload token (aud = the workload-STS audience)\n"
    "  workload token    --sts assume-role----> ASIA + secret + session token\n"
    "  ASIA              --configure ---------> a real command credential\n"
    "\n"
    "The workload token is used for this HTTP call only and is never stored as a\n"
    "profile. What authorizes the call is the TARGET ROLE's trust policy, not the\n"
    "audience: the audience only lets the workload ask. Read the two refusals as\n"
    "different facts \u2014 401 means the token was not accepted on the workload lane at\n"
    "all, 403 means it was and the role declined.\n"
    "\n"
    "Pipe --json into \"vorn configure --access-key-id ... --session-token ...\n"
    "--expiration ...\"; recording the expiration is what lets \"vorn auth status\"\n"
    "explain a credential that suddenly starts returning 401.\n";

// `api` runs on the tier path (the registry resolves its runtime like a tier
// command's, see registry.cpp); its row gives it its usage text, completion
// and pages like any command's.
constexpr config::FlagSpec kApiFlags[] = {
    {"tier", "tier whose client signs and sends the call", config::FlagValue::Choice,
     "pelmo vellumark emporo"},
    {"body", "raw JSON request body"},
    {"body-file", dispatch::kDefaultBodyFileHelp, config::FlagValue::File},
    {"field", "NAME=VALUE (a string) or NAME:=JSON member of the JSON body; repeatable"},
    {"header", "'Name: value' request header; repeatable"},
};
constexpr std::string_view kApiWords[] = {"api"};
// With no handler, this verb must not be run through routeOf: the null would be read as a group,
// and there is no node below "api" to go on to.
constexpr FoundationVerb kApiVerbs[] = {{"", "", kApiFlags, nullptr}};
constexpr FoundationNode kApiNodes[] = {{kApiWords, kApiVerbs}};
constexpr std::string_view kApiForms[] = {
    "vorn api METHOD PATH [--body JSON | --body-file FILE | --field NAME=VALUE ... | --field "
    "NAME:=JSON ...]",
    "                     [--header 'Name: value' ...] [--tier pelmo|vellumark|emporo]",
    "                     [--query EXPR] [--output json|text|table] [--paginate]",
};
constexpr std::string_view kApiNotes =
    "One signed call to any path of the platform, for an operation the command groups do\n"
    "not have yet. PATH may carry a query (/provisioning/v1/things?limit=5). The tier whose\n"
    "client signs and sends the call follows from the path's first two segments, as the\n"
    "command groups' operations use them; --tier names it for any other path.\n"
    "\n"
    "The body is --body or --body-file as for a tier command, or the JSON object of the\n"
    "--field flags: NAME=VALUE sets a string member, NAME:=JSON a member of that JSON\n"
    "value. --header adds a request header; Authorization, Host, Content-Length,\n"
    "Transfer-Encoding and the X-Vorn-* headers of the signature are the client's own.\n"
    "\n"
    "The global flags, the credentials, retries, VORN_TIMEOUT, the dry run, the debug\n"
    "trace, --query, --output and --paginate (which follows next_cursor while the answer\n"
    "has one) apply as to any tier command.\n";

// `batch` also runs on the tier path: a line is a tier command's or api's
// words (registry.cpp); its row gives it its usage text, completion and pages.
constexpr config::FlagSpec kBatchFlags[] = {
    {"parallel", "workers running the lines, from 1 to 64 (default 4)"},
};
constexpr std::string_view kBatchWords[] = {"batch"};
constexpr FoundationVerb kBatchVerbs[] = {{"", "", kBatchFlags, nullptr}};
constexpr FoundationNode kBatchNodes[] = {{kBatchWords, kBatchVerbs}};
constexpr std::string_view kBatchForms[] = {
    "vorn batch [--parallel N] [global flags] < LINES",
};
// The figures in this text, 4 workers by default and 64 at most, are also written in the
// --parallel row above, and the two have to be changed together.
constexpr std::string_view kBatchNotes =
    "Runs many tier commands and api calls in one process. Each line of standard input\n"
    "is one command: a JSON array of the words that would follow vorn-admin, such as\n"
    "[\"provisioning\",\"things-get\",\"--thing\",\"t-1\"]. Only tier commands and api can\n"
    "run in a batch; a line with any other command gets exit 2 and the batch goes on.\n"
    "A blank line is skipped. N workers (default 4, at most 64) run the lines, each over\n"
    "connections of its own that it keeps alive.\n"
    "\n"
    "Standard output carries one JSON object per line, in input order, as soon as the\n"
    "lines before it are done:\n"
    "  {\"line\": N, \"exit\": S, \"stdout\": V, \"stderr\": \"...\"}\n"
    "where V is the line's output as JSON when it is JSON, otherwise its text.\n"
    "\n"
    "The global flags given to the batch choose its one credential and profile, which are\n"
    "resolved once (a session due for renewal is renewed once, and again when a long batch\n"
    "comes near its end); --api-base-url, --region and --context-id apply to every line,\n"
    "and a line may give its own. A line may not name another credential or profile.\n"
    "--query, --output and --paginate apply to the line that gives them. Every call keeps\n"
    "its own deadline, retries and signature; a 429 or 503 answer with Retry-After holds\n"
    "back every worker. --body-file - is refused: standard input holds the lines.\n"
    "\n"
    "The batch exits 0 when every line exited 0, 1 when any did not, and 2 when a line is\n"
    "not a JSON array of strings (the lines before it have run). Ctrl-C stops taking\n"
    "lines, lets the calls in flight finish and prints their results (exit 1); a second\n"
    "Ctrl-C ends the batch at once.\n";

// The boolean in each row is OpensStore, set for configure and auth only; their handlers get a
// store, the others a null pointer. A row with empty usage braces has no title, so routeOf takes
// no help word for it. Such a command needs an unnamed or a default verb, as version and profiles
// have, or a bare invocation would print an empty usage text.
constexpr FoundationCommand kFoundationCommands[] = {
    {"version",
     kVersionAliases,
     "Print the release, commit and components.",
     1,
     kVersionHelp,
     {},
     false,
     kVersionNodes},
    {"profiles",
     kProfilesAliases,
     "List the built-in environment profiles or show one.",
     3,
     kProfilesHelp,
     {},
     false,
     kProfilesNodes},
    {"configure",
     {},
     "Store a service-user access key as a credential.",
     2,
     kConfigureHelp,
     {"VORN Configure", kConfigureForms, kConfigureNotes},
     true,
     kConfigureNodes},
    {"auth",
     {},
     "Credential commands: modes, service-user keys, workforce sign-in, status, logout.",
     4,
     kAuthHelp,
     {"VORN Auth", kAuthForms, kAuthNotes},
     true,
     kAuthNodes},
    {"sts",
     {},
     "Workload tokens: token exchange and role assumption (printed, never stored).",
     5,
     kStsHelp,
     {"VORN STS", kStsForms, kStsNotes},
     false,
     kStsNodes},
    {"api",
     {},
     "One signed call to any path of the platform (an operation no group has yet).",
     6,
     {},
     {"VORN API", kApiForms, kApiNotes},
     false,
     kApiNodes},
    {"batch",
     {},
     "Many tier commands and api calls in one process, one JSON array of words per line.",
     7,
     {},
     {"VORN BATCH", kBatchForms, kBatchNotes},
     false,
     kBatchNodes},
};

// The context a verb of `command` runs with, before the credential store and
// the renewal secret store of a command that opens them are added.
auth::CommandContext contextOf(const FoundationCommand& command, const FoundationVerb& verb,
                               const std::string& label, bool json, std::ostream& out,
                               std::ostream& err, bool outputIsTerminal) {
  // The context borrows nearly everything. The streams, the command and the verb's flags must
  // outlive it, while the label is copied into the note callback. It is therefore meant for one
  // handler call and not to be kept.
  auth::CommandContext ctx(config::VerbContext{
      .Streams = {std::cin, out, err},
      .Json = json,
      .OutputIsTerminal = outputIsTerminal,
      .Flags = verb.Flags,
      .Note = [&err, label](std::string_view line) { text::writeNote(err, label, line); },
  });
  // The HTTP client is the process-wide one and is not owned by the context. The store pointers
  // are left for the caller to fill in.
  ctx.Http = &net::processClient();
  ctx.WriteUsage = [&command](std::ostream& o) { writeUsage(o, command.Usage); };
  return ctx;
}

}  // namespace

// The span covers a constant table with static storage, so pointers to its rows, nodes and verbs
// stay valid for the whole run.
std::span<const FoundationCommand> foundationCommands() {
  return kFoundationCommands;
}

void writeUsage(std::ostream& out, const CommandUsage& usage) {
  out << usage.Title << "\n\nUsage:\n";
  for (const auto& form : usage.Forms) out << "  " << form << "\n";
  // The notes in the table already end with a line break, so the one added here leaves a blank
  // line after them.
  out << "\n" << usage.Notes << "\n";
}

// Returns the exit status of the process. args is taken by value because applyEnvironment may
// append a profile to it, which the caller's words should not show.
int runFoundationCommand(const FoundationCommand& command, config::Words args, bool json,
                         std::ostream& out, std::ostream& err, bool outputIsTerminal) {
  const Route route = routeOf(command, args);
  // Comes before the store is opened and the handler runs, so a command refused in a dry run has
  // touched neither.
  if (int st = applyEnvironment(route, args, err); st != 0) return st;
  // Copied only after applyEnvironment, so that a profile taken from VORN_PROFILE reaches the
  // handler. Next is never past the end: routeOf advances it only over a word it has matched.
  const config::Words verbArgs(args.begin() + static_cast<ptrdiff_t>(route.Next), args.end());
  const std::string verbLabel = route.Verb ? labelOf(route.Path, route.Verb->Name) : "";
  // The check gets the verb's own words, without the verb names before them, and runs before the
  // store is opened. `vorn auth logout --nam prod` stops here instead of going on as if no name
  // had been given.
  if (route.Verb != nullptr && route.Verb->RefusesUnknownFlags) {
    if (util::Status known = config::refuseUnknownFlags(verbArgs, route.Verb->Flags); !known.ok())
      return text::render(err, verbLabel, known);
  }
  // Both are declared ahead of the context, which holds plain pointers to them, so they stay alive
  // until the handler has returned.
  std::optional<credentials::Store> store;
  std::unique_ptr<auth::workforce::RenewalSecretStore> secrets;
  if (command.OpensStore) {
    auto opened = credentials::defaultStore();
    // The label is the command alone, since at this point the route may have no verb to name.
    if (!opened.ok())
      return text::render(err, labelOf({std::string(command.Name)}), opened.error());
    store = std::move(*opened);
    // Chosen by the path of the store just opened, so it has to follow the move into `store`.
    secrets = auth::workforce::selectRenewalSecretStore(store->Path);
  }
  // Stands after the store is opened, so for configure and auth a store that can't be opened is
  // reported in place of the usage text or the subcommand error. Below this line the verb is known
  // to have a handler, because routeOf sets Verb only then.
  if (route.Verb == nullptr) return writeRouteEnd(command, route, args, out, err);
  auth::CommandContext ctx =
      contextOf(command, *route.Verb, verbLabel, json, out, err, outputIsTerminal);
  ctx.Store = store ? &*store : nullptr;
  ctx.Secrets = secrets.get();
  return text::render(err, verbLabel, route.Verb->Run(verbArgs, ctx));
}

}  // namespace vorn::app

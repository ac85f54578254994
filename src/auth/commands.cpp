// The credential commands: configure, auth (modes, service-user configure,
// status) and the output they share.
#include <iterator>
#include <limits>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "auth/commands.h"
#include "config/flags.h"
#include "config/profile.h"
#include "json/json.h"
#include "text/text.h"
#include "util/files.h"

namespace vorn::auth {
namespace bj = boost::json;

namespace {

using config::trimmedOr;

bool anyNotBlank(const config::ParsedFlags& f, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (!text::isBlank(f.get(n))) return true;
  }
  return false;
}

// The refusal of a credential kind that configure does not store, followed
// by `hint` (continuation lines) when there is one.
util::Error unsupportedKind(const std::string& kind, std::string_view hint = {}) {
  return util::usageError("credential kind " + text::quote(kind) +
                          " is not supported; CLI auth is an AWS-shaped access key, static AKIA or "
                          "temporary ASIA with a session token" +
                          std::string(hint));
}

// Refuses a kind other than "service-user": one named by --kind, or the kind
// whose credentials the flags of a service-user configure carry.
util::Status refuseOtherKinds(const config::ParsedFlags& f) {
  std::string kind = config::trimmedOr(f, "kind", "service-user");
  if (kind == "workload-identity") {
    return unsupportedKind(
        kind,
        "\n      A workload token is minted for the runtime's own HTTP calls with `vorn sts "
        "exchange-token`;\n"
        "      it is not stored as an vorn profile and cannot drive a tier command.");
  }
  if (kind != "service-user") return unsupportedKind(kind);
  if (anyNotBlank(f, {"token", "token-file", "bearer-token", "context-id"}))
    return unsupportedKind("human-interactive");
  if (anyNotBlank(f, {"subject-token", "subject-token-file", "audience"}))
    return unsupportedKind("workload-identity");
  return {};
}

// Flags whose secret value may come from standard input instead: a value
// on the command line is visible to every local user in the process list and
// is kept in shell history.
struct StdinFlag {
  const char* ValueFlag;
  const char* StdinFlag;
};
// The order is relied on elsewhere: readKeyValues pairs each entry by index with a destination,
// and parseConfigureFlags names entries 0 and 1. A new entry needs both extended, and the order
// also decides which line of standard input belongs to which secret.
constexpr StdinFlag kStdinFlags[] = {
    {"secret-access-key", "secret-access-key-stdin"},
    {"session-token", "session-token-stdin"},
};

// The words of a configure command it refuses before anything else: those
// of every command, then the -stdin switches, which read "true" (written
// alone) or "false" and may not stand beside the flag they replace.
util::Status checkConfigureWords(const config::ParsedFlags& f) {
  if (util::Status s = config::checkFlagWords(f); !s.ok()) return s;
  for (const auto& s : kStdinFlags) {
    if (!f.has(s.StdinFlag)) continue;
    const std::string v = f.get(s.StdinFlag);
    if (v != "true" && v != "false")
      return util::usageError(std::string("--") + s.StdinFlag + " takes no value (got " +
                              text::quote(v) + ")");
    if (v == "true" && f.has(s.ValueFlag)) {
      return util::usageError(std::string("--") + s.ValueFlag + " and --" + s.StdinFlag +
                              " cannot be used together");
    }
  }
  return {};
}

// A value to store and the flag it came from, which messages name (never
// the value: it may be a secret).
struct FlagValue {
  std::string Flag;
  std::string Value;
  bool Identifier = true;  // everything but the secret access key
};

// The values a configure command stores as given: the name flag and the
// four key values.
struct KeyValues {
  FlagValue Name, AccountID, AccessKeyID, Secret, Token;
};

// The key values verbatim, each from its flag or, with its -stdin switch,
// from one line of standard input: the secret access key first, then the
// session token; the name as it is stored, trimmed. Every value passes
// checkStoredValue.
util::Result<KeyValues> readKeyValues(const config::ParsedFlags& f, std::istream& in) {
  KeyValues keys;
  keys.Name = {"name", std::string(text::trimSpace(f.get("name")))};
  keys.AccountID = {"account-id", f.get("account-id")};
  keys.AccessKeyID = {"access-key-id", f.get("access-key-id")};
  FlagValue* fromStdin[] = {&keys.Secret, &keys.Token};
  for (size_t i = 0; i < std::size(kStdinFlags); ++i) {
    const StdinFlag& s = kStdinFlags[i];
    if (f.get(s.StdinFlag) != "true") {
      *fromStdin[i] = {s.ValueFlag, f.get(s.ValueFlag)};
      continue;
    }
    auto line = util::readLine(in, "standard input", kStdinLineLimit);
    if (!line.ok()) return util::wrap(std::string("--") + s.StdinFlag, line.error());
    if (!line->has_value()) {
      return util::Error(std::string("--") + s.StdinFlag +
                         ": standard input ended before a line was read");
    }
    *fromStdin[i] = {s.StdinFlag, std::move(**line)};
  }
  keys.Secret.Identifier = false;  // only an HMAC key: any byte
  for (const FlagValue* v :
       {&keys.Name, &keys.AccountID, &keys.AccessKeyID, &keys.Secret, &keys.Token}) {
    if (util::Status s = checkStoredValue("--" + v->Flag, v->Value, v->Identifier); !s.ok())
      return s.error();
  }
  return keys;
}

// The words both configure commands read before anything else: the refusals,
// then the name and the profile, which must be available.
struct ConfigureWords {
  config::ParsedFlags Flags;
  std::string Name;
  std::string Profile;
};

util::Result<ConfigureWords> readConfigureWords(const Words& args, const CommandContext& ctx) {
  ConfigureWords w{ctx.readFlags(args), {}, {}};
  if (util::Status s = checkConfigureWords(w.Flags); !s.ok()) return s.error();
  w.Name = config::trimmedOr(w.Flags, "name", std::string(credentials::kDefaultCredentialName));
  w.Profile = config::trimmedOr(w.Flags, "profile", std::string(config::kDefaultProfile));
  if (auto p = config::lookupAvailableProfile(w.Profile); !p.ok()) return p.error();
  return w;
}

// The record both configure paths store: a service-user key, with the key
// values and the expiration read from the words (and standard input).
util::Result<credentials::Credential> serviceUserRecord(const ConfigureWords& w, std::istream& in) {
  auto keys = readKeyValues(w.Flags, in);
  if (!keys.ok()) return keys.error();
  auto expiration = parseCredentialExpiration(w.Flags.get("expiration"));
  if (!expiration.ok()) return expiration.error();
  credentials::Credential c;
  c.Name = w.Name;
  c.Kind = credentials::CredentialKind::ServiceUser;
  c.Profile = w.Profile;
  c.AccountID = keys->AccountID.Value;
  c.AccessKeyID = keys->AccessKeyID.Value;
  c.SecretAccessKey = keys->Secret.Value;
  c.SessionToken = keys->Token.Value;
  c.Expiration = *expiration;
  c.NoConsoleAccess = true;
  return c;
}

// Builds the record, saves and confirms; every failure before the
// confirmation, a failed save included, refuses the command (status 2).
util::Status saveServiceUser(const ConfigureWords& w, const CommandContext& ctx) {
  auto c = serviceUserRecord(w, ctx.Streams.In);
  if (!c.ok()) return c.error().as(util::ErrorKind::Usage);
  if (util::Status s = ctx.Store->save(std::move(*c)); !s.ok())
    return s.error().as(util::ErrorKind::Usage);
  return writeCredentialSaved(ctx, w.Name);
}

struct AuthMode {
  const char* Id;
  const char* Principal;
  const char* Credential;
  const char* Description;
  const char* Invariants[3];
};

// Both output forms of runAuthModes list the modes in this order.
const AuthMode kAuthModes[] = {
    {"service-user",
     "account-service-user",
     "static-ak-sk",
     "Account-owned static AKIA credential; no console access.",
     {"account-boundary-only", "no-console-access", "no-password-or-mfa-credentials"}},
    {"workforce-sts",
     "workforce-user",
     "temporary-ak-sk-session",
     "Temporary ASIA credential with a signed session token and bounded workforce permissions.",
     {"short-lived", "session-token-required", "no-human-bearer-cli-auth"}},
};

const char* boolText(bool b) {
  return b ? "true" : "false";
}

}  // namespace

util::Result<text::Instant> parseCredentialExpiration(const std::string& flag) {
  std::string_view v = text::trimSpace(flag);
  if (v.empty()) return text::Instant{};
  auto t = text::parseRFC3339(v);
  if (!t.ok())
    return util::usageError(
        "--expiration must be an RFC 3339 instant such as 2026-08-19T12:00:00Z (got " +
        text::quote(v) + ")");
  return t->utc();
}

util::Status checkStoredValue(std::string_view source, std::string_view value, bool identifier) {
  std::string what = "the value of " + std::string(source);
  if (!text::isValidUTF8(value)) return util::usageError(what + " is not valid UTF-8");
  if (identifier && text::hasControl(value))
    return util::usageError(what + " contains a control character");
  return {};
}

// A recorded expiry takes precedence and is described even without a session token. The unknown
// text is for a token without one, and a credential with neither gets no line.
std::optional<std::string> describeExpiry(const text::Instant& expiration, bool hasSessionToken,
                                          const text::Instant& now) {
  if (!expiration.isZero()) {
    std::string at = text::formatRFC3339Seconds(expiration);
    // At the exact expiry instant the credential is already shown as EXPIRED, the same boundary
    // that the refusal of expired sessions uses. The arguments are swapped between the two
    // branches so that the earlier instant comes first.
    if (!(now < expiration)) {
      return at + " (EXPIRED " + text::formatDurationBetween(expiration, now) + " ago)";
    }
    return at + " (in " + text::formatDurationBetween(now, expiration) + ")";
  }
  if (hasSessionToken) return std::string("unknown (pasted session)");
  return std::nullopt;
}

util::Status writeCredentialSaved(const CommandContext& ctx, const std::string& name) {
  auto c = ctx.Store->get(name);
  if (!c.ok()) return util::wrap("saved, but reading the credential back failed", c.error());
  credentials::PublicCredential view = credentials::publicCredential(*c);
  std::ostream& out = ctx.Streams.Out;
  if (ctx.Json) return json::writeDocument(out, credentials::toJSON(view));
  out << "Saved " << view.Kind.text() << " credential " << text::quote(view.Name) << " for profile "
      << view.Profile << "\n";
  return {};
}

void writePublicCredential(std::ostream& out, const credentials::PublicCredential& v,
                           const text::Instant& now) {
  out << "name: " << v.Name << "\n";
  out << "kind: " << v.Kind.text() << "\n";
  out << "profile: " << v.Profile << "\n";
  if (!v.SessionContextID.empty()) out << "session_context_id: " << v.SessionContextID << "\n";
  if (!v.AccountID.empty()) out << "account_id: " << v.AccountID << "\n";
  if (!v.AccessKeyID.empty()) out << "access_key_id: " << v.AccessKeyID << "\n";
  if (v.DurationSeconds > 0) out << "duration_seconds: " << v.DurationSeconds << "\n";
  if (!v.SubjectTokenFile.empty()) out << "subject_token_file: " << v.SubjectTokenFile << "\n";
  if (!v.Audience.empty()) out << "audience: " << v.Audience << "\n";
  if (v.NoConsoleAccess) out << "no_console_access: true\n";
  if (auto e = describeExpiry(v.Expiration, v.HasSessionToken, now))
    out << "expires: " << *e << "\n";
  out << "has_session_token: " << boolText(v.HasSessionToken) << "\n";
  out << "has_bearer_token: " << boolText(v.HasBearerToken) << "\n";
  out << "has_secret: " << boolText(v.HasSecret) << "\n";
}

void writePublicCredential(std::ostream& out, const credentials::PublicCredential& v) {
  writePublicCredential(out, v, text::now());
}

util::Status runConfigure(const Words& args, const CommandContext& ctx) {
  auto w = readConfigureWords(args, ctx);
  if (!w.ok()) return w.error();
  if (util::Status s = refuseOtherKinds(w->Flags); !s.ok()) return s;
  return saveServiceUser(*w, ctx);
}

util::Status runAuthModes(const Words&, const CommandContext& ctx) {
  std::ostream& out = ctx.Streams.Out;
  if (ctx.Json) {
    bj::array modes;
    for (const auto& m : kAuthModes) {
      bj::object o;
      o.emplace("credential", m.Credential);
      o.emplace("description", m.Description);
      o.emplace("id", m.Id);
      o.emplace("invariants", bj::array{m.Invariants[0], m.Invariants[1], m.Invariants[2]});
      o.emplace("principal", m.Principal);
      modes.push_back(std::move(o));
    }
    bj::object root;
    root.emplace("auth_profiles", std::move(modes));
    return json::writeDocument(out, root);
  }
  for (const auto& m : kAuthModes) out << text::padRight(m.Id, 18) << " " << m.Credential << "\n";
  return {};
}

util::Status runServiceUserConfigure(const Words& args, const CommandContext& ctx) {
  auto w = readConfigureWords(args, ctx);
  if (!w.ok()) return w.error();
  return saveServiceUser(*w, ctx);
}

namespace {

// `auth status --name NAME`: one credential's view; a name that finds none
// refuses the command.
util::Status showCredential(const std::string& name, const CommandContext& ctx) {
  auto c = ctx.Store->get(name);
  if (!c.ok()) return c.error().as(util::ErrorKind::Usage);
  credentials::PublicCredential view = credentials::publicCredential(*c);
  if (ctx.Json) return json::writeDocument(ctx.Streams.Out, credentials::toJSON(view));
  writePublicCredential(ctx.Streams.Out, view, ctx.Store->currentTime());
  return {};
}

// `auth status`: one row per stored credential, and a note when none is the
// one a tier command uses without --auth.
util::Status listCredentials(const CommandContext& ctx) {
  auto list = ctx.Store->list();
  if (!list.ok()) return list.error();
  if (ctx.Json) {
    bj::array views;
    views.reserve(list->size());
    for (const auto& c : *list)
      views.push_back(credentials::toJSON(credentials::publicCredential(c)));
    bj::object root;
    root.emplace("credentials", std::move(views));
    return json::writeDocument(ctx.Streams.Out, root);
  }
  bool hasDefault = false;
  std::string text;
  for (const auto& c : *list) {
    credentials::PublicCredential v = credentials::publicCredential(c);
    text += text::padRight(v.Name, 16);
    text += ' ';
    text += text::padRight(v.Kind.text(), 18);
    text += ' ';
    text += v.Profile;
    text += '\n';
    hasDefault = hasDefault || v.Name == credentials::kDefaultCredentialName;
  }
  ctx.Streams.Out << text;
  if (!list->empty() && !hasDefault) {
    ctx.Streams.Err
        << "note: no stored credential is named \"default\" \u2014 a tier command selects one "
           "with the global --auth <name> flag (e.g. `vorn account get --auth genesis-admin "
           "\u2026`), or store one with `vorn configure --name default`.\n";
  }
  return {};
}

}  // namespace

util::Status runAuthStatus(const Words& args, const CommandContext& ctx) {
  auto f = ctx.readFlags(args);
  if (util::Status s = config::checkFlagWords(f); !s.ok()) return s;
  if (std::string name = f.get("name"); !name.empty()) return showCredential(name, ctx);
  return listCredentials(ctx);
}

}  // namespace vorn::auth

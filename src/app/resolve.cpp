// Runtime resolution of a tier command: framework flags, the stored
// credential (or the one from the environment), the profile, workforce
// renewal, expiry refusal, overrides and how the call is made.
#include <optional>

#include "app/ci_role.h"
#include "app/environment.h"
#include "app/registry.h"
#include "app/resolve.h"
#include "auth/workforce/renew.h"
#include "auth/workforce/runtime_credential.h"
#include "auth/workforce/secret_store.h"
#include "config/flags.h"
#include "config/profile.h"
#include "credentials/store.h"
#include "text/report.h"
#include "text/text.h"
#include "util/files.h"

namespace vorn::app {

FrameworkFlags extractFrameworkFlags(const std::vector<std::string>& args) {
  FrameworkFlags f;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& w = args[i];
    if (text::startsWith(w, "--")) {
      std::string body = w.substr(2);
      auto eq = body.find('=');
      std::string name = body.substr(0, eq);
      if (config::isGlobalFlag(name)) {
        if (eq != std::string::npos) {
          f.Flags[name] = body.substr(eq + 1);
          continue;
        }
        if (config::isValuelessGlobalFlag(name)) {  // a switch takes no word after it
          f.Flags[name] = "true";
          continue;
        }
        if (i + 1 >= args.size() || text::startsWith(args[i + 1], "--")) {
          f.Missing = name;
          return f;
        }
        f.Flags[name] = args[++i];
        continue;
      }
    }
    f.Remaining.push_back(w);
  }
  return f;
}

credentials::RuntimeCredential runtimeCredential(const credentials::Credential& c) {
  credentials::RuntimeCredential r;
  r.AccessKeyID = c.AccessKeyID;
  r.SecretAccessKey = c.SecretAccessKey;
  r.SessionToken = c.SessionToken;
  r.BearerToken = c.BearerToken;
  r.AccountID = c.AccountID;
  r.SessionContextID = c.SessionContextID;
  return r;
}

namespace {

// True once the session token of cred has expired; false while it is valid,
// and for a credential without a session token or a recorded expiry.
bool hasExpired(const credentials::Credential& cred, const text::Instant& now) {
  return !text::isBlank(cred.SessionToken) && !cred.Expiration.isZero() && !(now < cred.Expiration);
}

// The refusal of an expired session, naming `subject` and followed by the
// remedy lines; nothing while the session is valid.
util::Status refuseExpired(const std::string& subject, const text::Instant& now,
                           const credentials::Credential& cred, std::string_view remedy) {
  if (!hasExpired(cred, now)) return {};
  util::Error e =
      util::usageError(subject + " expired at " + text::formatRFC3339Seconds(cred.Expiration) +
                       " (" + text::formatDurationBetween(cred.Expiration, now) +
                       " ago); its session token is no longer valid.");
  e.After = std::string(remedy);
  return e;
}

bool hasUnrecordedExpiry(const credentials::Credential& cred) {
  return !text::isBlank(cred.SessionToken) && cred.Expiration.isZero();
}

}  // namespace

util::Status refuseExpiredSession(const std::string& name, const text::Instant& now,
                                  const credentials::Credential& cred) {
  return refuseExpired(
      "credential " + text::quote(name), now, cred,
      "      Re-run `vorn auth workforce login`, or re-paste a fresh session with\n"
      "      `vorn configure --session-token … --expiration <RFC3339>`.\n");
}

void writeSessionExpiryHint(std::ostream& err, const credentials::Credential& cred) {
  if (!hasUnrecordedExpiry(cred)) return;
  err << "vorn: note — credential " << text::quote(cred.Name)
      << " carries a session token with no recorded expiry.\n"
      << "      If this failed with 401/403, the session has most likely expired. Re-run\n"
      << "      `vorn auth workforce login`, or re-paste with `--session-token … "
         "--expiration <RFC3339>`\n"
      << "      so `vorn auth status` can tell you next time.\n";
}

util::Status refuseExpiredEnvironmentSession(const text::Instant& now,
                                             const credentials::Credential& cred) {
  return refuseExpired(
      "the credential from VORN_ACCESS_KEY_ID", now, cred,
      "      Mint a fresh session (for example with `vorn sts assume-role`) and export it\n"
      "      again with its VORN_EXPIRATION.\n");
}

void writeEnvironmentSessionExpiryHint(std::ostream& err, const credentials::Credential& cred) {
  if (!hasUnrecordedExpiry(cred)) return;
  err << "vorn: note — the credential from VORN_ACCESS_KEY_ID carries a session token with no\n"
      << "      recorded expiry. If this failed with 401/403, the session has most likely\n"
      << "      expired. Export VORN_EXPIRATION (RFC 3339) with the session so the next run\n"
      << "      can tell you.\n";
}

namespace {

credentials::Profile toProfile(const config::Profile& p) {
  return credentials::Profile{.Name = p.Name, .APIBaseURL = p.APIBaseURL, .Region = p.Region};
}

// The framework flags of a tier command and the environment they fall back on.
struct FlagValues {
  FrameworkFlags Ff;
  EnvFn Env = processEnvironment();

  std::string flag(const char* name) const {
    auto it = Ff.Flags.find(name);
    return it == Ff.Flags.end() ? std::string() : it->second;
  }
  std::string trimmed(const char* name) const { return std::string(text::trimSpace(flag(name))); }
  // A global flag left empty takes its value from the variable; errors about
  // such a value name the variable, through `source`.
  std::string flagOrEnv(const char* name, const char* variable, std::string& source) const {
    std::string v = flag(name);
    if (v.empty()) {
      v = Env(variable);
      if (!v.empty()) source = std::string(variable) + ": ";
    }
    return v;
  }
};

// The credential a command signs with, under the name errors give it.
struct Selected {
  std::string Name;
  credentials::Credential Cred;
  std::optional<credentials::Store> Store;  // none: the credential comes from the environment
  std::optional<EnvironmentRole> Role;      // the role whose session is the credential
};

// The role or the keys of the environment sign unless a stored credential is
// named; the credentials file is then neither read nor written. The role is
// assumed once the profile is known, since that says where.
util::Result<Selected> selectCredential(const FlagValues& flags) {
  std::string authSource;
  const std::string authFlag = flags.flagOrEnv("auth", "VORN_AUTH", authSource);
  Selected s;
  s.Name = authFlag.empty() ? std::string(credentials::kDefaultCredentialName) : authFlag;
  if (authFlag.empty()) {
    auto role = roleFrom(flags.Env);
    if (!role) return role.error();
    auto c = credentialFrom(flags.Env);
    if (!c) return c.error();
    if (*role) {
      s.Role = std::move(**role);
      return s;
    }
    if (*c) {
      s.Cred = std::move(**c);
      return s;
    }
  }
  auto opened = credentials::defaultStore();
  if (!opened.ok()) return opened.error();
  s.Store = std::move(*opened);
  if (auto got = s.Store->get(s.Name); got.ok()) {
    s.Cred = std::move(*got);
  } else if (got.error().is(util::ErrorKind::RefusedFile)) {
    // A file that someone else could have written, or that is no file of
    // credentials at all, stops the command, also for the implicit
    // "default": nothing may be sent on its say-so.
    return got.error();
  } else if (!authFlag.empty()) {
    return util::Error(authSource + "credential " + text::quote(s.Name) +
                       " not found; configure AK/SK or STS credentials with `vorn configure`");
  }
  return s;
}

// Only signed credentials run tier commands.
util::Status checkSigningKind(const Selected& s) {
  const credentials::Credential& c = s.Cred;
  if (!c.Kind.empty() && !(c.Kind == credentials::CredentialKind::ServiceUser) &&
      !(c.Kind == credentials::CredentialKind::WorkforceSTS)) {
    return util::Error(
        "credential " + text::quote(s.Name) + " has unsupported CLI authentication kind " +
        text::quote(c.Kind.text()) +
        ".\n"
        "      CLI commands are authenticated only with signed AWS-shaped credentials:\n"
        "      service-user AK/SK (`vorn configure`) or workforce STS (`vorn auth "
        "workforce login`).");
  }
  if (!text::isBlank(c.BearerToken)) {
    return util::Error("credential " + text::quote(s.Name) +
                       " carries a bearer token; bearer tokens are never CLI command credentials.\n"
                       "      Re-create it with `vorn configure` (AK/SK) or `vorn auth workforce "
                       "login` (STS).");
  }
  return {};
}

// The profile named by --profile (or VORN_PROFILE), else the stored
// credential's, else the default; a retired profile name is noted on err.
util::Result<config::Profile> selectProfile(const FlagValues& flags, const Selected& s,
                                            const std::string& defaultProfile, std::ostream& err) {
  std::string source;
  if (const std::string p = flags.flagOrEnv("profile", "VORN_PROFILE", source); !p.empty()) {
    auto r = config::lookupAvailableProfile(p);
    if (r.ok()) return r;
    util::Error e = r.error();
    e.Message.insert(0, source);
    return e;
  }
  if (s.Cred.Profile.empty() || !s.Store) return config::lookupAvailableProfile(defaultProfile);
  auto r = config::lookupStoredProfile(s.Cred.Profile);
  if (!r.ok()) return r.error();
  if (!r->MigratedFrom.empty()) {
    err << "vorn: credential " << text::quote(s.Name) << " was configured for the retired profile "
        << text::quote(r->MigratedFrom) << "; using " << text::quote(r->Profile.Name)
        << " instead.\n"
        << "      Make it permanent: vorn configure --kind " << s.Cred.Kind.text() << " --profile "
        << r->Profile.Name << " --name " << s.Name << " …\n";
  }
  return std::move(r->Profile);
}

// Renews a workforce session close to expiry, assumes the role of the
// environment, and refuses an expired session. A dry run sends nothing,
// renewal and role included: a session due for renewal is shown signed as
// it is stored, and not refused as expired, since the real run would renew
// it first; a role is shown signed with a stand-in. A workforce credential
// refused in CI is a refused setting (kind Config); a failed renewal or
// role assumption is a failed command.
util::Status freshSession(Selected& s, const config::Profile& profile,
                          const std::string& roleBaseURL, bool dryRun, net::HttpClient& http,
                          std::ostream& err) {
  if (s.Role) {
    if (dryRun) {
      err << "vorn: dry run: " << kRoleCredentialSubject
          << " is not assumed, which a dry run does not do;\n"
          << "      the request is shown signed with a stand-in session.\n";
      s.Cred = dryRunRoleCredential(text::now());
      return {};
    }
    auto assumed = assumeRole(*s.Role, roleBaseURL, http);
    if (!assumed) return assumed.error();
    s.Cred = std::move(*assumed);
    return {};
  }
  bool renewalSkipped = false;
  if (dryRun && s.Cred.Kind == credentials::CredentialKind::WorkforceSTS) {
    if (util::Status refused = auth::workforce::refuseWorkforceInCI(); !refused.ok())
      return refused;
    if (auth::workforce::needsRenewal(s.Cred, text::now())) {
      renewalSkipped = true;
      err << "vorn: dry run: credential " << text::quote(s.Name)
          << " is due for renewal, which a dry run does not do;\n"
          << "      the request is shown signed with the stored session.\n";
    }
  } else if (s.Store) {
    auto secrets = auth::workforce::selectRenewalSecretStore(s.Store->Path);
    if (util::Status prepared = auth::workforce::prepareRuntimeCredential(
            s.Cred, profile.APIBaseURL, *s.Store, http, *secrets);
        !prepared.ok()) {
      return prepared;
    }
  }
  if (!s.Store) return refuseExpiredEnvironmentSession(text::now(), s.Cred);
  if (renewalSkipped) return {};
  return refuseExpiredSession(s.Name, text::now(), s.Cred);
}

}  // namespace

util::Result<CallFlags> readCallFlags(const config::Words& args) {
  CallFlags call{extractFrameworkFlags(args), {}};
  const FlagValues flags{call.Flags};
  if (!flags.Ff.Missing.empty())
    return util::usageError("--" + flags.Ff.Missing + " requires a value");
  auto output = dispatch::readOutputOptions(flags.flag("output"), flags.flag("query"),
                                            flags.flag("paginate"));
  if (!output) return output.error();
  call.Output = std::move(*output);
  if (util::Status base = config::checkBaseURLPath(flags.trimmed("api-base-url")); !base.ok())
    return base.error().as(util::ErrorKind::Usage);
  return call;
}

util::Result<Session> resolveSession(const FrameworkFlags& ff, std::string_view defaultProfile,
                                     net::HttpClient& http, std::ostream& err) {
  auto refuse = [](const util::Error& e) { return e.as(util::ErrorKind::Usage); };
  const FlagValues flags{ff};
  auto settings = callSettingsFrom(flags.Env);
  if (!settings) return refuse(settings.error());
  auto selected = selectCredential(flags);
  if (!selected) return refuse(selected.error());
  Selected& s = *selected;
  if (util::Status ok = checkSigningKind(s); !ok) return refuse(ok.error());
  auto profile = selectProfile(flags, s, std::string(defaultProfile), err);
  if (!profile) return refuse(profile.error());

  Session session;
  session.RenewalBaseURL = profile->APIBaseURL;
  if (s.Role) {
    // Where the command's calls go.
    if (auto v = flags.trimmed("api-base-url"); !v.empty()) session.RenewalBaseURL = v;
  }
  if (util::Status fresh =
          freshSession(s, *profile, session.RenewalBaseURL, settings->DryRun, http, err);
      !fresh.ok())
    return fresh.error();
  if (!s.Store) s.Cred.Profile = profile->Name;

  credentials::Runtime& runtime = session.Runtime;
  runtime.Credential = runtimeCredential(s.Cred);
  runtime.CredentialFromEnvironment = !s.Store;
  runtime.Profile = toProfile(*profile);
  runtime.HTTP = &http;
  runtime.CallTimeout = settings->Timeout;
  runtime.Retry.MaxAttempts = settings->MaxAttempts;
  runtime.DryRun = settings->DryRun;
  session.Record = std::move(s.Cred);
  session.CredentialName = std::move(s.Name);
  session.ProfileName = profile->Name;
  session.Store = std::move(s.Store);
  session.Role = std::move(s.Role);
  return session;
}

bool sessionDue(const Session& s, const text::Instant& now) {
  if (s.Runtime.DryRun) return false;
  if (s.Role) return roleSessionDue(s.Record, now);
  return s.Store && auth::workforce::needsRenewal(s.Record, now);
}

util::Status renewSession(Session& s, net::HttpClient& http) {
  credentials::Credential cred = s.Record;
  if (s.Role) {
    auto assumed = assumeRole(*s.Role, s.RenewalBaseURL, http);
    if (!assumed) return assumed.error();
    cred = std::move(*assumed);
    cred.Profile = s.ProfileName;
  } else if (s.Store) {
    auto secrets = auth::workforce::selectRenewalSecretStore(s.Store->Path);
    if (util::Status renewed = auth::workforce::prepareRuntimeCredential(cred, s.RenewalBaseURL,
                                                                         *s.Store, http, *secrets);
        !renewed.ok()) {
      return renewed;
    }
  }
  s.Runtime.Credential = runtimeCredential(cred);
  s.Record = std::move(cred);
  return {};
}

util::Status refuseEndedSession(const Session& s, const text::Instant& now) {
  if (s.Runtime.DryRun || s.Role) return {};
  if (!s.Store) return refuseExpiredEnvironmentSession(now, s.Record);
  return refuseExpiredSession(s.CredentialName, now, s.Record);
}

ResolvedCall callWith(const Session& s, CallFlags flags) {
  const FlagValues values{std::move(flags.Flags)};
  ResolvedCall call;
  credentials::Runtime& runtime = call.Runtime;
  runtime = s.Runtime;
  if (auto v = values.trimmed("api-base-url"); !v.empty()) runtime.Profile.APIBaseURL = v;
  if (auto v = values.trimmed("context-id"); !v.empty()) runtime.Credential.SessionContextID = v;
  if (auto v = values.trimmed("region"); !v.empty()) runtime.Profile.Region = v;
  call.Record = s.Record;
  call.Output = std::move(flags.Output);
  call.Args = values.Ff.Remaining;
  return call;
}

util::Result<ResolvedCall> resolveRuntime(const config::Words& args,
                                          std::string_view defaultProfile, std::ostream& err) {
  auto flags = readCallFlags(args);
  if (!flags) return flags.error();
  auto session = resolveSession(flags->Flags, defaultProfile, net::processClient(), err);
  if (!session) return session.error();
  return callWith(*session, std::move(*flags));
}

}  // namespace vorn::app

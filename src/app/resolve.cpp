// Runtime resolution of a tier command: framework flags, the stored
// credential (or the one from the environment), the profile, workforce
// renewal, expiry refusal, overrides and how the call is made.
#include <cstdlib>
#include <optional>

#include "app/environment.h"
#include "app/registry.h"
#include "app/runtime.h"
#include "auth/workforce/renew.h"
#include "auth/workforce/runtime.h"
#include "auth/workforce/secret_store.h"
#include "config/flags.h"
#include "config/profile.h"
#include "credentials/store.h"
#include "text/text.h"
#include "util/files.h"

namespace vorn::frontend {

namespace {

ext::Profile toProfile(const Profile& p) {
  return ext::Profile{p.Name,    p.Description, p.APIBaseURL, p.AuthBaseURL,
                      p.DocsURL, p.Region,      p.Production};
}

ext::Credential toCredential(const auth::Credential& c) {
  ext::Credential e;
  e.Name = c.Name;
  e.Kind = c.Kind;
  e.Profile = c.Profile;
  e.BearerToken = c.BearerToken;
  e.SessionContextID = c.SessionContextID;
  e.AccountID = c.AccountID;
  e.PermissionSetID = c.PermissionSetID;
  e.DurationSeconds = c.DurationSeconds;
  e.Realm = c.Realm;
  e.AccessKeyID = c.AccessKeyID;
  e.SecretAccessKey = c.SecretAccessKey;
  e.SessionToken = c.SessionToken;
  e.Expiration = c.Expiration;
  e.SubjectTokenFile = c.SubjectTokenFile;
  e.Audience = c.Audience;
  e.NoConsoleAccess = c.NoConsoleAccess;
  return e;
}

}  // namespace

int Registry::resolveRuntime(const Words& args, std::ostream& err, Words& remaining,
                             ext::Runtime& runtime) const {
  auto ff = extractFrameworkFlags(args);
  if (!ff.missing.empty()) {
    err << "vorn: --" << ff.missing << " requires a value\n";
    return 2;
  }
  auto flag = [&](const char* n) {
    auto it = ff.flags.find(n);
    return it == ff.flags.end() ? std::string() : it->second;
  };
  const EnvFn env = processEnvironment();
  // A global flag left empty takes its value from the variable; errors about
  // such a value name the variable.
  auto flagOrEnv = [&](const char* name, const char* variable, std::string& source) {
    std::string v = flag(name);
    if (v.empty()) {
      v = env(variable);
      if (!v.empty()) source = std::string(variable) + ": ";
    }
    return v;
  };

  auto settings = callSettingsFrom(env);
  if (!settings) {
    err << "vorn: " << settings.error().message << "\n";
    return 2;
  }

  std::string authSource;
  const std::string authFlag = flagOrEnv("auth", "VORN_AUTH", authSource);
  // Keys from the environment sign unless a stored credential is named; the
  // credentials file is then neither read nor written.
  std::optional<auth::Credential> fromEnvironment;
  if (authFlag.empty()) {
    auto c = credentialFrom(env);
    if (!c) {
      err << "vorn: " << c.error().message << "\n";
      return 2;
    }
    fromEnvironment = std::move(*c);
  }

  std::optional<auth::Store> store;
  const std::string name = authFlag.empty() ? "default" : authFlag;
  auth::Credential cred;
  if (fromEnvironment) {
    cred = std::move(*fromEnvironment);
  } else {
    auto opened = auth::DefaultStore();
    if (!opened.ok()) {
      err << "vorn: " << opened.error().message << "\n";
      return 2;
    }
    store = std::move(*opened);
    if (auto got = store->Get(name); got.ok()) {
      cred = std::move(*got);
    } else if (got.error().is(ErrorKind::RefusedFile)) {
      // A file that someone else could have written, or that is no file of
      // credentials at all, stops the command, also for the implicit
      // "default": nothing may be sent on its say-so.
      err << "vorn: " << got.error().message << "\n";
      return 2;
    } else if (!authFlag.empty()) {
      err << "vorn: " << authSource << "credential " << text::quote(name)
          << " not found; configure AK/SK or STS credentials with `vorn configure`\n";
      return 2;
    }
  }

  if (!cred.Kind.empty() && cred.Kind != "service-user" && cred.Kind != "workforce-sts") {
    err << "vorn: credential " << text::quote(name) << " has unsupported CLI authentication kind "
        << text::quote(cred.Kind) << ".\n"
        << "      CLI commands are authenticated only with signed AWS-shaped credentials:\n"
        << "      service-user AK/SK (`vorn configure`) or workforce STS (`vorn auth workforce "
           "login`).\n";
    return 2;
  }
  if (!text::isBlank(cred.BearerToken)) {
    err << "vorn: credential " << text::quote(name)
        << " carries a bearer token; bearer tokens are never CLI command credentials.\n"
        << "      Re-create it with `vorn configure` (AK/SK) or `vorn auth workforce login` "
           "(STS).\n";
    return 2;
  }

  Profile profile;
  std::string profileSource;
  if (const std::string p = flagOrEnv("profile", "VORN_PROFILE", profileSource); !p.empty()) {
    auto r = LookupAvailableProfile(p);
    if (!r.ok()) {
      err << "vorn: " << profileSource << r.error().message << "\n";
      return 2;
    }
    profile = std::move(*r);
  } else if (!cred.Profile.empty() && store) {
    auto r = LookupStoredProfile(cred.Profile);
    if (!r.ok()) {
      err << "vorn: " << r.error().message << "\n";
      return 2;
    }
    profile = std::move(r->profile);
    if (!r->migratedFrom.empty()) {
      err << "vorn: credential " << text::quote(name) << " was configured for the retired profile "
          << text::quote(r->migratedFrom) << "; using " << text::quote(profile.Name)
          << " instead.\n"
          << "      Make it permanent: vorn configure --kind " << cred.Kind << " --profile "
          << profile.Name << " --name " << name << " …\n";
    }
  } else {
    auto r = LookupAvailableProfile(defaultProfile_);
    if (!r.ok()) {
      err << "vorn: " << r.error().message << "\n";
      return 2;
    }
    profile = std::move(*r);
  }
  if (!store) cred.Profile = profile.Name;

  net::HttpClient& http = net::processClient();
  // A dry run sends nothing, renewal included: a session due for renewal is
  // shown signed as it is stored, and not refused as expired, since the real
  // run would renew it first.
  bool renewalSkipped = false;
  if (settings->dryRun && cred.Kind == "workforce-sts") {
    if (int st = auth::workforce::refuseWorkforceInCI(err); st != 0) return st;
    if (auth::workforce::needsRenewal(cred, text::now())) {
      renewalSkipped = true;
      err << "vorn: dry run: credential " << text::quote(name)
          << " is due for renewal, which a dry run does not do;\n"
          << "      the request is shown signed with the stored session.\n";
    }
  } else if (store) {
    auto secrets =
        auth::workforce::SelectRenewalSecretStore(store->path, std::getenv("VORN_SECRET_STORE"));
    if (int st = auth::workforce::prepareRuntimeCredential(cred, profile.APIBaseURL, *store, err,
                                                           http, *secrets);
        st != 0) {
      return st;
    }
  }

  runtime.Credential = toCredential(cred);
  runtime.CredentialFromEnvironment = !store;
  if (!store) {
    if (int s = refuseExpiredEnvironmentSession(err, text::now(), runtime.Credential); s != 0) {
      return s;
    }
  } else if (!renewalSkipped) {
    if (int s = refuseExpiredSession(name, err, text::now(), runtime.Credential); s != 0) return s;
  }

  runtime.Profile = toProfile(profile);
  runtime.HTTP = &http;
  runtime.CallTimeout = settings->timeout;
  runtime.Retry.maxAttempts = settings->maxAttempts;
  runtime.DryRun = settings->dryRun;
  if (auto v = std::string(text::trimSpace(flag("api-base-url"))); !v.empty()) {
    runtime.Profile.APIBaseURL = v;
  }
  if (auto v = std::string(text::trimSpace(flag("context-id"))); !v.empty()) {
    runtime.Credential.SessionContextID = v;
  }
  if (auto v = std::string(text::trimSpace(flag("region"))); !v.empty()) {
    runtime.Profile.Region = v;
  }
  remaining = std::move(ff.remaining);
  return 0;
}

}  // namespace vorn::frontend

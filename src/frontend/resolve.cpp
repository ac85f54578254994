// Runtime resolution of a tier command: framework flags, the stored
// credential, the profile, workforce renewal, expiry refusal and overrides.
#include "auth/store.h"
#include "auth/workforce/runtime.h"
#include "auth/workforce/secret_store.h"
#include "frontend/flags.h"
#include "frontend/profile.h"
#include "frontend/registry.h"
#include "text/text.h"
#include "util/files.h"

namespace vorn::frontend {

namespace {

// Positional initialisation: the order must match the members of ext::Profile. Most are strings,
// so two swapped entries would still compile.
ext::Profile toProfile(const Profile& p) {
  return ext::Profile{p.Name, p.Description, p.APIBaseURL, p.AuthBaseURL, p.DocsURL, p.Region,
                      p.Production};
}

// Copies field by field, so a group works on its own credential. A field added to both structs
// stays at its default in the runtime until it is copied here too.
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

// Works in a fixed order: flags, credential, profile, renewal, expiry check, overrides. A nonzero
// result is the exit status for the command, and the outputs must not be used then, as runtime may
// be half filled.
int Registry::resolveRuntime(const Words& args, std::ostream& err, Words& remaining,
                             ext::Runtime& runtime) const {
  auto ff = extractFrameworkFlags(args);
  if (!ff.missing.empty()) {
    err << "vorn: --" << ff.missing << " requires a value\n";
    return 2;
  }
  // An absent flag and an empty value both give the empty string, so --region= counts as not
  // given.
  auto flag = [&](const char* n) {
    auto it = ff.flags.find(n);
    return it == ff.flags.end() ? std::string() : it->second;
  };

  auto store = auth::DefaultStore();
  if (!store.ok()) {
    err << "vorn: " << store.error().message << "\n";
    return 2;
  }

  // authFlag stays apart from name because a credential asked for by name must exist, while a
  // missing implicit "default" lets the command go on with an empty credential.
  const std::string authFlag = flag("auth");
  const std::string name = authFlag.empty() ? "default" : authFlag;
  auth::Credential cred;
  if (auto got = store->Get(name); got.ok()) {
    cred = std::move(*got);
  } else if (got.error().is(files::kRefusedFile)) {
    // A file that someone else could have written, or that is no file of
    // credentials at all, stops the command, also for the implicit
    // "default": nothing may be sent on its say-so.
    err << "vorn: " << got.error().message << "\n";
    return 2;
  } else if (!authFlag.empty()) {
    err << "vorn: credential " << text::quote(name)
        << " not found; configure AK/SK or STS credentials with `vorn configure`\n";
    return 2;
  }

  // An empty kind passes, which also covers the empty credential left when no "default" was found.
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

  // The --profile flag wins over the credential's profile, which wins over defaultProfile_. Only
  // the stored name goes through the lookup that can replace a retired profile.
  Profile profile;
  if (const std::string p = flag("profile"); !p.empty()) {
    auto r = LookupAvailableProfile(p);
    if (!r.ok()) {
      err << "vorn: " << r.error().message << "\n";
      return 2;
    }
    profile = std::move(*r);
  } else if (!cred.Profile.empty()) {
    auto r = LookupStoredProfile(cred.Profile);
    if (!r.ok()) {
      err << "vorn: " << r.error().message << "\n";
      return 2;
    }
    profile = std::move(r->profile);
    // A note, not a failure: the command continues with the replacement profile. Nothing is
    // written back to the store here.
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

  net::HttpClient& http = net::processClient();
  // Runs before the copy into runtime and before the expiry check, so that a renewed session is
  // the one judged and used. It gets the profile's own base URL, since --api-base-url is applied
  // further down and does not affect renewal.
  if (int st = auth::workforce::prepareRuntimeCredential(
          cred, profile.APIBaseURL, *store, err, http,
          auth::workforce::KeyringRenewalSecretStore());
      st != 0) {
    return st;
  }

  runtime.Credential = toCredential(cred);
  if (int s = refuseExpiredSession(name, err, text::now(), runtime.Credential); s != 0) return s;

  runtime.Profile = toProfile(profile);
  runtime.HTTP = &http;
  // Overrides come last and touch only the runtime's copies. Values are trimmed first, so a blank
  // one leaves the setting from the profile or credential in place.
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

// `vorn auth workforce login` and `vorn auth workforce renew`.
#include "auth/workforce/commands.h"

#include <chrono>
#include <optional>
#include <utility>

#include "auth/commands.h"
#include "auth/workforce/countdown.h"
#include "auth/workforce/oauth.h"
#include "auth/workforce/qr.h"
#include "config/flags.h"
#include "config/profile.h"
#include "credentials/credential.h"
#include "json/json.h"
#include "text/report.h"
#include "text/text.h"

namespace vorn::auth::workforce {

namespace {

using Words = std::vector<std::string>;

constexpr std::chrono::seconds kLoginDeadline{720};
constexpr std::chrono::seconds kRenewDeadline{60};

using frontend::trimmedOr;

// Puts the renewal secret back as it was before a login stored its own:
// the earlier secret when there was one, otherwise none.
void restoreSecret(RenewalSecretStore& secrets, const std::string& name,
                   const std::optional<std::string>& previous) {
  if (previous) {
    (void)secrets.Set(name, *previous);
  } else {
    (void)secrets.Delete(name);
  }
}

// Asks the renewal secret store whether it answers before anything is sent:
// a user must not approve a device whose refresh token cannot be kept. A
// refused setting keeps its kind (ErrorKind::Config).
Status checkSecretStore(RenewalSecretStore& secrets) {
  auto st = secrets.Check();
  if (st.ok() || st.error().is(ErrorKind::Config)) return st;
  Error e = wrap("the renewal secret cannot be kept, so no sign-in was started", st.error());
  if (st.error().is(ErrorKind::SecretStore)) {
    e.message +=
        "\n      It is kept in the desktop Secret Service (D-Bus), which does not answer here.\n"
        "      Sign in from a desktop session, or set VORN_SECRET_STORE=file to keep it in a\n"
        "      private file beside the credentials file instead (plain text at rest).";
  }
  return e;
}

// What a sign-in needs from its command line.
struct LoginRequest {
  std::string name;
  std::string profileName;
  std::string apiBase;
  std::string email;
  std::string accountID;
  std::string permissionSetID;
  int64_t duration = 0;
};

// Reads the command line; every error is a usage error.
Result<LoginRequest> readLoginRequest(const Words& args) {
  auto flags = frontend::parseFlags(args);
  if (Status s = frontend::checkFlagWords(flags); !s.ok()) return s.error();
  LoginRequest r;
  r.name = trimmedOr(flags, "name", "default");
  r.profileName = trimmedOr(flags, "profile", std::string(frontend::kDefaultProfile));
  auto profile = frontend::LookupAvailableProfile(r.profileName);
  if (!profile.ok()) return profile.error();
  auto apiBase = frontend::apiBaseURLOf(flags, *profile);
  if (!apiBase.ok()) return apiBase.error();
  r.apiBase = std::move(*apiBase);
  for (const char* required : {"email", "account-id", "permission-set-id"}) {
    if (text::isBlank(flags.get(required)))
      return Error(std::string("--") + required + " is required");
  }
  // These are stored as given (the name trimmed).
  for (const char* stored : {"name", "account-id", "permission-set-id"}) {
    const std::string value = stored == std::string_view("name") ? r.name : flags.get(stored);
    if (Status s = checkStoredValue(std::string("--") + stored, value, true); !s.ok())
      return s.error();
  }
  auto duration = parseWorkforceDuration(flags.get("duration-seconds"));
  if (!duration.ok()) return duration.error();
  r.duration = *duration;
  r.email = flags.get("email");
  r.accountID = flags.get("account-id");
  r.permissionSetID = flags.get("permission-set-id");
  return r;
}

// Shows where to approve the device. On a terminal the URL is also drawn as
// a QR code, and a status line counts the device code's time down while the
// login waits (not on a dumb terminal, which cannot rewrite a line);
// elsewhere the output is exactly the prompt. Returns the pacing to poll with
// and whether the countdown runs.
std::pair<Pacing, bool> promptApproval(const DeviceAuthorization& device, std::ostream& err,
                                       const CommandEnv& env) {
  const std::string& complete = device.VerificationURIComplete;
  if (!complete.empty()) {
    err << "Approve this workforce session: " << complete << "\n";
  } else {
    err << "Approve this workforce session at " << device.VerificationURI << " with code "
        << device.UserCode << "\n";
  }
  err.flush();
  const bool terminal = isTerminalStderr(err);
  if (terminal) {
    drawVerificationQrCode(err, complete.empty() ? device.VerificationURI : complete, env.getenv);
  }
  if (!terminal || isDumbTerminal(env.getenv)) return {env.pacing, false};
  return {countdownPacing(env.pacing, err, env.pacing.now().addSeconds(device.ExpiresIn)), true};
}

// The user's approval of this device: the realm signed in to and its tokens.
struct Approval {
  RealmDiscovery realm;
  OAuthToken token;
};

Result<Approval> approveDevice(Deadline deadline, net::HttpClient& http, const LoginRequest& r,
                               std::ostream& err, const CommandEnv& env) {
  auto realm = DiscoverWorkforceRealm(deadline, http, r.apiBase, r.email, r.accountID, "");
  if (!realm.ok()) return realm.error();
  auto device = StartDeviceAuthorization(deadline, http, realm->Issuer, realm->LoginHint);
  if (!device.ok()) return device.error();
  auto [pacing, live] = promptApproval(*device, err, env);
  auto token = PollDeviceAuthorization(deadline, http, realm->Issuer, *device, pacing);
  if (live) clearCountdown(err);
  if (!token.ok()) return token.error();
  return Approval{std::move(*realm), std::move(*token)};
}

Credential sessionRecord(const LoginRequest& r, const RealmDiscovery& realm,
                         const WorkforceSession& session) {
  Credential c;
  c.Name = r.name;
  c.Kind = CredentialKind::WorkforceSTS;
  c.Profile = r.profileName;
  c.AccountID = r.accountID;
  c.PermissionSetID = r.permissionSetID;
  c.DurationSeconds = session.DurationSeconds != 0 ? session.DurationSeconds : r.duration;
  c.Realm = realm.Realm;
  c.Issuer = realm.Issuer;
  c.AccessKeyID = session.AccessKeyID;
  c.SecretAccessKey = session.SecretKey;
  c.SessionToken = session.SessionToken;
  c.Expiration = session.Expiration;
  c.NoConsoleAccess = true;
  return c;
}

// Keeps the refresh token and saves the record; a failed save puts back the
// renewal secret of an earlier sign-in under this name. A record the store
// would refuse must not cost that secret, so it is checked first.
Status saveSignIn(const Store& store, RenewalSecretStore& secrets, const Credential& c,
                  const std::string& refreshToken) {
  if (Status valid = validateCredential(c); !valid.ok()) return valid;
  std::optional<std::string> previous;
  if (auto old = secrets.Get(c.Name); old.ok()) previous = *old;
  if (Status st = secrets.Set(c.Name, refreshToken); !st.ok()) {
    return wrap("store renewal secret", st.error());
  }
  if (Status st = store.Save(c); !st.ok()) {
    restoreSecret(secrets, c.Name, previous);
    return st;
  }
  return {};
}

}  // namespace

int runLogin(const Words& args, std::ostream& out, std::ostream& err, bool json,
             net::HttpClient& http, const Store& store, RenewalSecretStore& secrets,
             const CommandEnv& env) {
  const std::string label = "vorn auth workforce login";
  auto fail = [&](const Error& e) { return report(err, label, e, ExitStatus::Failure); };
  if (IsCIEnvironment(env.getenv)) {
    err << label
        << ": human workforce sessions are not allowed in CI; use workload identity federation\n";
    return exitCode(ExitStatus::Usage);
  }
  auto request = readLoginRequest(args);
  if (!request.ok()) return report(err, label, request.error(), ExitStatus::Usage);
  // The sign-in ends by saving into the credentials file and by keeping the
  // refresh token in the secret store; either that cannot be used must stop
  // it before the issuer is asked for anything.
  if (Status usable = store.Check(); !usable.ok()) return fail(usable.error());
  if (Status keep = checkSecretStore(secrets); !keep.ok()) {
    return report(err, label, keep.error(),
                  keep.error().is(ErrorKind::Config) ? ExitStatus::Usage : ExitStatus::Failure);
  }

  const Deadline deadline = Deadline::in(kLoginDeadline);
  auto approval = approveDevice(deadline, http, *request, err, env);
  if (!approval.ok()) return fail(approval.error());
  auto session =
      IssueWorkforceSession(deadline, http, request->apiBase, approval->token.AccessToken,
                            request->accountID, request->permissionSetID, request->duration);
  if (!session.ok()) return fail(session.error());
  Credential c = sessionRecord(*request, approval->realm, *session);
  if (Status saved = saveSignIn(store, secrets, c, approval->token.RefreshToken); !saved.ok()) {
    return fail(saved.error());
  }
  return writeCredentialSaved(out, err, label, json, store, request->name);
}

int runRenew(const Words& args, std::ostream& out, std::ostream& err, bool json,
             net::HttpClient& http, const Store& store, RenewalSecretStore& secrets,
             const CommandEnv& env) {
  const std::string label = "vorn auth workforce renew";
  if (IsCIEnvironment(env.getenv)) {
    err << label << ": workforce renewal is not allowed in CI; use workload identity federation\n";
    return exitCode(ExitStatus::Usage);
  }
  auto flags = frontend::parseFlags(args);
  if (Status s = frontend::checkFlagWords(flags); !s.ok())
    return report(err, label, s.error(), ExitStatus::Usage);
  const std::string name = trimmedOr(flags, "name", "default");
  auto current = store.Get(name);
  if (!current.ok()) return report(err, label, current.error(), ExitStatus::Usage);
  auto stored = frontend::LookupStoredProfile(current->Profile);
  if (!stored.ok()) return report(err, label, stored.error(), ExitStatus::Usage);
  if (!stored->migratedFrom.empty()) {
    err << label << ": credential " << text::quote(name)
        << " was configured for the retired profile " << text::quote(stored->migratedFrom)
        << "; using " << text::quote(stored->profile.Name) << " instead.\n";
  }
  auto apiBase = frontend::apiBaseURLOf(flags, stored->profile);
  if (!apiBase.ok()) return report(err, label, apiBase.error(), ExitStatus::Usage);
  auto renewed = RenewWorkforceCredential(Deadline::in(kRenewDeadline), http, *apiBase, store,
                                          secrets, *current, env.renewal);
  if (!renewed.ok()) return report(err, label, renewed.error(), ExitStatus::Failure);
  // The stored record carries the store's timestamps of this save.
  auto saved = store.Get(name);
  PublicCredential view = Public(saved.ok() ? *saved : *renewed);
  if (json) return json::writeDocument(out, toJSON(view)).ok() ? 0 : 1;
  writePublicCredential(out, view);
  return 0;
}

}  // namespace vorn::auth::workforce

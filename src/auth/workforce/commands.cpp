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
#include "text/text.h"

namespace vorn::auth::workforce {

namespace {

constexpr std::chrono::seconds kLoginDeadline{720};
constexpr std::chrono::seconds kRenewDeadline{60};

using config::trimmedOr;

// Puts the renewal secret back as it was before a login stored its own:
// the earlier secret when there was one, otherwise none.
void restoreSecret(RenewalSecretStore& secrets, const std::string& name,
                   const std::optional<std::string>& previous) {
  if (previous) {
    (void)secrets.set(name, *previous);
  } else {
    (void)secrets.deleteSecret(name);
  }
}

// Asks the renewal secret store whether it answers before anything is sent:
// a user must not approve a device whose refresh token cannot be kept. A
// refused setting keeps its kind (ErrorKind::Config), which refuses the
// command.
util::Status checkSecretStore(RenewalSecretStore& secrets) {
  auto st = secrets.check();
  if (st.ok() || st.error().is(util::ErrorKind::Config)) return st;
  util::Error e =
      util::wrap("the renewal secret cannot be kept, so no sign-in was started", st.error());
  if (st.error().is(util::ErrorKind::SecretStore)) {
    e.Message +=
        "\n      It is kept in the desktop Secret Service (D-Bus), which does not answer here.\n"
        "      Sign in from a desktop session, or set VORN_SECRET_STORE=file to keep it in a\n"
        "      private file beside the credentials file instead (plain text at rest).";
  }
  return e;
}

// What a sign-in needs from its command line.
struct LoginRequest {
  std::string Name;
  std::string ProfileName;
  std::string ApiBase;
  std::string Email;
  std::string AccountID;
  std::string PermissionSetID;
  int64_t Duration = 0;
};

// Reads the command line; every error is a usage error.
util::Result<LoginRequest> readLoginRequest(const config::ParsedFlags& flags) {
  if (util::Status s = config::checkFlagWords(flags); !s.ok()) return s.error();
  LoginRequest r;
  r.Name = config::trimmedOr(flags, "name", std::string(credentials::kDefaultCredentialName));
  r.ProfileName = config::trimmedOr(flags, "profile", std::string(config::kDefaultProfile));
  auto profile = config::lookupAvailableProfile(r.ProfileName);
  if (!profile.ok()) return profile.error();
  auto apiBase = config::apiBaseURLOf(flags, *profile);
  if (!apiBase.ok()) return apiBase.error();
  r.ApiBase = std::move(*apiBase);
  for (const char* required : {"email", "account-id", "permission-set-id"}) {
    if (text::isBlank(flags.get(required)))
      return util::usageError(std::string("--") + required + " is required");
  }
  // These are stored as given (the name trimmed).
  for (const char* stored : {"name", "account-id", "permission-set-id"}) {
    const std::string value = stored == std::string_view("name") ? r.Name : flags.get(stored);
    if (util::Status s = checkStoredValue(std::string("--") + stored, value, true); !s.ok())
      return s.error();
  }
  auto duration = parseWorkforceDuration(flags.get("duration-seconds"));
  if (!duration.ok()) return duration.error();
  r.Duration = *duration;
  r.Email = flags.get("email");
  r.AccountID = flags.get("account-id");
  r.PermissionSetID = flags.get("permission-set-id");
  return r;
}

// Shows where to approve the device. On a terminal the URL is also drawn as
// a QR code, and a status line counts the device code's time down while the
// login waits (not on a dumb terminal, which cannot rewrite a line);
// elsewhere the output is exactly the prompt. Returns the pacing to poll with
// and whether the countdown runs.
std::pair<Pacing, bool> promptApproval(const DeviceAuthorization& device,
                                       const CommandContext& ctx) {
  std::ostream& err = ctx.Streams.Err;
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
    drawVerificationQrCode(err, complete.empty() ? device.VerificationURI : complete, ctx.Getenv);
  }
  if (!terminal || isDumbTerminal(ctx.Getenv)) return {ctx.Pacing, false};
  return {countdownPacing(ctx.Pacing, err, ctx.Pacing.Now().addSeconds(device.ExpiresIn)), true};
}

// The user's approval of this device: the realm signed in to and its tokens.
struct Approval {
  RealmDiscovery Realm;
  OAuthToken Token;
};

util::Result<Approval> approveDevice(util::Deadline deadline, const LoginRequest& r,
                                     const CommandContext& ctx) {
  net::HttpClient& http = *ctx.Http;
  auto realm = discoverWorkforceRealm(deadline, http, r.ApiBase, r.Email, r.AccountID, "");
  if (!realm.ok()) return realm.error();
  auto device = startDeviceAuthorization(deadline, http, realm->Issuer, realm->LoginHint);
  if (!device.ok()) return device.error();
  auto [pacing, live] = promptApproval(*device, ctx);
  auto token = pollDeviceAuthorization(deadline, http, realm->Issuer, *device, pacing);
  if (live) clearCountdown(ctx.Streams.Err);
  if (!token.ok()) return token.error();
  return Approval{std::move(*realm), std::move(*token)};
}

credentials::Credential sessionRecord(const LoginRequest& r, const RealmDiscovery& realm,
                                      const WorkforceSession& session) {
  credentials::Credential c;
  c.Name = r.Name;
  c.Kind = credentials::CredentialKind::WorkforceSTS;
  c.Profile = r.ProfileName;
  c.AccountID = r.AccountID;
  c.PermissionSetID = r.PermissionSetID;
  c.DurationSeconds = session.DurationSeconds != 0 ? session.DurationSeconds : r.Duration;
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
util::Status saveSignIn(const credentials::Store& store, RenewalSecretStore& secrets,
                        const credentials::Credential& c, const std::string& refreshToken) {
  if (util::Status valid = credentials::validateCredential(c); !valid.ok()) return valid;
  std::optional<std::string> previous;
  if (auto old = secrets.get(c.Name); old.ok()) previous = *old;
  if (util::Status st = secrets.set(c.Name, refreshToken); !st.ok()) {
    return util::wrap("store renewal secret", st.error());
  }
  if (util::Status st = store.save(c); !st.ok()) {
    restoreSecret(secrets, c.Name, previous);
    return st;
  }
  return {};
}

}  // namespace

util::Status runLogin(const Words& args, const CommandContext& ctx) {
  if (isCIEnvironment(ctx.Getenv))
    return util::usageError(
        "human workforce sessions are not allowed in CI; use workload identity federation");
  auto request = readLoginRequest(ctx.readFlags(args));
  if (!request.ok()) return request.error();
  // The sign-in ends by saving into the credentials file and by keeping the
  // refresh token in the secret store; either that cannot be used must stop
  // it before the issuer is asked for anything.
  if (util::Status usable = ctx.Store->check(); !usable.ok()) return usable;
  if (util::Status keep = checkSecretStore(*ctx.Secrets); !keep.ok()) return keep;

  const util::Deadline deadline = util::Deadline::in(kLoginDeadline);
  auto approval = approveDevice(deadline, *request, ctx);
  if (!approval.ok()) return approval.error();
  auto session =
      issueWorkforceSession(deadline, *ctx.Http, request->ApiBase, approval->Token.AccessToken,
                            request->AccountID, request->PermissionSetID, request->Duration);
  if (!session.ok()) return session.error();
  credentials::Credential c = sessionRecord(*request, approval->Realm, *session);
  if (util::Status saved = saveSignIn(*ctx.Store, *ctx.Secrets, c, approval->Token.RefreshToken);
      !saved.ok()) {
    return saved;
  }
  return writeCredentialSaved(ctx, request->Name);
}

util::Status runRenew(const Words& args, const CommandContext& ctx) {
  if (isCIEnvironment(ctx.Getenv))
    return util::usageError(
        "workforce renewal is not allowed in CI; use workload identity federation");
  auto flags = ctx.readFlags(args);
  if (util::Status s = config::checkFlagWords(flags); !s.ok()) return s;
  const std::string name =
      config::trimmedOr(flags, "name", std::string(credentials::kDefaultCredentialName));
  const credentials::Store& store = *ctx.Store;
  auto current = store.get(name);
  if (!current.ok()) return current.error().as(util::ErrorKind::Usage);
  auto stored = config::lookupStoredProfile(current->Profile);
  if (!stored.ok()) return stored.error();
  if (!stored->MigratedFrom.empty()) {
    ctx.Note("credential " + text::quote(name) + " was configured for the retired profile " +
             text::quote(stored->MigratedFrom) + "; using " + text::quote(stored->Profile.Name) +
             " instead.");
  }
  auto apiBase = config::apiBaseURLOf(flags, stored->Profile);
  if (!apiBase.ok()) return apiBase.error();
  auto renewed = renewWorkforceCredential(util::Deadline::in(kRenewDeadline), *ctx.Http, *apiBase,
                                          store, *ctx.Secrets, *current, ctx.Renewal);
  // A renewal that fails is a failed command, also when the secret store it
  // needs is a refused setting.
  if (!renewed.ok()) return renewed.error().as(util::ErrorKind::Plain);
  // The stored record carries the store's timestamps of this save.
  auto saved = store.get(name);
  credentials::PublicCredential view =
      credentials::publicCredential(saved.ok() ? *saved : *renewed);
  if (ctx.Json) return json::writeDocument(ctx.Streams.Out, credentials::toJSON(view));
  writePublicCredential(ctx.Streams.Out, view);
  return {};
}

}  // namespace vorn::auth::workforce

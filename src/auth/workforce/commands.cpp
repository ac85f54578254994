// `vorn auth workforce login` and `vorn auth workforce renew`.
#include "auth/workforce/commands.h"

#include <chrono>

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

using Words = std::vector<std::string>;

constexpr std::chrono::seconds kLoginDeadline{720};
constexpr std::chrono::seconds kRenewDeadline{60};

std::string nameOr(const frontend::ParsedFlags& f, const std::string& flag,
                   const std::string& fallback) {
  std::string v(text::trimSpace(f.get(flag)));
  return v.empty() ? fallback : v;
}

// Positional arguments and valueless flags; true when the command must stop.
bool rejectUsage(const frontend::ParsedFlags& f, const std::string& label, std::ostream& err) {
  if (!f.positionals.empty()) {
    err << label << ": unexpected argument " << text::quote(f.positionals[0]) << "\n";
    return true;
  }
  return frontend::rejectValuelessFlag(f, err, label);
}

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
// a user must not approve a device whose refresh token cannot be kept.
// Returns the exit status to stop with, or 0.
int checkSecretStore(RenewalSecretStore& secrets, const std::string& label, std::ostream& err) {
  auto st = secrets.Check();
  if (st.ok()) return 0;
  if (st.error().is(ErrorKind::Config)) {
    err << label << ": " << st.error().message << "\n";
    return 2;
  }
  err << label
      << ": the renewal secret cannot be kept, so no sign-in was started: " << st.error().message
      << "\n";
  if (st.error().is(ErrorKind::SecretStore)) {
    err << "      It is kept in the desktop Secret Service (D-Bus), which does not answer here.\n"
           "      Sign in from a desktop session, or set VORN_SECRET_STORE=file to keep it in a\n"
           "      private file beside the credentials file instead (plain text at rest).\n";
  }
  return 1;
}

int login(const Words& args, std::ostream& out, std::ostream& err, bool json, net::HttpClient& http,
          const Store& store, RenewalSecretStore& secrets, const CommandEnv& env) {
  const std::string label = "vorn auth workforce login";
  if (IsCIEnvironment(env.getenv)) {
    err << label
        << ": human workforce sessions are not allowed in CI; use workload identity federation\n";
    return 2;
  }
  auto flags = frontend::parseFlags(args);
  if (rejectUsage(flags, label, err)) return 2;
  const std::string name = nameOr(flags, "name", "default");
  const std::string profileName = nameOr(flags, "profile", "prod");
  auto profile = frontend::LookupAvailableProfile(profileName);
  if (!profile.ok()) {
    err << label << ": " << profile.error().message << "\n";
    return 2;
  }
  std::string apiBase;
  if (!frontend::resolveAPIBaseURL(flags, label, err, *profile, apiBase)) return 2;
  for (const char* required : {"email", "account-id", "permission-set-id"}) {
    if (text::isBlank(flags.get(required))) {
      err << label << ": --" << required << " is required\n";
      return 2;
    }
  }
  // These are stored as given, and the file keeps JSON text, which cannot
  // hold invalid UTF-8 unaltered.
  for (const char* stored : {"name", "account-id", "permission-set-id"}) {
    if (!text::isValidUTF8(flags.get(stored))) {
      err << label << ": the value of --" << stored << " is not valid UTF-8\n";
      return 2;
    }
  }
  auto duration = parseWorkforceDuration(flags.get("duration-seconds"));
  if (!duration.ok()) {
    err << label << ": " << duration.error().message << "\n";
    return 2;
  }
  const std::string email = flags.get("email");
  const std::string accountID = flags.get("account-id");
  const std::string permissionSetID = flags.get("permission-set-id");
  // The sign-in ends by saving into the credentials file and by keeping the
  // refresh token in the secret store; either that cannot be used must stop
  // it before the issuer is asked for anything.
  if (Status usable = store.Check(); !usable.ok()) {
    err << label << ": " << usable.error().message << "\n";
    return 1;
  }
  if (int st = checkSecretStore(secrets, label, err); st != 0) return st;

  const Deadline deadline = Deadline::in(kLoginDeadline);
  auto fail = [&](const Error& e) {
    err << label << ": " << e.message << "\n";
    return 1;
  };
  auto realm = DiscoverWorkforceRealm(deadline, http, apiBase, email, accountID, "");
  if (!realm.ok()) return fail(realm.error());
  auto device = StartDeviceAuthorization(deadline, http, apiBase, realm->Issuer, realm->LoginHint);
  if (!device.ok()) return fail(device.error());
  if (!device->VerificationURIComplete.empty()) {
    err << "Approve this workforce session: " << device->VerificationURIComplete << "\n";
  } else {
    err << "Approve this workforce session at " << device->VerificationURI << " with code "
        << device->UserCode << "\n";
  }
  err.flush();
  // On a terminal the URL is also drawn as a QR code, and a status line counts
  // the device code's time down while the login waits (not on a dumb terminal,
  // which cannot rewrite a line); elsewhere the output is exactly the prompt.
  const bool terminal = isTerminalStderr(err);
  if (terminal) {
    drawVerificationQrCode(err,
                           device->VerificationURIComplete.empty()
                               ? device->VerificationURI
                               : device->VerificationURIComplete,
                           env.getenv);
  }
  const bool live = terminal && !isDumbTerminal(env.getenv);
  const Pacing pacing =
      live ? countdownPacing(env.pacing, err, env.pacing.now().addSeconds(device->ExpiresIn))
           : env.pacing;
  auto token = PollDeviceAuthorization(deadline, http, apiBase, realm->Issuer, *device, pacing);
  if (live) clearCountdown(err);
  if (!token.ok()) return fail(token.error());
  auto session = IssueWorkforceSession(deadline, http, apiBase, token->AccessToken, accountID,
                                       permissionSetID, *duration);
  if (!session.ok()) return fail(session.error());

  Credential c;
  c.Name = name;
  c.Kind = "workforce-sts";
  c.Profile = profileName;
  c.AccountID = accountID;
  c.PermissionSetID = permissionSetID;
  c.DurationSeconds = session->DurationSeconds != 0 ? session->DurationSeconds : *duration;
  c.Realm = realm->Realm;
  c.Issuer = realm->Issuer;
  c.AccessKeyID = session->AccessKeyID;
  c.SecretAccessKey = session->SecretKey;
  c.SessionToken = session->SessionToken;
  c.Expiration = session->Expiration;
  c.NoConsoleAccess = true;
  // A record the store would refuse must not cost the renewal secret of an
  // earlier sign-in under this name: check it before the secret store is
  // touched.
  if (auto valid = validateCredential(c); !valid.ok()) return fail(valid.error());

  std::optional<std::string> previous;
  if (auto old = secrets.Get(name); old.ok()) previous = *old;
  if (auto st = secrets.Set(name, token->RefreshToken); !st.ok()) {
    err << label << ": store renewal secret: " << st.error().message << "\n";
    return 1;
  }
  if (auto st = store.Save(c); !st.ok()) {
    restoreSecret(secrets, name, previous);
    return fail(st.error());
  }
  return writeCredentialSaved(out, json, store, name);
}

int renew(const Words& args, std::ostream& out, std::ostream& err, bool json, net::HttpClient& http,
          const Store& store, RenewalSecretStore& secrets, const CommandEnv& env) {
  const std::string label = "vorn auth workforce renew";
  if (IsCIEnvironment(env.getenv)) {
    err << label << ": workforce renewal is not allowed in CI; use workload identity federation\n";
    return 2;
  }
  auto flags = frontend::parseFlags(args);
  if (rejectUsage(flags, label, err)) return 2;
  const std::string name = nameOr(flags, "name", "default");
  auto current = store.Get(name);
  if (!current.ok()) {
    err << label << ": " << current.error().message << "\n";
    return 2;
  }
  auto stored = frontend::LookupStoredProfile(current->Profile);
  if (!stored.ok()) {
    err << label << ": " << stored.error().message << "\n";
    return 2;
  }
  if (!stored->migratedFrom.empty()) {
    err << label << ": credential " << text::quote(name)
        << " was configured for the retired profile " << text::quote(stored->migratedFrom)
        << "; using " << text::quote(stored->profile.Name) << " instead.\n";
  }
  std::string apiBase;
  if (!frontend::resolveAPIBaseURL(flags, label, err, stored->profile, apiBase)) return 2;
  auto renewed = RenewWorkforceCredential(Deadline::in(kRenewDeadline), http, apiBase, store,
                                          secrets, *current, env.renewal);
  if (!renewed.ok()) {
    err << label << ": " << renewed.error().message << "\n";
    return 1;
  }
  // The stored record carries the store's timestamps of this save.
  auto saved = store.Get(name);
  PublicCredential view = Public(saved.ok() ? *saved : *renewed);
  if (json) return json::writeDocument(out, toJSON(view));
  writePublicCredential(out, view);
  return 0;
}

}  // namespace

int runWorkforce(const Words& args, std::ostream& out, std::ostream& err, bool json,
                 net::HttpClient& http, const Store& store, RenewalSecretStore& secrets,
                 const CommandEnv& env) {
  if (args.empty()) {
    err << "vorn auth workforce: expected subcommand login or renew\n";
    return 2;
  }
  Words rest(args.begin() + 1, args.end());
  if (args[0] == "login") return login(rest, out, err, json, http, store, secrets, env);
  if (args[0] == "renew") return renew(rest, out, err, json, http, store, secrets, env);
  err << "vorn auth workforce: unknown subcommand " << text::quote(args[0]) << "\n";
  return 2;
}

}  // namespace vorn::auth::workforce

namespace vorn::auth {

int runAuthWorkforce(const Words& args, std::ostream& out, std::ostream& err, bool json,
                     net::HttpClient& http, const Store& store,
                     workforce::RenewalSecretStore& secrets) {
  return workforce::runWorkforce(args, out, err, json, http, store, secrets, {});
}

}  // namespace vorn::auth

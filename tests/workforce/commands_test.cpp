// `auth workforce login|renew` and `auth logout` of workforce credentials,
// run in-process against a scripted platform and an in-memory secret store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <sstream>

#include "auth/commands.h"
#include "auth/workforce/commands.h"
#include "credentials/store.h"
#include "support/run.h"
#include "support/verb.h"
#include "workforce/fakes.h"

namespace vorn::auth::workforce {
namespace {

using W = std::vector<std::string>;

using Outcome = support::VerbOutcome;

// Kept apart from the gtest fixture so that table tests can build a fresh one for each case, with
// its own directory, store, secrets and scripted platform. The lambdas made in prepare and in the
// verb runners capture this, so a Harness has to stay in place while a command runs.
struct Harness {
  // Declared ahead of store because store's initializer calls dir.file, and members are
  // initialized in declaration order.
  support::TempDir dir;
  credentials::Store store{dir.file("credentials.json"), nullptr};
  MemorySecrets secrets;
  FakePlatform platform;
  // The whole environment as the command sees it through ctx.Getenv; real process variables do not
  // come through that route.
  std::map<std::string, std::string> environment;
  // Whole seconds, one entry for each sleep the command asked for.
  std::vector<int64_t> waits;

  // Scripts the answers that a plain login and logout share. Answers to one method and URL are
  // served in the order they were added, so a test that wants a different one has to call clear
  // first, or the answer from here would come before it.
  Harness() {
    platform.http.on("POST", FakePlatform::kRealmDiscovery, 200,
                     std::string(R"({"realm":"acme","issuer":")") + FakePlatform::kIssuer +
                         R"(","login_hint":"alice"})");
    // The interval of 5 is what the login test later finds in waits.
    platform.http.on(
        "POST", FakePlatform::kDevice, 200,
        R"({"device_code":"DC","user_code":"ABCD-EFGH",)"
        R"("verification_uri":"https://issuer.example/activate","expires_in":600,"interval":5})");
    platform.http.on("POST", FakePlatform::kEndSession, 204, "");
    platform.http.on("POST", FakePlatform::kRevoke, 200, "{}");
  }

  // What the router gives the verbs, with this harness's platform, stores,
  // environment and waiting.
  void prepare(CommandContext& ctx) {
    ctx.Http = &platform.http;
    ctx.Store = &store;
    ctx.Secrets = &secrets;
    // Follows getenv: nullptr for a missing name, otherwise a pointer into the map's own string.
    // That pointer lasts until the entry is changed or erased, so tests alter environment between
    // runs, not during one.
    ctx.Getenv = [this](const char* n) -> const char* {
      auto it = environment.find(n);
      return it == environment.end() ? nullptr : it->second.c_str();
    };
    // Sleeping returns at once and ignores the deadline, while the clock stays the real one.
    // Recorded waits therefore do not bring a device code nearer to its expiry; tests of expiry
    // need a clock that moves with the sleeps.
    ctx.Pacing = Pacing{[this](std::chrono::milliseconds d, util::Deadline) -> util::Status {
                          waits.push_back(d.count() / 1000);
                          return {};
                        },
                        [] { return text::now(); }};
  }

  // Runs `auth workforce VERB ...`, VERB being the first word.
  Outcome workforce(const W& args, bool json = false) {
    // The verb becomes the third word of the command path and the rest become its arguments. An
    // empty list makes at(0) throw.
    return support::runVerb({"auth", "workforce", args.at(0)}, W(args.begin() + 1, args.end()),
                            json, [this](CommandContext& ctx) { prepare(ctx); });
  }
  Outcome logout(const W& args, bool json = false) {
    return support::runVerb({"auth", "logout"}, args, json,
                            [this](CommandContext& ctx) { prepare(ctx); });
  }
  W loginArgs(const W& extra = {}) {
    // A complete set of login flags, so a test that appends one more flag sees the effect of that
    // flag and not an error about a missing one.
    W a = {"login",        "--email",        "alice@example.com",
           "--account-id", "acct-1",         "--permission-set-id",
           "ps-1",         "--api-base-url", FakePlatform::kAPI};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  // Writes the credential record alone. A test that needs a renewable session must also put a
  // refresh token in secrets under the same name.
  void saveWorkforce(const std::string& name = "default") {
    auto c = workforceCredential(name, text::now().addSeconds(3600));
    // A failed ASSERT leaves this helper but not the calling test, which goes on with the failure
    // recorded.
    ASSERT_TRUE(store.save(c).ok());
  }
  // Nothing leaked into the file or the command's output.
  void expectNoTokens(const Outcome& o) {
    // Looks for prefixes, so a numbered token such as oauth-access-1 or refresh-2 is caught
    // whatever its number. The store file is read at the time of the call, so this belongs after
    // the command has run.
    for (const std::string& s : {support::readFile(store.Path), o.out, o.err}) {
      EXPECT_EQ(s.find("oauth-access"), std::string::npos) << s;
      EXPECT_EQ(s.find("refresh-"), std::string::npos) << s;
    }
  }
};

// gtest builds a new fixture object for each test, so scripted answers, secrets and saved
// credentials do not carry over from one test to the next.
class WorkforceCommand : public ::testing::Test, public Harness {};

// ---- login -------------------------------------------------------------------

TEST_F(WorkforceCommand, LoginRunsTheDeviceFlowAndSavesTheCredential) {
  // The name is given with spaces around it; the message, the secret's key and the stored record
  // below must all use the trimmed "work".
  auto o = workforce(loginArgs({"--name", " work "}));
  ASSERT_EQ(o.status, 0) << o.err;
  // The approval prompt goes to standard error, which leaves standard output with nothing but the
  // result.
  EXPECT_EQ(o.err,
            "Approve this workforce session at https://issuer.example/activate with code "
            "ABCD-EFGH\n");
  EXPECT_EQ(o.out, "Saved workforce-sts credential \"work\" for profile prod\n");
  // The order matters: the realm lookup yields the issuer, discovery yields its endpoints, and STS
  // comes last because it needs the access token from the token endpoint. Discovery appears twice,
  // once for starting the device authorization and once for polling.
  EXPECT_EQ(platform.http.lines(), (W{std::string("POST ") + FakePlatform::kRealmDiscovery,
                                      std::string("GET ") + FakePlatform::kDiscovery,
                                      std::string("POST ") + FakePlatform::kDevice,
                                      std::string("GET ") + FakePlatform::kDiscovery,
                                      std::string("POST ") + FakePlatform::kToken,
                                      std::string("POST ") + FakePlatform::kSTS}));
  // One wait although the first poll succeeds: the interval is waited out before the first token
  // request too.
  EXPECT_EQ(waits, (std::vector<int64_t>{5}));
  // The refresh token goes to the secret store under the credential's name, not into the
  // credentials file.
  EXPECT_EQ(secrets.peek("work"), "refresh-2");
  auto c = store.get("work");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->Kind, "workforce-sts");
  EXPECT_EQ(c->Realm, "acme");
  EXPECT_EQ(c->Issuer, FakePlatform::kIssuer);
  EXPECT_EQ(c->AccessKeyID, "ASIANEW1");
  EXPECT_EQ(c->DurationSeconds, 3600);
  // The OAuth access token serves to obtain the STS session and is not kept in the record.
  EXPECT_TRUE(c->BearerToken.empty());
  expectNoTokens(o);
}

TEST_F(WorkforceCommand, LoginShowsTheCompleteURIAlone) {
  // Without this the constructor's device answer, which has no complete URI, would be served
  // first.
  platform.http.clear("POST", FakePlatform::kDevice);
  platform.http.on("POST", FakePlatform::kDevice, 200,
                   R"({"device_code":"DC","user_code":"U","verification_uri":"https://v",)"
                   R"("verification_uri_complete":"https://v?c=U","expires_in":600})");
  auto o = workforce(loginArgs(), true);
  ASSERT_EQ(o.status, 0) << o.err;
  // The complete URI already carries the code, so the prompt drops both the plain URI and the
  // separate code.
  EXPECT_EQ(o.err, "Approve this workforce session: https://v?c=U\n");
  EXPECT_NE(o.out.find("\"kind\": \"workforce-sts\""), std::string::npos) << o.out;
  // These two values are checked against the output alone, unlike the tokens in expectNoTokens,
  // which must be absent from the store file as well.
  EXPECT_EQ(o.out.find("new-secret"), std::string::npos);
  EXPECT_EQ(o.out.find("new-session"), std::string::npos);
  expectNoTokens(o);
}

TEST_F(WorkforceCommand, LoginUsageErrorsStopBeforeAnyRequest) {
  // The cases also fix which check wins. CI is refused before the unknown flag --bogus is noticed;
  // a stray argument is reported before the missing --account-id; a bad --api-base-url is reported
  // although --email is missing too. For the duration, 43201 is the first value above the accepted
  // range.
  struct Case {
    W args;
    std::map<std::string, std::string> env;
    std::string err;
  } cases[] = {
      {{"login", "--bogus"},
       {{"CI", "TRUE"}},
       "vorn auth workforce login: human workforce sessions are not allowed in CI; use workload "
       "identity federation\n"},
      {{"login", "--email", "a", "--account-id", "b"},
       {},
       "vorn auth workforce login: --permission-set-id is required\n"},
      {{"login", "--help"}, {}, "vorn auth workforce login: --email is required\n"},
      {{"login", "extra", "--email", "a"},
       {},
       "vorn auth workforce login: unexpected argument \"extra\"\n"},
      {{"login", "--email"}, {}, "vorn auth workforce login: --email requires a value\n"},
      {loginArgs({"--duration-seconds", "43201"}),
       {},
       "vorn auth workforce login: --duration-seconds must be an integer between 1 and 43200\n"},
      {loginArgs({"--profile", "prod-cn"}),
       {},
       "vorn auth workforce login: profile \"prod-cn\" is unavailable: AWS China production is "
       "reserved but not deployed\n"},
      {{"login", "--api-base-url", "ftp://x"},
       {},
       "vorn auth workforce login: --api-base-url must be an absolute http(s) URL, got "
       "\"ftp://x\"\n"},
  };
  for (const auto& c : cases) {
    // Replaces the whole map, so the CI variable of the first case does not reach the later ones.
    environment = c.env;
    auto o = workforce(c.args);
    EXPECT_EQ(o.status, 2) << c.err;
    EXPECT_EQ(o.err, c.err);
    EXPECT_TRUE(o.out.empty());
  }
  // All cases share one platform, so a single check after the loop covers every run.
  EXPECT_TRUE(platform.http.requests().empty());
}

TEST_F(WorkforceCommand, LoginRemoteFailuresTouchNothing) {
  platform.http.clear("POST", FakePlatform::kToken);
  // The two answers are served in turn: the first poll is told to go on, the second ends the login
  // with the denial.
  platform.http.on("POST", FakePlatform::kToken, 400, R"({"error":"authorization_pending"})");
  platform.http.on("POST", FakePlatform::kToken, 400,
                   R"({"error":"access_denied","error_description":"user said no"})");
  auto o = workforce(loginArgs());
  EXPECT_EQ(o.status, 1);
  // Searched for instead of compared whole, because the approval prompt is already on standard
  // error by the time the poll fails.
  EXPECT_NE(o.err.find("vorn auth workforce login: OAuth request failed: access_denied: user "
                       "said no\n"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(secrets.peek("default"), std::nullopt);
  EXPECT_FALSE(store.get("default").ok());

  platform.http.clear("POST", FakePlatform::kToken);
  // Gives the token endpoint a successful answer again, so that this login gets past approval and
  // fails at the secret store instead.
  platform.refreshRotates();
  // Makes the write fail while the store's early check still passes, which is why the error
  // appears after the approval and not before it.
  secrets.failSet = true;
  o = workforce(loginArgs());
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("vorn auth workforce login: store renewal secret: secret store: no Secret "
                       "Service\n"),
            std::string::npos);
  // The credential must not be saved when its renewal secret could not be, or the file would hold
  // a session that cannot be renewed.
  EXPECT_FALSE(store.get("default").ok());
}

// A secret store that does not answer stops the login before anything is sent,
// naming the cause and, for the Secret Service, the way out.
TEST_F(WorkforceCommand, LoginChecksTheSecretStoreBeforeAnythingIsSent) {
  const std::string hint =
      "      It is kept in the desktop Secret Service (D-Bus), which does not answer here.\n"
      "      Sign in from a desktop session, or set VORN_SECRET_STORE=file to keep it in a\n"
      "      private file beside the credentials file instead (plain text at rest).\n";
  // The error's kind decides the outcome. A SecretStore error gets status 1 and the hint; an error
  // of no special kind, such as the unreadable JSON file, gets the same lead-in but no hint; a
  // Config error is a usage mistake, with status 2 and its message printed without the lead-in.
  struct Case {
    util::Error error;
    int status;
    std::string err;
  } cases[] = {
      {util::Error("secret store: Cannot autolaunch D-Bus without X11 $DISPLAY",
                   util::ErrorKind::SecretStore),
       1,
       "vorn auth workforce login: the renewal secret cannot be kept, so no sign-in was started: "
       "secret store: Cannot autolaunch D-Bus without X11 $DISPLAY\n" +
           hint},
      {util::Error("parse /h/renewal-secrets.json: invalid JSON: syntax error"), 1,
       "vorn auth workforce login: the renewal secret cannot be kept, so no sign-in was started: "
       "parse /h/renewal-secrets.json: invalid JSON: syntax error\n"},
      {util::Error("VORN_SECRET_STORE \"vault\" is not a secret store", util::ErrorKind::Config), 2,
       "vorn auth workforce login: VORN_SECRET_STORE \"vault\" is not a secret store\n"},
  };
  for (const auto& c : cases) {
    // Set anew for each case; the harness is shared, so the value would otherwise stay in force
    // for the next login.
    secrets.checkError = c.error;
    auto o = workforce(loginArgs());
    EXPECT_EQ(o.status, c.status) << c.err;
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
  }
  // Not even the realm lookup may have gone out, since an approval given by the user would be
  // wasted if its refresh token had nowhere to go.
  EXPECT_TRUE(platform.http.requests().empty());
  EXPECT_FALSE(store.get("default").ok());
}

// A login whose credential cannot be stored must leave an earlier sign-in's
// renewal secret as it was.
TEST_F(WorkforceCommand, FailedSaveKeepsTheEarlierRenewalSecret) {
  // The platform grants no duration and none was asked for: the record is
  // refused before the secret store is touched.
  platform.http.clear("POST", FakePlatform::kSTS);
  // Has no duration_seconds, and loginArgs asks for none, so the record would end up outside the
  // range of 1 to 43200.
  platform.http.on("POST", FakePlatform::kSTS, 200,
                   R"({"access_key_id":"ASIAX","secret_key":"s","session_token":"t",)"
                   R"("expiration":"2030-01-01T00:00:00Z"})");
  ASSERT_TRUE(secrets.set("default", "earlier-refresh").ok());
  auto o = workforce(loginArgs());
  EXPECT_EQ(o.status, 1);
  // Skips the first line, the approval prompt. With no newline at all, npos + 1 wraps to 0 and the
  // whole text is compared.
  EXPECT_EQ(o.err.substr(o.err.find('\n') + 1),
            "vorn auth workforce login: duration seconds must be between 1 and 43200 for "
            "workforce STS credentials\n");
  EXPECT_EQ(secrets.peek("default"), "earlier-refresh");

  // The file itself cannot be written: the earlier secret is put back, and
  // without an earlier one nothing is left behind.
  support::writeFile(dir.file("blocker"), "not a directory");
  // A path below a regular file cannot be created, so the save fails without any need to change
  // file permissions.
  store.Path = dir.file("blocker/credentials.json");
  // Asks for 900 seconds so that the record passes the duration check that stopped the login above
  // and the failure comes from writing the file.
  o = workforce(loginArgs({"--duration-seconds", "900"}));
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(secrets.peek("default"), "earlier-refresh");
  // Takes the earlier secret away, so the next run has nothing to put back and must remove what it
  // stored itself.
  ASSERT_TRUE(secrets.deleteSecret("default").ok());
  o = workforce(loginArgs({"--duration-seconds", "900"}));
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(secrets.peek("default"), std::nullopt);
}

// ---- renew -------------------------------------------------------------------

TEST_F(WorkforceCommand, RenewPrintsThePublicViewOfTheRenewedCredential) {
  // Renewal needs both halves: the record names the session, and the secret store holds the
  // refresh token under the same name.
  saveWorkforce();
  ASSERT_TRUE(secrets.set("default", "refresh-1").ok());
  auto o = workforce({"renew", "--api-base-url", FakePlatform::kAPI}, true);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("\"access_key_id\": \"ASIANEW1\""), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("new-secret"), std::string::npos);
  EXPECT_EQ(o.out.find("new-session"), std::string::npos);
  expectNoTokens(o);

  // Starts from what the first renewal left in the file and the secret store. The platform numbers
  // its keys, so ASIANEW2 shows that a second session was really issued.
  o = workforce({"renew", "--api-base-url", FakePlatform::kAPI});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("access_key_id: ASIANEW2\n"), std::string::npos) << o.out;
}

TEST_F(WorkforceCommand, RenewRefusalsAndFailures) {
  auto o = workforce({"renew", "--name", "x"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "vorn auth workforce renew: credential \"x\" not found\n");

  // The credential "x" is still missing, yet the message is now about CI, so that check comes
  // before the lookup.
  environment["GITHUB_ACTIONS"] = "true";
  o = workforce({"renew", "--name", "x"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "vorn auth workforce renew: workforce renewal is not allowed in CI; use workload "
            "identity federation\n");
  // Left in place, the CI refusal would hide the errors expected below.
  environment.clear();

  auto c = workforceCredential("old", text::now().addSeconds(3600));
  // A retired profile is not an error in itself: a notice is printed and renewal goes on with
  // "prod". It then fails because no renewal secret was stored for "old".
  c.Profile = "prod-intl";
  ASSERT_TRUE(store.save(c).ok());
  o = workforce({"renew", "--name", "old", "--api-base-url", FakePlatform::kAPI});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "vorn auth workforce renew: credential \"old\" was configured for the retired "
            "profile \"prod-intl\"; using \"prod\" instead.\n"
            "vorn auth workforce renew: workforce renewal session is unavailable; run `vorn auth "
            "workforce login` again\n");
  // A renewal that failed must not rewrite the record, not even to replace the retired profile
  // name.
  EXPECT_EQ(store.get("old")->Profile, "prod-intl");

  // A valid credential of another kind, complete enough for the store to accept it, so the refusal
  // comes from renew and not from saving.
  credentials::Credential svc;
  svc.Name = "svc";
  svc.Kind = "service-user";
  svc.Profile = "prod";
  svc.AccountID = "acct";
  svc.AccessKeyID = "AKIAX";
  svc.SecretAccessKey = "s";
  svc.NoConsoleAccess = true;
  ASSERT_TRUE(store.save(svc).ok());
  o = workforce({"renew", "--name", "svc"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "vorn auth workforce renew: credential is not a renewable workforce STS session\n");
}

// ---- logout ------------------------------------------------------------------

TEST_F(WorkforceCommand, LogoutEndsBothSessionsThenDeletesSecretAndCredential) {
  saveWorkforce();
  ASSERT_TRUE(secrets.set("default", "refresh-1").ok());
  auto o = logout({"--api-base-url", FakePlatform::kAPI}, true);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "{\n  \"deleted\": true,\n  \"name\": \"default\",\n  \"remote_revoked\": true\n}\n");
  EXPECT_EQ(o.err, "");
  // The refresh comes first because the STS revocation needs an access token and none is stored.
  // The issuer's session is ended last, with the refresh token that the refresh returned.
  EXPECT_EQ(platform.http.lines(), (W{std::string("GET ") + FakePlatform::kDiscovery,
                                      std::string("POST ") + FakePlatform::kToken,
                                      std::string("POST ") + FakePlatform::kRevoke,
                                      std::string("GET ") + FakePlatform::kDiscovery,
                                      std::string("POST ") + FakePlatform::kEndSession}));
  // The indexes used below follow the order just checked: 2 is the STS revocation and 4 the
  // end-session request.
  auto reqs = platform.http.requests();
  // Names the stored key, ASIAOLD, since that is the session to be revoked; logout asks for no new
  // one.
  EXPECT_EQ(reqs[2].Body, R"({"access_key_id":"ASIAOLD"})");
  EXPECT_EQ(reqs[2].Headers[0].second, "Bearer oauth-access-1");
  // Sends refresh-2, not the stored refresh-1, because the refresh at the start of the logout
  // rotated the token.
  EXPECT_EQ(reqs[4].Body, "client_id=vorn-cli&refresh_token=refresh-2");
  EXPECT_EQ(secrets.peek("default"), std::nullopt);
  EXPECT_FALSE(store.get("default").ok());
}

TEST_F(WorkforceCommand, LogoutWhoseRemotePartFailsKeepsCredentialAndSecret) {
  // Given with an offset so that the notice has to convert it: 14:00 at +02:00 is printed as
  // 12:00:00Z.
  auto expiry = text::parseRFC3339("2026-08-19T14:00:00+02:00");
  auto c = workforceCredential("default", *expiry);
  ASSERT_TRUE(store.save(c).ok());
  ASSERT_TRUE(secrets.set("default", "refresh-1").ok());
  platform.http.clear("POST", FakePlatform::kEndSession);
  platform.http.on("POST", FakePlatform::kEndSession, 500, "oops");
  // The notice follows each failed logout that was not forced, in text and in JSON mode alike, and
  // goes to standard error in both.
  const std::string live =
      "vorn auth logout: the workforce session is still LIVE server-side and the local\n"
      "  credential has been KEPT so you can retry: `vorn auth logout --name default`.\n"
      "  Use --force to discard it locally anyway (the remote session then survives\n"
      "  until its expiration, 2026-08-19T12:00:00Z, with no way to revoke it).\n";

  // The second round works on what the first one kept, so it also shows that a failed logout can
  // be tried again. "--force yes" does not count as forcing; the bare flag further down does.
  for (bool json : {false, true}) {
    auto o = logout({"--api-base-url", FakePlatform::kAPI, "--force", "yes"}, json);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err,
              "vorn auth logout: remote workforce revocation failed: workforce logout failed: "
              "HTTP 500\n" +
                  live);
    EXPECT_EQ(o.out, json ? "{\n  \"deleted\": false,\n  \"name\": \"default\",\n  "
                            "\"remote_revoked\": false,\n  \"retryable\": true\n}\n"
                          : "");
    EXPECT_TRUE(store.get("default").ok());
    // The refresh had succeeded before the end-session request failed, so the value kept is the
    // newer token and not refresh-1.
    EXPECT_TRUE(secrets.peek("default").has_value()) << "kept (rotated)";
  }

  // The remote part fails as before, but --force turns that into status 0 and deletes both local
  // halves. The output still says that nothing was revoked, and "retryable" is gone because
  // nothing is left to retry with.
  auto o = logout({"--api-base-url", FakePlatform::kAPI, "--force"}, true);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out,
            "{\n  \"deleted\": true,\n  \"name\": \"default\",\n  \"remote_revoked\": false\n}\n");
  EXPECT_FALSE(store.get("default").ok());
  EXPECT_EQ(secrets.peek("default"), std::nullopt);
}

TEST_F(WorkforceCommand, LogoutCollectsEveryRemoteFailure) {
  // A failed step does not stop the later ones that can still run, and their messages are joined
  // by newlines in the order of the steps. Without a fresh access token the STS revocation is
  // skipped, but the session is still ended with the old refresh-1. Without any renewal secret no
  // end-session request can be made at all.
  struct Case {
    std::string name;
    std::function<void(Harness&)> setup;
    std::string failure;  // after "remote workforce revocation failed: "
    bool revokeSent;
    std::string endSessionBody;  // "" when no end-session request
  } cases[] = {
      {"refresh fails",
       [](Harness& t) {
         t.platform.http.clear("POST", FakePlatform::kToken);
         t.platform.http.on("POST", FakePlatform::kToken, 400, R"({"error":"invalid_grant"})");
       },
       "refresh before logout: OAuth request failed: invalid_grant", false,
       "client_id=vorn-cli&refresh_token=refresh-1"},
      {"revoke and end-session fail",
       [](Harness& t) {
         t.platform.http.clear("POST", FakePlatform::kRevoke);
         t.platform.http.on("POST", FakePlatform::kRevoke, 403, "{\"message\":\"no\"}");
         t.platform.http.clear("POST", FakePlatform::kEndSession);
         t.platform.http.on("POST", FakePlatform::kEndSession, 502, "");
       },
       "workforce STS revocation failed: HTTP 403: {\"message\":\"no\"}\n"
       "workforce logout failed: HTTP 502",
       true, "client_id=vorn-cli&refresh_token=refresh-2"},
      {"rotated secret cannot be stored", [](Harness& t) { t.secrets.failSet = true; },
       "store rotated workforce renewal secret: secret store: no Secret Service", true,
       "client_id=vorn-cli&refresh_token=refresh-2"},
      {"no renewal secret", [](Harness& t) { ASSERT_TRUE(t.secrets.deleteSecret("default").ok()); },
       "workforce renewal session is unavailable; run `vorn auth workforce login` again", false,
       ""},
  };
  for (const auto& c : cases) {
    // A separate harness for each case, because setup changes scripted answers and failure
    // switches that would otherwise pile up.
    Harness t;
    t.saveWorkforce();
    ASSERT_TRUE(t.secrets.set("default", "refresh-1").ok());
    // Has to follow the save and the secret above: with failSet already on, storing refresh-1
    // would fail.
    c.setup(t);
    auto o = t.logout({"--api-base-url", FakePlatform::kAPI});
    EXPECT_EQ(o.status, 1) << c.name;
    // Cuts off the notice about the live session and leaves the list of failures. If the notice
    // were missing, find would give npos and the whole text would be compared.
    EXPECT_EQ(o.err.substr(0, o.err.find("\nvorn auth logout: the workforce session")),
              "vorn auth logout: remote workforce revocation failed: " + c.failure)
        << c.name;
    EXPECT_EQ(t.platform.http.count("POST", FakePlatform::kRevoke), c.revokeSent ? 1 : 0) << c.name;
    auto reqs = t.platform.http.requests();
    // Stays empty when no end-session request was sent, which is what the case without a renewal
    // secret expects.
    std::string endBody;
    for (const auto& r : reqs)
      if (r.Url == FakePlatform::kEndSession) endBody = r.Body;
    EXPECT_EQ(endBody, c.endSessionBody) << c.name;
    EXPECT_TRUE(t.store.get("default").ok()) << c.name;
  }
}

// An issuer that publishes a revocation endpoint: the refresh token is revoked
// there (RFC 7009), and that result, not the end-session answer, decides.
TEST_F(WorkforceCommand, LogoutRevokesAtThePublishedRevocationEndpoint) {
  // Once the token is revoked, a 405, 404 or HTML answer from the end-session page is ignored.
  // When revocation is refused, a 200 from that page does not rescue the logout, and a failure
  // there is added to the message. The HTML body sent with status 503 has no OAuth error code, so
  // the code is made from the status: http_503.
  struct Case {
    std::string name;
    int revocationStatus;
    std::string revocationBody;
    int endSessionStatus;
    bool rotates;
    std::string failure;  // after "remote workforce revocation failed: "; "" for success
  } cases[] = {
      {"revoked, end-session page refuses POST", 200, "", 405, true, ""},
      {"revoked, end-session answers an HTML page", 200, "", 200, true, ""},
      {"revoked by an issuer that does not rotate", 200, "", 404, false, ""},
      {"revocation refused, end-session answers 200", 400, R"({"error":"invalid_client"})", 200,
       true, "workforce refresh-token revocation failed: OAuth request failed: invalid_client"},
      {"both fail", 503, "<html>down</html>", 404, true,
       "workforce refresh-token revocation failed: OAuth request failed: http_503\n"
       "workforce logout failed: HTTP 404"},
  };
  for (const auto& c : cases) {
    Harness t;
    t.saveWorkforce();
    ASSERT_TRUE(t.secrets.set("default", "refresh-1").ok());
    t.platform.publishDiscovery(true);
    // The refresh then returns no new token, so the stored refresh-1 is the one that has to be
    // revoked.
    if (!c.rotates) t.platform.refreshKeeps();
    t.platform.http.on("POST", FakePlatform::kRevocation, c.revocationStatus, c.revocationBody);
    t.platform.http.clear("POST", FakePlatform::kEndSession);
    t.platform.http.on("POST", FakePlatform::kEndSession, c.endSessionStatus, "<html></html>");
    auto o = t.logout({"--api-base-url", FakePlatform::kAPI}, true);
    const std::string token = c.rotates ? "refresh-2" : "refresh-1";
    // Two similar names: kRevoke takes the STS key and kRevocation the refresh token. The token is
    // revoked before the end-session request.
    EXPECT_EQ(t.platform.http.lines(), (W{std::string("GET ") + FakePlatform::kDiscovery,
                                          std::string("POST ") + FakePlatform::kToken,
                                          std::string("POST ") + FakePlatform::kRevoke,
                                          std::string("GET ") + FakePlatform::kDiscovery,
                                          std::string("POST ") + FakePlatform::kRevocation,
                                          std::string("POST ") + FakePlatform::kEndSession}))
        << c.name;
    auto reqs = t.platform.http.requests();
    // Stops here if a request is missing, since the checks below index up to 5.
    ASSERT_EQ(reqs.size(), 6u) << c.name;
    EXPECT_EQ(reqs[4].Body, "client_id=vorn-cli&token=" + token + "&token_type_hint=refresh_token")
        << c.name;
    // The full header list shows that no Authorization header is sent; the client names itself
    // through client_id in the body.
    EXPECT_EQ(reqs[4].Headers, (net::Headers{{"Content-Type", "application/x-www-form-urlencoded"},
                                             {"User-Agent", "vorn-cli"}}))
        << c.name;
    EXPECT_EQ(reqs[5].Body, "client_id=vorn-cli&refresh_token=" + token) << c.name;
    if (c.failure.empty()) {
      EXPECT_EQ(o.status, 0) << c.name;
      EXPECT_EQ(o.err, "") << c.name;
      EXPECT_EQ(
          o.out,
          "{\n  \"deleted\": true,\n  \"name\": \"default\",\n  \"remote_revoked\": true\n}\n")
          << c.name;
      EXPECT_EQ(t.secrets.peek("default"), std::nullopt) << c.name;
      EXPECT_FALSE(t.store.get("default").ok()) << c.name;
    } else {
      EXPECT_EQ(o.status, 1) << c.name;
      EXPECT_EQ(o.err.substr(0, o.err.find("\nvorn auth logout: the workforce session")),
                "vorn auth logout: remote workforce revocation failed: " + c.failure)
          << c.name;
      EXPECT_EQ(o.out,
                "{\n  \"deleted\": false,\n  \"name\": \"default\",\n  \"remote_revoked\": "
                "false,\n  \"retryable\": true\n}\n")
          << c.name;
      // After a failure the newest token must be the one stored, because a retry has to present
      // it.
      EXPECT_EQ(t.secrets.peek("default"), token) << c.name;
      EXPECT_TRUE(t.store.get("default").ok()) << c.name;
    }
  }
}

TEST_F(WorkforceCommand, LogoutWhoseSecretCannotBeDeletedStillDeletesTheCredential) {
  saveWorkforce();
  ASSERT_TRUE(secrets.set("default", "refresh-1").ok());
  // The remote part succeeds and only the local secret refuses to go. The credential is deleted
  // even so, and the status of 1 reports what was left behind.
  secrets.failDelete = true;
  auto o = logout({"--api-base-url", FakePlatform::kAPI});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "vorn auth logout: delete renewal secret: secret store: delete refused\n");
  EXPECT_EQ(o.out, "Logged out credential \"default\"\n");
  EXPECT_FALSE(store.get("default").ok());

  // With no credential there is no server to contact, so the malformed URL is not even complained
  // about.
  o = logout({"--api-base-url", "not a url"});
  EXPECT_EQ(o.status, 0) << "not configured any more: nothing to revoke";
  EXPECT_EQ(o.out, "Credential \"default\" was not configured\n");

  saveWorkforce("w2");
  // Now the credential exists, so the URL is needed and its scheme is refused as a usage error,
  // before anything is deleted.
  o = logout({"--name", "w2", "--api-base-url", "ftp://x"});
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(store.get("w2").ok());
}

}  // namespace
}  // namespace vorn::auth::workforce

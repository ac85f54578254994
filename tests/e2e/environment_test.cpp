// The VORN_* variables through the built binary against the fake platform:
// defaults for --auth and --profile, a credential that never touches the
// credentials file, opt-in retries and call timeout, and dry runs.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "e2e/tier_support.h"
#include "fake/platform.h"
#include "fake/server.h"
#include "support/run.h"

namespace vorn::e2e {
namespace {

using fake::Reply;
using support::Cli;
using support::RunOptions;
using support::RunResult;
using Env = std::map<std::string, std::optional<std::string>>;

const std::vector<std::string> kLicensing = {"licensing", "requests-get", "--request", "r1"};
const std::vector<std::string> kThings = {"provisioning", "things-get", "--thing", "t1"};
const std::string kUnavailable =
    "profile \"prod-cn\" is unavailable: AWS China production is reserved but not deployed\n";
const std::string kFutureExpiry = "2099-01-01T00:00:00Z";

std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The temporary key of the fake platform as environment variables.
Env envCredential() {
  return {{"VORN_ACCESS_KEY_ID", kTempKeyID},
          {"VORN_SECRET_ACCESS_KEY", kTempSecret},
          {"VORN_SESSION_TOKEN", kSessionToken},
          {"VORN_EXPIRATION", kFutureExpiry},
          {"VORN_ACCOUNT_ID", "210987654321"}};
}

Env with(Env env, const Env& more) {
  for (const auto& [k, v] : more) env[k] = v;
  return env;
}

struct EnvE2E : ::testing::Test {
  fake::Platform platform;
  Cli cli;
  EnvE2E() {
    addKeys(platform);
    writeCredentials(cli);
  }
  RunResult run(const std::vector<std::string>& words, const Env& env = {}) {
    return cli.run(cat(words, {"--api-base-url", platform.url()}), {.env = env});
  }
  // The key id of the one request the platform saw, verified.
  std::string signer() {
    auto seen = platform.seen();
    if (seen.size() != 1) return std::to_string(seen.size()) + " requests";
    if (!seen[0].verified) return seen[0].detail;
    return seen[0].scope.accessKeyID;
  }
};

// ---- VORN_AUTH and VORN_PROFILE ---------------------------------------------

TEST_F(EnvE2E, AuthVariableNamesTheCredentialAndTheFlagWins) {
  struct Case {
    std::string name;
    std::vector<std::string> words;
    Env env;
    std::string key;
  } cases[] = {
      {"variable", kLicensing, {{"VORN_AUTH", "e2e-temp"}}, kTempKeyID},
      {"flag after the command",
       cat(kLicensing, {"--auth", "e2e"}),
       {{"VORN_AUTH", "e2e-temp"}},
       kKeyID},
      {"flag before the command",
       cat({"--auth", "e2e"}, kLicensing),
       {{"VORN_AUTH", "e2e-temp"}},
       kKeyID},
      {"empty flag counts as not given",
       cat(kLicensing, {"--auth="}),
       {{"VORN_AUTH", "e2e"}},
       kKeyID},
  };
  for (const auto& c : cases) {
    platform.clear();
    RunResult r = run(c.words, c.env);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(signer(), c.key) << c.name;
  }

  platform.clear();
  RunResult empty = run(kLicensing, {{"VORN_AUTH", ""}});  // empty: the implicit "default"
  ASSERT_EQ(platform.seen().size(), 1u);
  EXPECT_EQ(platform.seen()[0].request.header("Authorization"), "") << empty.err;

  platform.clear();
  RunResult missing = run(kLicensing, {{"VORN_AUTH", "missing"}});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "vorn: VORN_AUTH: credential \"missing\" not found; configure AK/SK or STS credentials "
            "with `vorn configure`\n");
  RunResult flagMissing = run(cat(kLicensing, {"--auth", "missing"}), {{"VORN_AUTH", "e2e"}});
  EXPECT_EQ(flagMissing.err,
            "vorn: credential \"missing\" not found; configure AK/SK or STS credentials with "
            "`vorn configure`\n");
  EXPECT_TRUE(platform.seen().empty());
}

TEST_F(EnvE2E, ProfileVariableSelectsTheProfileAndTheFlagWins) {
  RunResult refused = run(cat(kLicensing, {"--auth", "e2e"}), {{"VORN_PROFILE", "prod-cn"}});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "vorn: VORN_PROFILE: " + kUnavailable);
  EXPECT_TRUE(platform.seen().empty());

  for (const auto& words : {cat(kLicensing, {"--auth", "e2e", "--profile", "prod"}),
                            cat({"--profile", "prod", "--auth", "e2e"}, kLicensing)}) {
    platform.clear();
    RunResult r = run(words, {{"VORN_PROFILE", "prod-cn"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(signer(), kKeyID);
  }
  RunResult flag = run(cat(kLicensing, {"--profile", "prod-cn"}), {{"VORN_PROFILE", "prod"}});
  EXPECT_EQ(flag.err, "vorn: " + kUnavailable);

  // Like --profile, the variable wins over the profile a credential stored.
  support::writeFile(
      cli.credentialsPath(),
      R"({"version":1,"credentials":[{"name":"old","kind":"service-user","profile":"prod-intl",)"
      R"("created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z",)"
      R"("account_id":"1","access_key_id":")" +
          kKeyID + R"(","secret_access_key":")" + kSecret +
          R"(","expiration":"0001-01-01T00:00:00Z","no_console_access":true}]})");
  RunResult migrated = run(cat(kLicensing, {"--auth", "old"}));
  EXPECT_NE(migrated.err.find("retired profile \"prod-intl\""), std::string::npos);
  RunResult chosen = run(cat(kLicensing, {"--auth", "old"}), {{"VORN_PROFILE", "prod"}});
  EXPECT_EQ(chosen.status, 0);
  EXPECT_EQ(chosen.err, "");
}

TEST_F(EnvE2E, FoundationCommandsThatReadProfileTakeTheVariable) {
  const std::vector<std::string> keys = {"--account-id",        "1", "--access-key-id", "AKIAX",
                                         "--secret-access-key", "s"};
  struct Case {
    std::vector<std::string> words;
    std::string label;
  } cases[] = {
      {cat({"configure"}, keys), "vorn configure"},
      {cat({"auth", "service-user", "configure"}, keys), "vorn auth service-user configure"},
      {{"auth", "workforce", "login", "--email", "a@b.c", "--account-id", "1",
        "--permission-set-id", "p"},
       "vorn auth workforce login"},
      {{"sts", "exchange-token", "--subject-token", "t", "--audience", "a"},
       "vorn sts exchange-token"},
      {{"sts", "assume-role", "--token", "t", "--role-vrn", "r", "--role-session-name", "s"},
       "vorn sts assume-role"},
  };
  std::string before = support::readFile(cli.credentialsPath());
  for (const auto& c : cases) {
    RunResult r = cli.run(c.words, {.env = {{"VORN_PROFILE", "prod-cn"}}});
    EXPECT_EQ(r.status, 2) << c.label;
    EXPECT_EQ(r.err, c.label + ": VORN_PROFILE: " + kUnavailable);
    RunResult flag =
        cli.run(cat(c.words, {"--profile", "prod-cn"}), {.env = {{"VORN_PROFILE", "prod"}}});
    EXPECT_EQ(flag.status, 2) << c.label;
    EXPECT_EQ(flag.err, c.label + ": " + kUnavailable);
  }
  EXPECT_EQ(support::readFile(cli.credentialsPath()), before);
  EXPECT_TRUE(platform.seen().empty());

  RunResult saved = cli.run(cat({"configure", "--profile", "prod"}, keys),
                            {.env = {{"VORN_PROFILE", "prod-cn"}}});
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, "Saved service-user credential \"default\" for profile prod\n");

  // Commands without --profile are untouched by it.
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"profiles"}, {"auth", "status"}, {"version"}, {"configure", "help"}, {"sts"}}) {
    RunResult r = cli.run(words, {.env = {{"VORN_PROFILE", "nope"}}});
    EXPECT_EQ(r.status, 0) << words[0] << ": " << r.err;
  }
}

// ---- a credential from the environment -------------------------------------

TEST_F(EnvE2E, EnvironmentCredentialSignsWithoutTheCredentialsFile) {
  // A stored "default" that must not be used.
  support::writeFile(
      cli.credentialsPath(),
      R"({"version":1,"credentials":[{"name":"default","kind":"service-user","profile":"prod",)"
      R"("created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z",)"
      R"("account_id":"1","access_key_id":")" +
          kKeyID + R"(","secret_access_key":")" + kSecret +
          R"(","expiration":"0001-01-01T00:00:00Z","no_console_access":true}]})");
  const std::string before = support::readFile(cli.credentialsPath());

  RunResult r = run(kLicensing, envCredential());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(signer(), kTempKeyID);
  expectNoSecrets(r, platform.seen(), "environment credential");

  // The identity tier sends the account id; a trace shows no secret.
  platform.clear();
  RunResult self = run({"identity", "self", "get"}, with(envCredential(), {{"VORN_DEBUG", "1"}}));
  EXPECT_EQ(self.status, 0) << self.err;
  EXPECT_EQ(signer(), kTempKeyID);
  EXPECT_EQ(platform.seen()[0].request.header("X-Account-Id"), "210987654321");
  EXPECT_NE(self.err.find("vorn debug: > GET"), std::string::npos);
  expectNoSecrets(self, platform.seen(), "traced environment credential");

  // Without any configuration directory the credentials file cannot even be
  // located; the environment credential does not need it.
  const Env noHome = {
      {"VORN_CLI_HOME", std::nullopt}, {"HOME", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}};
  platform.clear();
  RunResult homeless = run(kThings, with(envCredential(), noHome));
  EXPECT_EQ(homeless.status, 0) << homeless.err;
  EXPECT_EQ(signer(), kTempKeyID);
  RunResult storeNeeded = run(kThings, noHome);
  EXPECT_EQ(storeNeeded.status, 2);
  EXPECT_EQ(storeNeeded.err.rfind("vorn: ", 0), 0u);

  // A stored credential named with the flag or VORN_AUTH wins.
  for (const auto& [words, env] : std::vector<std::pair<std::vector<std::string>, Env>>{
           {cat(kLicensing, {"--auth", "default"}), envCredential()},
           {kLicensing, with(envCredential(), {{"VORN_AUTH", "default"}})}}) {
    platform.clear();
    RunResult stored = run(words, env);
    EXPECT_EQ(stored.status, 0) << stored.err;
    EXPECT_EQ(signer(), kKeyID);
  }
  EXPECT_EQ(support::readFile(cli.credentialsPath()), before);
}

TEST_F(EnvE2E, EnvironmentCredentialRefusalsSendNothing) {
  struct Case {
    Env env;
    std::string err;
  } cases[] = {
      {{{"VORN_ACCESS_KEY_ID", kTempKeyID}},
       "vorn: VORN_ACCESS_KEY_ID is set, but VORN_SECRET_ACCESS_KEY is not; set both, or neither "
       "to use a stored credential\n"},
      {{{"VORN_SESSION_TOKEN", kSessionToken}},
       "vorn: VORN_SESSION_TOKEN is set, but VORN_ACCESS_KEY_ID and VORN_SECRET_ACCESS_KEY are "
       "not; set them too, or unset VORN_SESSION_TOKEN to use a stored credential\n"},
      {with(envCredential(), {{"VORN_SESSION_TOKEN", std::nullopt}}),
       "vorn: credential from the environment: session token is required for a temporary ASIA "
       "credential\n"},
      {with(envCredential(), {{"VORN_EXPIRATION", "2020-01-01T00:00:00Z"}}), ""},  // expired
  };
  for (const auto& c : cases) {
    RunResult r = run(kLicensing, c.env);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    } else {
      EXPECT_EQ(r.err.rfind("vorn: the credential from VORN_ACCESS_KEY_ID expired at "
                            "2020-01-01T00:00:00Z (",
                            0),
                0u)
          << r.err;
      EXPECT_NE(r.err.find(" ago); its session token is no longer valid.\n"
                           "      Mint a fresh session (for example with `vorn sts "
                           "assume-role`) and export it\n      again with its VORN_EXPIRATION.\n"),
                std::string::npos)
          << r.err;
    }
    expectNoSecrets(r, {}, c.err);
  }
  EXPECT_TRUE(platform.seen().empty());

  // A failed call with a session of unknown expiry gets the hint, in the
  // variables' terms.
  RunResult hint = run(kLicensing, with(envCredential(), {{"VORN_EXPIRATION", std::nullopt},
                                                          {"VORN_SECRET_ACCESS_KEY", "wrong"}}));
  EXPECT_EQ(hint.status, 1);
  EXPECT_NE(hint.err.find("\nvorn: note — the credential from VORN_ACCESS_KEY_ID carries a session "
                          "token with no\n      recorded expiry."),
            std::string::npos)
      << hint.err;
}

// The CI recipe: the JSON of `sts assume-role` maps key by key onto the
// variables, and the next command signs with the minted session.
TEST_F(EnvE2E, AssumeRoleOutputBecomesTheEnvironmentCredential) {
  RunResult token =
      run({"sts", "exchange-token", "--subject-token", "eyJ.ci.jwt", "--audience", "workload-sts"});
  ASSERT_EQ(token.status, 0) << token.err;
  std::string workload = token.out.substr(0, token.out.find('\n'));
  RunResult role =
      run({"sts", "assume-role", "--token", workload, "--role-vrn",
           "vrn:123456789012:iam:role/deployer", "--role-session-name", "ci", "--json"});
  ASSERT_EQ(role.status, 0) << role.err;
  auto creds = boost::json::parse(role.out).as_object();
  auto field = [&](const char* k) { return std::string(creds.at(k).as_string()); };
  Env env = {{"VORN_ACCESS_KEY_ID", field("access_key_id")},
             {"VORN_SECRET_ACCESS_KEY", field("secret_access_key")},
             {"VORN_SESSION_TOKEN", field("session_token")},
             {"VORN_EXPIRATION", field("expiration")},
             {"VORN_ACCOUNT_ID", field("account_id")}};
  platform.clear();
  RunResult call = run(kThings, env);
  EXPECT_EQ(call.status, 0) << call.err;
  EXPECT_EQ(signer(), field("access_key_id"));
  EXPECT_EQ(call.out.find(field("secret_access_key")), std::string::npos);
  EXPECT_EQ(call.err.find(field("session_token")), std::string::npos);
}

// ---- retries and the call timeout -------------------------------------------

struct Failing {
  std::atomic<int> left;
  Reply reply;
  Failing(int n, Reply r) : left(n), reply(std::move(r)) {}
};

Reply unavailable(std::string retryAfter = "0") {
  Reply r = Reply::json(503, R"({"error":"busy"})");
  if (!retryAfter.empty()) r.headers.emplace_back("Retry-After", retryAfter);
  return r;
}

TEST_F(EnvE2E, RetriesRepeatOnlyWhatMayArriveTwice) {
  auto failFirst = [&](int n, Reply r) {
    auto state = std::make_shared<Failing>(n, std::move(r));
    platform.setScript([state](const fake::Recorded&) -> std::optional<Reply> {
      if (state->left.fetch_sub(1) > 0) return state->reply;
      return std::nullopt;
    });
  };
  const std::vector<std::string> create = {"licensing", "requests-create", "--body", "{}"};
  const std::vector<std::string> uncheckedPost = {
      "identity", "inline-policy", "create", "--account", "a1", "--body", "{}"};
  struct Case {
    std::string name;
    std::vector<std::string> words;
    Reply first;
    int failures;
    std::string attempts;
    size_t sent;
    int status;
  } cases[] = {
      {"GET, plain signature", cat(kLicensing, {"--auth", "e2e"}), unavailable(), 2, "3", 3, 0},
      {"GET, nonce signature", cat(kThings, {"--auth", "e2e"}), unavailable(""), 1, "3", 2, 0},
      {"429 and 502 too", cat(kThings, {"--auth", "e2e"}), Reply::json(429, "{}"), 1, "2", 2, 0},
      {"no answer at all", cat(kLicensing, {"--auth", "e2e"}),
       [] {
         Reply r;
         r.mode = Reply::Mode::NoAnswer;
         return r;
       }(),
       1, "2", 2, 0},
      {"attempts run out", cat(kLicensing, {"--auth", "e2e"}), unavailable(), 5, "3", 3, 1},
      {"one attempt by default", cat(kLicensing, {"--auth", "e2e"}), unavailable(), 1, "", 1, 1},
      {"500 is not repeated", cat(kLicensing, {"--auth", "e2e"}), Reply::json(500, "{}"), 1, "3", 1,
       1},
      {"POST with an idempotency key", cat(create, {"--auth", "e2e"}), unavailable(), 2, "3", 3, 0},
      {"POST without one", cat(uncheckedPost, {"--auth", "e2e"}), unavailable(), 1, "3", 1, 1},
  };
  for (const auto& c : cases) {
    platform.clear();
    failFirst(c.failures, c.first);
    RunResult r = run(c.words, {{"VORN_MAX_ATTEMPTS", c.attempts}});
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    auto seen = platform.seen();
    ASSERT_EQ(seen.size(), c.sent) << c.name;
    std::set<std::string> dates, nonces, keys;
    for (const auto& s : seen) {
      EXPECT_TRUE(s.verified) << c.name << ": " << s.detail;
      nonces.insert(s.request.header("X-VORN-Nonce"));
      keys.insert(s.request.header("Idempotency-Key"));
    }
    if (c.words[0] == "provisioning") {
      EXPECT_EQ(nonces.size(), c.sent) << "fresh nonce each time";
    }
    EXPECT_EQ(keys.size(), 1u) << c.name << ": the same key every time";
    if (c.name == "POST with an idempotency key") {
      EXPECT_EQ(keys.begin()->rfind("vorn-cli-", 0), 0u);
    }
    if (c.status == 1 && c.first.status == 503) {
      EXPECT_EQ(r.err.rfind("vorn ", 0), 0u);
      EXPECT_NE(r.err.find("HTTP 503"), std::string::npos) << r.err;
    }
  }
}

TEST_F(EnvE2E, TimeoutVariableBoundsTheWholeCall) {
  platform.setScript([](const fake::Recorded&) -> std::optional<Reply> {
    Reply r;
    r.mode = Reply::Mode::Hang;
    return r;
  });
  // Well under the default 30 seconds: the variable's deadline ended it.
  RunResult r =
      cli.run(cat(kLicensing, {"--auth", "e2e", "--api-base-url", platform.url()}),
              {.env = {{"VORN_TIMEOUT", "0.5"}, {"VORN_MAX_ATTEMPTS", "3"}}, .timeoutSeconds = 20});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("read response: deadline exceeded"), std::string::npos) << r.err;
  EXPECT_EQ(platform.seen().size(), 1u);
}

TEST_F(EnvE2E, InvalidCallSettingsAreRefusedBeforeAnythingIsSent) {
  struct Case {
    std::string name, value, err;
  } cases[] = {
      {"VORN_TIMEOUT", "30s",
       "vorn: VORN_TIMEOUT must be a number of seconds above 0 and at most 86400 (such as 30 or "
       "2.5), got \"30s\"\n"},
      {"VORN_MAX_ATTEMPTS", "0",
       "vorn: VORN_MAX_ATTEMPTS must be a whole number from 1 to 10, got "
       "\"0\"\n"},
      {"VORN_DRY_RUN", "true",
       "vorn: VORN_DRY_RUN must be 1 (show requests instead of sending them) or 0, got "
       "\"true\"\n"},
  };
  for (const auto& c : cases) {
    RunResult r = run(cat(kLicensing, {"--auth", "e2e"}), {{c.name, c.value}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(platform.seen().empty());
}

// ---- dry runs --------------------------------------------------------------

TEST_F(EnvE2E, DryRunShowsTheSignedRequestAndSendsNothing) {
  const std::string emptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  RunResult get = run(cat(kLicensing, {"--auth", "e2e"}), {{"VORN_DRY_RUN", "1"}});
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(get.err, "");
  EXPECT_EQ(stable(get.out), "GET " + platform.url() +
                                 "/software-licensing/v1/requests/r1\n"
                                 "Accept: application/json\n"
                                 "User-Agent: vorn-emporo-cli\n"
                                 "X-Vorn-Date: DATE\n"
                                 "X-Vorn-Content-Sha256: " +
                                 emptyHash +
                                 "\n"
                                 "Authorization: [redacted]\n");

  RunResult post = run({"provisioning", "access-requests-approve", "--id", "a 1", "--body",
                        R"({"note":"ok","client_secret":"sekrit-body"})", "--auth", "e2e-temp"},
                       {{"VORN_DRY_RUN", "1"}});
  EXPECT_EQ(post.status, 0) << post.err;
  EXPECT_EQ(post.err, "");
  std::string out = stable(post.out);
  EXPECT_EQ(out.rfind("POST " + platform.url() +
                          "/provisioning/v1/access-requests/a%201/approve\n"
                          "Accept: application/json\n"
                          "User-Agent: vorn-vellumark-cli\n"
                          "Content-Type: application/json\n"
                          "Idempotency-Key: vorn-cli-KEY\n",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("X-Vorn-Nonce: NONCE\n"), std::string::npos) << out;
  EXPECT_NE(out.find("X-Vorn-Security-Token: [redacted]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Authorization: [redacted]\n\n"
                     R"({"note":"ok","client_secret":"[redacted]"})"
                     "\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("sekrit-body"), std::string::npos);
  expectNoSecrets(post, {}, "dry run");

  RunResult envCred = run(kThings, with(envCredential(), {{"VORN_DRY_RUN", "1"}}));
  EXPECT_EQ(envCred.status, 0) << envCred.err;
  EXPECT_NE(envCred.out.find("Authorization: [redacted]\n"), std::string::npos);
  expectNoSecrets(envCred, {}, "dry run with the environment credential");

  // A refusal of the client itself still fails as the real run would.
  RunResult refused = run({"identity", "self", "get"}, {{"VORN_DRY_RUN", "1"}});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("no signed credential configured"), std::string::npos);
  EXPECT_TRUE(platform.seen().empty());
}

TEST_F(EnvE2E, DryRunDoesNotRenewAWorkforceSession) {
  support::writeFile(
      cli.credentialsPath(),
      R"({"version":1,"credentials":[{"name":"wf","kind":"workforce-sts","profile":"prod",)"
      R"("created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z",)"
      R"("account_id":"1","permission_set_id":"ps","duration_seconds":3600,"realm":"acme",)"
      R"("issuer":"http://127.0.0.1:1/realms/acme","access_key_id":")" +
          kTempKeyID + R"(","secret_access_key":")" + kTempSecret + R"(","session_token":")" +
          kSessionToken + R"(","expiration":"2020-01-01T00:00:00Z","no_console_access":true}]})");
  const std::string before = support::readFile(cli.credentialsPath());
  RunResult r = run(cat(kThings, {"--auth", "wf"}), {{"VORN_DRY_RUN", "1"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "vorn: dry run: credential \"wf\" is due for renewal, which a dry run does not do;\n"
            "      the request is shown signed with the stored session.\n");
  EXPECT_NE(r.out.find("X-Vorn-Security-Token: [redacted]\n"), std::string::npos) << r.out;
  EXPECT_TRUE(platform.seen().empty());
  EXPECT_EQ(support::readFile(cli.credentialsPath()), before);

  RunResult ci = run(cat(kThings, {"--auth", "wf"}), {{"VORN_DRY_RUN", "1"}, {"CI", "true"}});
  EXPECT_EQ(ci.status, 2);
  EXPECT_EQ(ci.err,
            "vorn: workforce renewal credentials are not accepted in CI; use workload identity "
            "federation\n");
}

TEST_F(EnvE2E, DryRunRefusesFoundationCommandsThatWouldAct) {
  const std::string tail =
      ": not run: VORN_DRY_RUN=1 previews tier commands only, and this command would send or "
      "store something; unset VORN_DRY_RUN to run it\n";
  struct Case {
    std::vector<std::string> words;
    std::string label;
  } cases[] = {
      {{"configure", "--account-id", "1", "--access-key-id", "AKIAX", "--secret-access-key", "s"},
       "vorn configure"},
      {{"auth", "service-user", "configure"}, "vorn auth service-user"},
      {{"auth", "workforce", "renew"}, "vorn auth workforce"},
      {{"auth", "logout", "--name", "e2e"}, "vorn auth logout"},
      {{"sts", "exchange-token", "--subject-token", "t", "--audience", "a"}, "vorn sts"},
  };
  const std::string before = support::readFile(cli.credentialsPath());
  for (const auto& c : cases) {
    RunResult r = run(c.words, {{"VORN_DRY_RUN", "1"}});
    EXPECT_EQ(r.status, 2) << c.label;
    EXPECT_EQ(r.err, c.label + tail);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(support::readFile(cli.credentialsPath()), before);
  EXPECT_TRUE(platform.seen().empty());

  for (const auto& words : std::vector<std::vector<std::string>>{
           {"auth", "status"}, {"auth", "modes"}, {"profiles"}, {"configure", "help"}, {"sts"}}) {
    RunResult r = cli.run(words, {.env = {{"VORN_DRY_RUN", "1"}}});
    EXPECT_EQ(r.status, 0) << words[0] << ": " << r.err;
  }
}

}  // namespace
}  // namespace vorn::e2e

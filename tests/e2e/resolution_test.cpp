// Runtime resolution of tier commands through the built binary: which
// credential and profile a command gets, and every refusal, with nothing sent.
#include <gtest/gtest.h>

#include "fake/server.h"
#include "support/run.h"

namespace vorn::e2e {
namespace {

std::string record(const std::string& fields) {
  return "{\"name\":\"c\",\"profile\":\"prod\",\"created_at\":\"2026-01-01T00:00:00Z\","
         "\"updated_at\":\"2026-01-01T00:00:00Z\",\"account_id\":\"acct-1\","
         "\"access_key_id\":\"AKIDRESOLVE\",\"secret_access_key\":\"resolve-secret-marker\","
         "\"no_console_access\":true," +
         fields + "}";
}

void store(const support::Cli& cli, const std::string& rec) {
  support::writeFile(cli.credentialsPath(), "{\"version\":1,\"credentials\":[" + rec + "]}\n");
}

struct Resolution : ::testing::Test {
  fake::Server server;
  support::Cli cli;
  std::vector<std::string> call(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--api-base-url", server.url(), "licensing", "requests-get",
                                     "--request", "r1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
};

TEST_F(Resolution, RefusalsSendNothing) {
  struct Case {
    std::string fields;
    std::vector<std::string> extra;
    std::map<std::string, std::optional<std::string>> env;
    std::string err;
  } cases[] = {
      {"\"kind\":\"service-user\"",
       {"--auth", "missing"},
       {},
       "vorn: credential \"missing\" not found; configure AK/SK or STS credentials with `vorn "
       "configure`\n"},
      {"\"kind\":\"human-interactive\"",
       {"--auth", "c"},
       {},
       "vorn: credential \"c\" has unsupported CLI authentication kind \"human-interactive\".\n"
       "      CLI commands are authenticated only with signed AWS-shaped credentials:\n"
       "      service-user AK/SK (`vorn configure`) or workforce STS (`vorn auth workforce "
       "login`).\n"},
      {"\"kind\":\"service-user\",\"bearer_token\":\"bearer-marker\"",
       {"--auth", "c"},
       {},
       "vorn: credential \"c\" carries a bearer token; bearer tokens are never CLI command "
       "credentials.\n"
       "      Re-create it with `vorn configure` (AK/SK) or `vorn auth workforce login` (STS).\n"},
      {"\"kind\":\"service-user\"",
       {"--auth", "c", "--profile", "prod-cn"},
       {},
       "vorn: profile \"prod-cn\" is unavailable: AWS China production is reserved but not "
       "deployed\n"},
      {"\"kind\":\"service-user\",\"profile\":\"dev\"",
       {"--auth", "c"},
       {},
       ""},  // retired stored profile: message checked by prefix below
      {"\"kind\":\"service-user\",\"access_key_id\":\"ASIAEXPIRED\",\"session_token\":\"tok\","
       "\"expiration\":\"2020-01-01T02:00:00+02:00\"",
       {"--auth", "c"},
       {},
       ""},  // expired: checked by prefix below
      {"\"kind\":\"workforce-sts\",\"access_key_id\":\"ASIAWF\",\"session_token\":\"tok\","
       "\"expiration\":\"2099-01-01T00:00:00Z\"",
       {"--auth", "c"},
       {{"CI", "true"}},
       "vorn: workforce renewal credentials are not accepted in CI; use workload identity "
       "federation\n"},
  };
  for (const auto& c : cases) {
    store(cli, record(c.fields));
    auto r = cli.run(call(c.extra), {.env = c.env});
    EXPECT_EQ(r.status, 2) << c.fields;
    EXPECT_EQ(r.out, "");
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    } else {
      EXPECT_TRUE(r.err.rfind("vorn: ", 0) == 0) << r.err;
    }
    EXPECT_EQ(r.err.find("resolve-secret-marker"), std::string::npos);
  }
  EXPECT_TRUE(server.requests().empty());
}

// A tier command takes its base URL as typed, but one with a query or a
// fragment would send every operation to the base path: refused, also in a
// dry run, before anything is read or sent.
TEST_F(Resolution, ABaseURLWithAQueryOrFragmentIsRefused) {
  store(cli, record("\"kind\":\"service-user\""));
  struct Case {
    std::string base, err;
  } cases[] = {
      {server.url() + "/p?a=b", "vorn: --api-base-url must not carry a query (\"?a=b\"), got \"" +
                                    server.url() + "/p?a=b\"\n"},
      {server.url() + "/#x", "vorn: --api-base-url must not carry a fragment (\"#x\"), got \"" +
                                 server.url() + "/#x\"\n"},
      {" h?x ", "vorn: --api-base-url must not carry a query (\"?x\"), got \"h?x\"\n"},
  };
  for (const auto& c : cases) {
    for (bool dryRun : {false, true}) {
      SCOPED_TRACE(c.base + (dryRun ? " (dry run)" : ""));
      std::vector<std::string> args = {
          "provisioning", "registrars-delete", "--id", "r1", "--auth", "c", "--api-base-url",
          c.base};
      auto r = cli.run(args, {.env = {{"VORN_DRY_RUN", dryRun ? "1" : "0"}}});
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err);
    }
  }
  // A foundation command refuses it with its own label.
  auto r = cli.run({"sts", "exchange-token", "--subject-token", "subject-jwt-0001", "--audience",
                    "aud", "--api-base-url", server.url() + "/?a=b"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "vorn sts exchange-token: --api-base-url must not carry a query (\"?a=b\"), got \"" +
                server.url() + "/?a=b\"\n");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Resolution, ExpiredSessionMessage) {
  store(cli, record("\"kind\":\"service-user\",\"access_key_id\":\"ASIAEXPIRED\","
                    "\"session_token\":\"tok\",\"expiration\":\"2020-01-01T02:00:00+02:00\""));
  auto r = cli.run(call({"--auth", "c"}));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("vorn: credential \"c\" expired at 2020-01-01T00:00:00Z (", 0), 0u)
      << r.err;
  EXPECT_NE(r.err.find(" ago); its session token is no longer valid.\n      Re-run `vorn auth "
                       "workforce login`, or re-paste a fresh session with\n"),
            std::string::npos);
}

TEST_F(Resolution, StoredProfileAliasIsMigratedWithANotice) {
  store(cli, record("\"kind\":\"service-user\",\"profile\":\"prod-intl\""));
  auto r = cli.run(call({"--auth", "c"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "vorn: credential \"c\" was configured for the retired profile \"prod-intl\"; using "
            "\"prod\" instead.\n"
            "      Make it permanent: vorn configure --kind service-user --profile prod --name c "
            "…\n");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].header("Authorization").find("AKIDRESOLVE/"),
            std::string::npos);
  EXPECT_NE(server.requests()[0].header("Authorization").find("/ap-northeast-1/"),
            std::string::npos);
}

TEST_F(Resolution, OverridesAndImplicitDefault) {
  // No credentials file and no --auth: the request goes out unsigned to the
  // marketplace and the platform's refusal is reported.
  server.setHandler([](const fake::Recorded&) { return fake::Reply::json(401, "{}"); });
  auto none = cli.run(call());
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "vorn licensing requests-get: emporo request failed: HTTP 401: {}\n");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "");

  // --region after the verb overrides the profile's region and never reaches the dispatcher.
  server.setHandler([](const fake::Recorded&) { return fake::Reply::json(200, "{}"); });
  server.clearRequests();
  store(cli, record("\"kind\":\"service-user\""));
  auto r = cli.run(call({"--region", "eu-west-9", "--auth=c"}));
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].header("Authorization").find("/eu-west-9/"), std::string::npos);
}

TEST_F(Resolution, SessionHintFollowsOnlyAFailedCommand) {
  store(cli, record("\"kind\":\"service-user\",\"access_key_id\":\"ASIAPASTED\","
                    "\"session_token\":\"session-marker\""));
  server.setHandler([](const fake::Recorded&) { return fake::Reply::json(403, "denied"); });
  auto r = cli.run(call({"--auth", "c"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vorn licensing requests-get: emporo request failed: HTTP 403: denied\n"
            "vorn: note — credential \"c\" carries a session token with no recorded expiry.\n"
            "      If this failed with 401/403, the session has most likely expired. Re-run\n"
            "      `vorn auth workforce login`, or re-paste with `--session-token … "
            "--expiration <RFC3339>`\n"
            "      so `vorn auth status` can tell you next time.\n");
  server.setHandler([](const fake::Recorded&) { return fake::Reply::json(200, "{}"); });
  auto ok = cli.run(call({"--auth", "c"}));
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.err, "");
}

}  // namespace
}  // namespace vorn::e2e

// `vorn-admin api METHOD PATH`, end to end against the fake platform: the
// tier follows from the path, the call is signed and shaped like a tier
// command's, and everything the command refuses is refused before anything
// is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/tier_support.h"
#include "fake/platform.h"
#include "support/run.h"

namespace vorn::e2e {
namespace {

using support::Cli;
using support::RunResult;
using Args = std::vector<std::string>;

// googletest builds this fixture anew for each test, so requests recorded in one test never show
// up in the seen() of another. SetUp gives the fake platform its keys and the command its
// credentials before a test makes its first run.
class Api : public ::testing::Test {
 protected:
  void SetUp() override {
    addKeys(platform_);
    writeCredentials(cli_);
  }
  // Puts "api" in front and the words that aim the command at the fake platform behind, so a test
  // gives only METHOD, PATH and flags. A case with too few words, such as just "GET", still gets
  // those trailing words, which must not be taken for the PATH.
  RunResult run(Args args, const support::RunOptions& opts = {}) {
    Args full = {"api"};
    full.insert(full.end(), args.begin(), args.end());
    for (auto& w : target(platform_)) full.push_back(w);
    return cli_.run(full, opts);
  }

  fake::Platform platform_;
  Cli cli_;
};

TEST_F(Api, TheTierFollowsFromThePath) {
  // The query stands apart from the path because the fake records them apart:
  // "/provisioning/v1/things?limit=5&state=on" must arrive as the path up to "things" and the
  // query "limit=5&state=on". An empty query means that none was sent.
  struct Case {
    Args args;
    fake::Variant variant;
    std::string userAgent, path, query;
  } cases[] = {
      {{"GET", "/provisioning/v1/things?limit=5&state=on"},
       fake::Variant::Nonce,
       "vorn-vellumark-cli",
       "/provisioning/v1/things",
       "limit=5&state=on"},
      {{"get", "/software-licensing/v1/requests/r1"},
       fake::Variant::Plain,
       "vorn-emporo-cli",
       "/software-licensing/v1/requests/r1",
       ""},
      {{"GET", "/identity/v1/self"}, fake::Variant::Identity, "vorn-cli", "/identity/v1/self", ""},
      // A path no table knows, with the tier named.
      {{"GET", "/brand-new/v1/things", "--tier", "vellumark"},
       fake::Variant::Nonce,
       "vorn-vellumark-cli",
       "/brand-new/v1/things",
       ""},
  };
  for (const auto& c : cases) {
    // Forgets the requests of the case before. Without it the count of one below would fail from
    // the second case on.
    platform_.clear();
    auto r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.path << ": " << r.err;
    auto seen = platform_.seen();
    ASSERT_EQ(seen.size(), 1u) << c.path;
    EXPECT_TRUE(seen[0].verified) << c.path << ": " << seen[0].detail;
    EXPECT_EQ(seen[0].variant, c.variant) << c.path;
    // This holds for the case that types "get" too: the method has to be sent in upper case.
    EXPECT_EQ(seen[0].request.method, "GET");
    EXPECT_EQ(seen[0].request.path(), c.path);
    EXPECT_EQ(seen[0].request.query(), c.query);
    EXPECT_EQ(seen[0].request.header("User-Agent"), c.userAgent);
    expectNoSecrets(r, seen, c.path);
  }
}

TEST_F(Api, BodyFromFieldsOrFlagsAndExtraHeaders) {
  // With "=" the value is a string, with ":=" it is JSON, so count arrives as the number 3 and
  // tags as an array. The header is given with blanks around its value, which must be gone when it
  // arrives.
  auto fields = run({"POST", "/software-licensing/v1/requests", "--field", "name=a b", "--field",
                     "count:=3", "--field", "tags:=[\"x\"]", "--header", "x-trace-id:  t-1 "});
  ASSERT_EQ(fields.status, 0) << fields.err;
  auto seen = platform_.seen();
  ASSERT_EQ(seen.size(), 1u);
  // The keys come out sorted, not in the order of the flags: name was given first, yet count
  // leads.
  EXPECT_EQ(seen[0].request.body, R"({"count":3,"name":"a b","tags":["x"]})");
  EXPECT_EQ(seen[0].request.header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].request.header("X-Trace-Id"), "t-1");
  EXPECT_TRUE(seen[0].verified) << seen[0].detail;

  platform_.clear();
  support::RunOptions stdinBody;
  stdinBody.stdinData = "{\"raw\": true}\n";
  // A body from standard input is sent byte for byte. The blank after the colon and the final
  // newline must survive, which they would not if the body were parsed and written again as the
  // fields are.
  auto fromStdin = run({"PUT", "/provisioning/v1/things/t1", "--body-file", "-"}, stdinBody);
  ASSERT_EQ(fromStdin.status, 0) << fromStdin.err;
  ASSERT_EQ(platform_.seen().size(), 1u);
  EXPECT_EQ(platform_.seen()[0].request.body, "{\"raw\": true}\n");
}

TEST_F(Api, RefusalsComeBeforeAnythingIsSent) {
  const std::string tiers = "pelmo|vellumark|emporo";
  // Each err is the first line the command prints, without its newline. For "a[" the syntax error
  // is at column 3, one past the two characters given, since the expression ends where more was
  // expected.
  struct Case {
    Args args;
    std::string err;
  } cases[] = {
      {{"GET"}, "vorn api: expected METHOD and PATH, as in `vorn api GET /provisioning/v1/things`"},
      {{"FETCH", "/identity/v1/self"},
       "vorn api: METHOD must be GET, HEAD, POST, PUT, PATCH, DELETE or OPTIONS, got \"FETCH\""},
      {{"GET", "identity/v1/self"}, "vorn api: PATH \"identity/v1/self\" must begin with \"/\""},
      {{"GET", "/identity/v1/../self"},
       "vorn api: PATH \"/identity/v1/../self\" must not hold a dot segment"},
      {{"GET", "/identity/v1/self#x"},
       "vorn api: PATH \"/identity/v1/self#x\" must not carry a fragment"},
      {{"GET", "/nowhere/v1/x"},
       "vorn api: no operation table holds \"/nowhere/v1/x\"; name the tier that serves it with "
       "--tier " +
           tiers},
      {{"GET", "/nowhere/v1/x", "--tier", "azure"},
       "vorn api: --tier must be one of " + tiers + ", got \"azure\""},
      {{"GET", "/identity/v1/self", "--header", "Authorization: Bearer x"},
       "vorn api: --header Authorization is the client's own: it cannot be given"},
      {{"GET", "/identity/v1/self", "--header", "x-vorn-date: 1"},
       "vorn api: --header x-vorn-date is the client's own: it cannot be given"},
      {{"GET", "/identity/v1/self", "--header", "NoColon"},
       "vorn api: --header \"NoColon\" must be 'Name: value'"},
      {{"POST", "/identity/v1/x", "--field", "a=1", "--body", "{}"},
       "vorn api: --field cannot be used together with --body or --body-file"},
      {{"POST", "/identity/v1/x", "--field", "a:={"}, "vorn api: --field a:= is not a JSON value"},
      {{"POST", "/identity/v1/x", "--body", "{nope"}, "vorn api: --body is not valid JSON"},
      {{"GET", "/identity/v1/self", "--verbose", "1"}, "vorn api: unknown flag --verbose"},
      {{"GET", "/identity/v1/self", "--query", "a["},
       "vorn: --query: syntax error at column 3: expected number, ':' or '*'"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.out, "");
    // Only the first line is compared, so a refusal may print more after it. If there is no
    // newline, find gives npos and substr keeps the whole text.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
  }
  // Nothing clears the platform between the cases, so one check after the loop covers them all.
  EXPECT_TRUE(platform_.seen().empty()) << "a refused call sent a request";
}

TEST_F(Api, AnswersPrintLikeATierCommands) {
  // The two fixed paths are matched first. For other paths the query tells the pages apart: the
  // first request has none and gets the cursor "c", the next carries it and gets a page without
  // next_cursor, which ends the run.
  platform_.setScript([](const fake::Recorded& r) -> std::optional<fake::Reply> {
    if (r.path() == "/provisioning/v1/gone") return fake::Reply::json(404, R"({"error":"gone"})");
    if (r.path() == "/provisioning/v1/empty") return fake::Reply::json(204, "");
    if (r.query().empty()) return fake::Reply::json(200, R"({"items":[1,2],"next_cursor":"c"})");
    return fake::Reply::json(200, R"({"items":[3]})");
  });
  auto failed = run({"GET", "/provisioning/v1/gone"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "vorn api: vellumark request failed: HTTP 404: {\"error\":\"gone\"}\n");
  auto empty = run({"DELETE", "/provisioning/v1/empty"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "vorn api: ok\n");
  auto paged = run({"GET", "/provisioning/v1/things", "--paginate", "--query", "items"});
  EXPECT_EQ(paged.status, 0) << paged.err;
  EXPECT_EQ(paged.out, "[\n  1,\n  2,\n  3\n]\n");
  // The platform still holds the requests of the two runs above, so the last one is taken: the
  // second page, asked for with the cursor of the first.
  EXPECT_EQ(platform_.seen().back().request.query(), "cursor=c");

  auto help = cli_.run({"api", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("VORN API\n\nUsage:\n  vorn api METHOD PATH ", 0), 0u) << help.out;
}

}  // namespace
}  // namespace vorn::e2e

// The request a dry run shows: its exact layout, and the debug trace's
// redaction applied to URL, headers and body.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "net/dry_run.h"

namespace vorn::net {
namespace {

TEST(DryRun, ShowsTheWholeRequestWithSecretsRedacted) {
  struct Case {
    std::string name;
    Request req;
    std::string want;
  } cases[] = {
      {"get without body",
       {"GET",
        "https://api.example.test/v1/things?limit=5&access_token=sekrit-query",
        {{"Accept", "application/json"},
         {"User-Agent", "vorn-cli"},
         {"X-VORN-Date", "20260102T030405Z"},
         {"X-VORN-Security-Token", "sekrit-session"},
         {"Authorization", "VORN-HMAC-SHA256 Credential=AKID/x, Signature=sekrit-sig"}},
        {}},
       "GET https://api.example.test/v1/things?limit=5&access_token=[redacted]\n"
       "Accept: application/json\n"
       "User-Agent: vorn-cli\n"
       "X-VORN-Date: 20260102T030405Z\n"
       "X-VORN-Security-Token: [redacted]\n"
       "Authorization: [redacted]\n"},
      {"post with a JSON body",
       {"POST",
        "https://api.example.test/v1/users",
        {{"Content-Type", "application/json"}, {"Idempotency-Key", "vorn-cli-0123"}},
        R"({"name":"ada","password":"sekrit-pw"})"},
       "POST https://api.example.test/v1/users\n"
       "Content-Type: application/json\n"
       "Idempotency-Key: vorn-cli-0123\n"
       "\n"
       R"({"name":"ada","password":"[redacted]"})"
       "\n"},
      {"control bytes are escaped",
       {"PUT", "https://api.example.test/v1/x", {{"If-Match", "a\x1b[2Jb"}}, "plain\x07text"},
       "PUT https://api.example.test/v1/x\n"
       "If-Match: a\\x1b[2Jb\n"
       "\n"
       "plain\\x07text\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    DryRunClient client(out);
    auto res = client.send(c.req, util::Deadline::none());
    ASSERT_TRUE(res.ok()) << c.name;
    EXPECT_TRUE(res->Shown) << c.name;
    EXPECT_EQ(out.str(), c.want) << c.name;
    EXPECT_EQ(out.str().find("sekrit"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace vorn::net

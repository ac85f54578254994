// --query, --output and --paginate of tier commands, end to end: the built
// binary against the fake platform, whose answers the tests script.
#include <gtest/gtest.h>

#include <map>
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

class Shaping : public ::testing::Test {
 protected:
  void SetUp() override {
    addKeys(platform_);
    writeCredentials(cli_);
  }
  // The command with the stored credential and the fake platform.
  RunResult run(Args args, const support::RunOptions& opts = {}) {
    for (auto& w : target(platform_)) args.push_back(w);
    return cli_.run(args, opts);
  }
  void answer(std::string body) {
    platform_.setScript([body](const fake::Recorded&) { return fake::Reply::json(200, body); });
  }
  // Pages of telemetry list: the cursor a request carries names its page.
  void pages(std::map<std::string, std::string> byCursor) {
    platform_.setScript([byCursor](const fake::Recorded& r) -> std::optional<fake::Reply> {
      std::string cursor;
      std::string q = r.query();
      if (auto at = q.find("cursor="); at != std::string::npos) {
        cursor = q.substr(at + 7, q.find('&', at) - at - 7);
      }
      auto it = byCursor.find(cursor);
      if (it == byCursor.end()) return fake::Reply::json(404, "{}");
      return fake::Reply::json(200, it->second);
    });
  }

  fake::Platform platform_;
  Cli cli_;
};

TEST_F(Shaping, QueryBeforeOrAfterTheCommandPrintsTheResultByTheAnswerRules) {
  answer(R"({"items":[{"thingId":"t-1","state":"ACTIVE","n":1},)"
         R"({"thingId":"t<2>","state":"GONE","n":2.50},{"thingId":"t-3","state":"ACTIVE"}]})");
  const std::string want = "[\n  \"t-1\",\n  \"t-3\"\n]\n";
  auto after = run({"provisioning", "things-list", "--query", "items[?state=='ACTIVE'].thingId"});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.out, want);
  EXPECT_EQ(after.err, "");
  auto before = run({"--query=items[?state=='ACTIVE'].thingId", "provisioning", "things-list"});
  EXPECT_EQ(before.out, want);

  struct Case {
    std::string query, out;
  } cases[] = {
      {"items[1]",
       "{\n  \"n\": 2.5,\n  \"state\": \"GONE\",\n  \"thingId\": \"t\\u003c2\\u003e\"\n}\n"},
      {"items[0].missing", "null\n"},
      {"length(items)", "3\n"},
      {"{b: items[0].n, a: items[2].state}", "{\n  \"a\": \"ACTIVE\",\n  \"b\": 1\n}\n"},
  };
  for (const auto& c : cases) {
    auto r = run({"provisioning", "things-list", "--query", c.query});
    EXPECT_EQ(r.status, 0) << c.query << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.query;
  }
}

TEST_F(Shaping, QueryRefusalsAndFailures) {
  answer(R"({"items":[{"n":"x"}]})");
  // Refused before anything is sent, with the column and the reason.
  auto syntax = run({"provisioning", "things-list", "--query", "items[?n=='x'"});
  EXPECT_EQ(syntax.status, 2);
  EXPECT_EQ(syntax.out, "");
  EXPECT_EQ(syntax.err.rfind("vorn: --query: syntax error at column ", 0), 0u) << syntax.err;
  auto unknown = run({"provisioning", "things-list", "--query", "nope(items)"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err.rfind("vorn: --query: ", 0), 0u) << unknown.err;
  auto arity = run({"provisioning", "things-list", "--query", "length(items, items)"});
  EXPECT_EQ(arity.status, 2);
  auto output = run({"provisioning", "things-list", "--output", "xml"});
  EXPECT_EQ(output.status, 2);
  EXPECT_EQ(output.err, "vorn: --output must be json, text or table, got \"xml\"\n");
  EXPECT_TRUE(platform_.seen().empty()) << "a refused query sent a request";

  // A type error while evaluating fails and prints nothing.
  auto type = run({"provisioning", "things-list", "--query", "abs(items[0].n)"});
  EXPECT_EQ(type.status, 1);
  EXPECT_EQ(type.out, "");
  EXPECT_EQ(type.err.rfind("vorn provisioning things-list: --query: ", 0), 0u) << type.err;

  // An answer that is not JSON cannot be queried; an empty one is null.
  platform_.setScript([](const fake::Recorded&) {
    fake::Reply r;
    r.body = "plain text";
    return r;
  });
  auto notJSON = run({"provisioning", "things-list", "--query", "items"});
  EXPECT_EQ(notJSON.status, 1);
  EXPECT_EQ(notJSON.out, "");
  EXPECT_EQ(notJSON.err, "vorn provisioning things-list: --query: the answer is not JSON\n");
  platform_.setScript([](const fake::Recorded&) { return fake::Reply::json(204, ""); });
  auto empty = run({"provisioning", "things-list", "--query", "items"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "null\n");
}

TEST_F(Shaping, TextAndTableOutput) {
  answer(R"({"items":[{"thingId":"t-1","state":"ACTIVE","note":"a\tb"},)"
         R"({"thingId":"t-2","state":"GONE"}],"cert":"-----BEGIN-----\nAB\n"})");
  struct Case {
    Args args;
    std::string out;
  } cases[] = {
      // Values of a row in the order the multi-select names them, tab-separated.
      {{"--query", "items[].{state: state, id: thingId}", "--output", "text"},
       "ACTIVE\tt-1\nGONE\tt-2\n"},
      // One value per row, for shell loops.
      {{"--query", "items[].thingId", "--output=text"}, "t-1\nt-2\n"},
      // A single value is written as it is.
      {{"--query", "cert", "--output", "text"}, "-----BEGIN-----\nAB\n\n"},
      // Fields escape tab, newline and backslash so a row stays one line.
      {{"--query", "items[:1].[thingId, note]", "--output", "text"}, "t-1\ta\\tb\n"},
      {{"--query", "items[].{id: thingId, state: state}", "--output", "table"},
       "+-----+--------+\n"
       "| id  | state  |\n"
       "+-----+--------+\n"
       "| t-1 | ACTIVE |\n"
       "| t-2 | GONE   |\n"
       "+-----+--------+\n"},
  };
  for (const auto& c : cases) {
    Args args = {"provisioning", "things-list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[1];
  }
  // Before the command word too, like the global flags.
  auto before =
      run({"--output", "text", "--query", "items[].thingId", "provisioning", "things-list"});
  EXPECT_EQ(before.out, "t-1\nt-2\n") << before.err;
}

TEST_F(Shaping, DryRunIsUnchangedByAQuery) {
  support::RunOptions opts;
  opts.env["VORN_DRY_RUN"] = "1";
  auto plain = run({"provisioning", "things-list"}, opts);
  auto queried = run({"provisioning", "things-list", "--query", "items[0]"}, opts);
  EXPECT_EQ(queried.status, 0);
  auto head = [](const std::string& s) { return s.substr(0, s.find('\n')); };
  EXPECT_EQ(head(queried.out), head(plain.out));
  EXPECT_EQ(queried.out.find("query"), std::string::npos);
  EXPECT_TRUE(platform_.seen().empty());
}

TEST_F(Shaping, PaginateFollowsTheCursorIntoOneDocument) {
  pages({{"", R"({"items":[{"id":1},{"id":2}],"next_cursor":"c2","total":5})"},
         {"c2", R"({"items":[{"id":3}],"next_cursor":"c3","total":5})"},
         {"c3", R"({"items":[{"id":4},{"id":5}],"next_cursor":" "})"}});
  auto r = run({"telemetry", "list", "--thing-id", "t 1", "--paginate"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"items\": [\n    {\n      \"id\": 1\n    },\n    {\n      \"id\": 2\n    },\n"
            "    {\n      \"id\": 3\n    },\n    {\n      \"id\": 4\n    },\n    {\n"
            "      \"id\": 5\n    }\n  ],\n  \"total\": 5\n}\n");
  EXPECT_EQ(r.err, "");  // no status line off a terminal
  auto seen = platform_.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].request.query(), "thing_id=t+1");
  EXPECT_EQ(seen[1].request.query(), "cursor=c2&thing_id=t+1");
  EXPECT_EQ(seen[2].request.query(), "cursor=c3&thing_id=t+1");
  for (const auto& s : seen) EXPECT_TRUE(s.verified) << s.detail;  // each signed afresh

  // The query sees the whole document, never one page.
  auto q = run({"--paginate", "telemetry", "list", "--query", "items[].id"});
  EXPECT_EQ(q.out, "[\n  1,\n  2,\n  3,\n  4,\n  5\n]\n") << q.err;
  // The user's cursor starts the run.
  platform_.clear();
  auto resumed =
      run({"telemetry", "list", "--cursor", "c3", "--paginate", "--query", "length(items)"});
  EXPECT_EQ(resumed.out, "2\n") << resumed.err;
  EXPECT_EQ(platform_.seen().size(), 1u);
}

TEST_F(Shaping, PaginateRefusalsAndFailures) {
  // An operation without a cursor is one page: refused before anything is sent.
  auto one = run({"provisioning", "things-list", "--paginate"});
  EXPECT_EQ(one.status, 2);
  EXPECT_EQ(one.err,
            "vorn provisioning things-list: --paginate: this operation returns one page (it has "
            "no --cursor)\n");
  auto value = run({"telemetry", "list", "--paginate=yes"});
  EXPECT_EQ(value.status, 2);
  EXPECT_EQ(value.err, "vorn: --paginate takes no value\n");
  EXPECT_TRUE(platform_.seen().empty());

  // A cursor that comes back is a loop; a page that is no page is named;
  // a failed page fails the run; none prints a partial document.
  struct Case {
    std::map<std::string, std::string> pages;
    std::string err;
  } cases[] = {
      {{{"", R"({"items":[1],"next_cursor":"a"})"},
        {"a", R"({"items":[2],"next_cursor":"b"})"},
        {"b", R"({"items":[3],"next_cursor":"a"})"}},
       "vorn telemetry list: --paginate: page 3 leads back to the cursor \"a\" of an earlier "
       "page; stopped (the pages loop)\n"},
      {{{"", R"({"items":[1],"next_cursor":"a"})"}, {"a", R"([1,2])"}},
       "vorn telemetry list: --paginate: page 2 is not a page of items (a JSON object with an "
       "\"items\" array)\n"},
      {{{"", R"({"items":[1],"next_cursor":"gone"})"}},
       "vorn telemetry list: vellumark request failed: HTTP 404: {}\n"},
  };
  for (const auto& c : cases) {
    pages(c.pages);
    auto r = run({"telemetry", "list", "--paginate"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }

  // A run that never ends stops at the page limit and names where to resume.
  platform_.setScript([](const fake::Recorded& r) -> std::optional<fake::Reply> {
    std::string q = r.query();
    int page = q.empty() ? 0 : std::stoi(q.substr(q.find("cursor=p") + 8));
    return fake::Reply::json(200,
                             R"({"items":[0],"next_cursor":"p)" + std::to_string(page + 1) + "\"}");
  });
  auto endless = run({"telemetry", "list", "--paginate"});
  EXPECT_EQ(endless.status, 1);
  EXPECT_EQ(endless.out, "");
  EXPECT_EQ(endless.err,
            "vorn telemetry list: --paginate: stopped after 1000 pages; resume with --cursor "
            "\"p1000\"\n");

  // A dry run shows the first request only.
  platform_.clear();
  support::RunOptions dry;
  dry.env["VORN_DRY_RUN"] = "1";
  auto shown = run({"telemetry", "list", "--paginate"}, dry);
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out.rfind("GET " + platform_.url() + "/telemetry/v1\n", 0), 0u) << shown.out;
  EXPECT_TRUE(platform_.seen().empty());
}

}  // namespace
}  // namespace vorn::e2e

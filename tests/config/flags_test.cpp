/*
 * Feeds literal argument lists and strings to the command-line helpers and compares what they
 * extract, what they leave behind and the exact refusal text. The larger grammars are tables of
 * input and expected result run by one loop, so a new rule is usually a new row. Flag parsing does
 * not fail by itself: it records a missing value in its result, and checkFlagWords turns that into
 * an error status. The base URL check takes parsed flags together with a profile that serves as
 * the fallback. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "config/flags.h"
#include "config/version.h"
#include "text/text.h"

namespace vorn::config {
namespace {

using W = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// A switch is removed only when it selects JSON. Other formats, a trailing --output and --JSON in
// capitals stay in place for later parsing. "--output=" does not borrow the next word, so "json"
// after it remains an ordinary argument.
TEST(ParseOutput, RemovesEveryOutputSwitch) {
  struct Case {
    W in, want;
    bool json;
  } cases[] = {
      {{"a", "--json", "b"}, {"a", "b"}, true},
      {{"--output", "json", "a"}, {"a"}, true},
      {{"a", "--output=json"}, {"a"}, true},
      {{"a", "--output", "yaml"}, {"a", "--output", "yaml"}, false},
      {{"a", "--output=text"}, {"a", "--output=text"}, false},
      {{"a", "--output"}, {"a", "--output"}, false},
      {{"--output=", "json"}, {"--output=", "json"}, false},
      {{"--JSON"}, {"--JSON"}, false},
  };
  for (const auto& c : cases) {
    auto r = parseOutput(c.in);
    EXPECT_EQ(r.Remaining, c.want);
    EXPECT_EQ(r.Json, c.json);
  }
}

// Scanning stops at the first word that is not a global flag, including --force and a bare "--". A
// leading pair is dropped when the same flag appears again later: with profile a before cmd and b
// after it, Pairs is empty and b stays in Remaining.
TEST(HoistGlobalFlags, MovesLeadingGlobalsAndLetsLaterOnesWin) {
  struct Case {
    W in, remaining;
    Pairs pairs;
    // Flag name without its dashes. A following word that starts with dashes is not taken as the
    // value, so "--auth --profile x" reports auth.
    std::string missing;
  } cases[] = {
      {{"--profile", "prod", "help"}, {"help"}, {{"--profile", "prod"}}, ""},
      {{"--profile", "a", "cmd", "--profile", "b"}, {"cmd", "--profile", "b"}, {}, ""},
      {{"--profile", "a", "cmd", "--profile=b"}, {"cmd", "--profile=b"}, {}, ""},
      {{"--profile", "a", "cmd", "x"}, {"cmd", "x"}, {{"--profile", "a"}}, ""},
      {{"--profile", "a", "cmd"}, {"cmd"}, {{"--profile", "a"}}, ""},
      {{"--auth=", "cmd"}, {"cmd"}, {{"--auth", ""}}, ""},
      {{"--auth=a=b", "cmd"}, {"cmd"}, {{"--auth", "a=b"}}, ""},
      {{"--auth", "--profile", "x"}, {}, {}, "auth"},
      {{"--region"}, {}, {}, "region"},
      {{"--force", "--auth", "x"}, {"--force", "--auth", "x"}, {}, ""},
      {{"--", "--auth", "x"}, {"--", "--auth", "x"}, {}, ""},
      {{"--auth", "a", "--context-id", "c", "--region", "r", "--api-base-url", "u", "cmd"},
       {"cmd"},
       {{"--auth", "a"}, {"--context-id", "c"}, {"--region", "r"}, {"--api-base-url", "u"}},
       ""},
  };
  for (const auto& c : cases) {
    auto h = hoistGlobalFlags(c.in);
    EXPECT_EQ(h.Missing, c.missing);
    // Once a value is missing, the other two fields are not part of the contract; those rows leave
    // them empty as filler.
    if (!c.missing.empty()) continue;
    EXPECT_EQ(h.Remaining, c.remaining);
    EXPECT_EQ(h.Pairs, c.pairs);
  }
}

TEST(HelpWords, AreExactlyTheThree) {
  for (const char* w : {"help", "-h", "--help"}) EXPECT_TRUE(isHelpWord(w)) << w;
  for (const char* w : {"HELP", "-help", "--h", "h", ""}) EXPECT_FALSE(isHelpWord(w)) << w;
}

TEST(ParseFlags, GrammarOfFoundationCommands) {
  // "--a=1=2" splits at the first equals sign. The bare "--" is dropped and does not end the
  // flags, so --force after it still takes "word". --json sees another flag next and becomes
  // "true", and the second --name replaces the first.
  auto p = parseFlags({"pos1", "--name", "n", "-x", "--a=1=2", "--", "--force", "word", "--json",
                       "--name", "last", "--empty="});
  EXPECT_EQ(p.Positionals, (W{"pos1", "-x"}));
  EXPECT_EQ(p.get("name"), "last");
  EXPECT_EQ(p.get("a"), "1=2");
  EXPECT_EQ(p.get("force"), "word");
  EXPECT_EQ(p.get("json"), "true");
  EXPECT_TRUE(p.has("empty"));
  EXPECT_EQ(p.MissingValue, "");

  auto m = parseFlags({"--force", "--kind", "--name"});
  EXPECT_EQ(m.get("force"), "true");
  EXPECT_EQ(m.MissingValue, "kind");  // only the first is reported
  EXPECT_FALSE(m.has("kind"));

  // The parse result is passed on unchanged; here the missing value is reported because there are
  // no positionals.
  util::Status refused = checkFlagWords(m);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Message, "--kind requires a value");
  EXPECT_TRUE(checkFlagWords(parseFlags({"--name", "n", "--force"})).ok());
  // A positional argument is reported before a flag without its value.
  util::Status first = checkFlagWords(parseFlags({"extra", "--name"}));
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().Message, "unexpected argument \"extra\"");
}

// A verb's rows add their flags without a value to "json", "force" and
// "help"; every other flag still needs one.
TEST(ParseFlags, TheRowsNameTheFlagsThatTakeNoValue) {
  constexpr FlagSpec rows[] = {{"from-stdin", "", FlagValue::None}, {"name", ""}};
  // --name may not swallow --from-stdin, although that flag needs no value itself.
  auto p = parseFlags({"--name", "--from-stdin"}, rows);
  EXPECT_EQ(p.get("from-stdin"), "true");
  EXPECT_EQ(p.MissingValue, "name");
  auto q = parseFlags({"--from-stdin", "word", "--force", "--other"}, rows);
  EXPECT_EQ(q.get("from-stdin"), "word") << "a following word is its value, as for --force";
  EXPECT_EQ(q.get("force"), "true");
  EXPECT_EQ(q.MissingValue, "other");
  EXPECT_EQ(parseFlags({"--from-stdin"}).MissingValue, "from-stdin") << "without the rows";
}

TEST(APIBaseURLOf, AcceptsOnlyAbsoluteHTTPURLs) {
  Profile prof;
  prof.APIBaseURL = "https://profile.example";
  const std::string notHTTP = "must be an absolute http(s) URL";
  struct Case {
    std::string flag, want;
    bool ok;
    // Defaults to empty so that accepted rows can omit it.
    std::string refusal = {};  // after "--api-base-url "
  } cases[] = {
      {"", "https://profile.example", true},
      {"   ", "https://profile.example", true},
      {" https://x.example/// ", "https://x.example", true},
      {"HTTP://x.example:8080/base/", "HTTP://x.example:8080/base", true},
      {"x.example", "", false, notHTTP},
      {"ftp://x.example", "", false, notHTTP},
      {"https://", "", false, notHTTP},
      {"https://x .example", "", false, notHTTP},
      // Every path would be joined into the query, or dropped with the fragment.
      {"https://x.example/p?a=b", "", false, "must not carry a query (\"?a=b\")"},
      {"https://x.example/?", "", false, "must not carry a query (\"?\")"},
      {"https://x.example/?a=b#f", "", false, "must not carry a query (\"?a=b\")"},
      {"https://x.example/#x", "", false, "must not carry a fragment (\"#x\")"},
      {"https://x.example/#x?y", "", false, "must not carry a fragment (\"#x?y\")"},
  };
  for (const auto& c : cases) {
    ParsedFlags p;
    // An empty row leaves the key out of the map, while the row of three spaces stores a blank
    // value; both must fall back to the profile.
    if (!c.flag.empty()) p.Flags["api-base-url"] = c.flag;
    auto url = apiBaseURLOf(p, prof);
    EXPECT_EQ(url.ok(), c.ok) << c.flag;
    if (c.ok) {
      EXPECT_EQ(*url, c.want);
    } else {
      // The message quotes the trimmed input. In "/?a=b#f" the quoted query ends before the
      // fragment, while in "#x?y" the question mark already belongs to the fragment.
      EXPECT_EQ(url.error().Message, "--api-base-url " + c.refusal + ", got \"" +
                                         std::string(text::trimSpace(c.flag)) + "\"");
    }
  }
}

TEST(ComponentList, SkipsMalformedEntriesAndTrims) {
  // Entries are split at commas, then at the first "@", so the last one yields commit "0123@x". An
  // entry lacking either side is skipped without an error.
  auto c = parseComponents(" core@abc , bad, @x, y@, a @ b ,tiers/emporo@0123@x");
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].Repo, "core");
  EXPECT_EQ(c[0].Commit, "abc");
  EXPECT_EQ(c[1].Repo, "a");
  EXPECT_EQ(c[1].Commit, "b");
  EXPECT_EQ(c[2].Repo, "tiers/emporo");
  EXPECT_EQ(c[2].Commit, "0123@x");
  EXPECT_TRUE(parseComponents("  ").empty());
}

}  // namespace
}  // namespace vorn::config

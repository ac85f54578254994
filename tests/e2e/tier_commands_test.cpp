// Tier commands through the built binary: group help of every group, the
// refusals that must send nothing, the identity one-time-password error text,
// and a temporary (session token) credential in every tier.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/tier_support.h"
#include "fake/platform.h"
#include "support/run.h"
#include "tiers/emporo/module.h"
#include "tiers/module.h"
#include "tiers/pelmo/module.h"
#include "tiers/vellumark/module.h"

namespace vorn::e2e {
namespace {

using dispatch::Op;
using support::Cli;
using support::RunResult;

bool startsWith(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}

std::vector<const tiers::GroupDef*> allFlatGroups() {
  std::vector<const tiers::GroupDef*> out;
  for (const tiers::TierModule* m : tiers::modules()) {
    for (const auto& g : m->Groups) {
      if (g.Resources.empty()) out.push_back(&g);
    }
  }
  return out;
}

const std::string kIdentityHelpHeader =
    "VORN Pelmo identity\n\nUsage:\n  vorn identity <resource> <subcommand> [flags]\n"
    "  vorn identity <resource> help\n\nResources:\n";

std::string flatHelpHead(std::string_view name) {
  std::string label = "vorn " + std::string(name);
  return label + "\n\nUsage:\n  " + label + " <subcommand> [flags]\n\nSubcommands:\n";
}

// Every row's verb starts a line of the help, in table order.
void expectVerbsInOrder(const std::string& help, std::span<const Op> ops) {
  std::size_t at = 0;
  for (const Op& op : ops) {
    auto found = help.find("\n  " + std::string(op.Verb) + " ", at);
    ASSERT_NE(found, std::string::npos) << op.Verb;
    at = found + 1;
  }
}

TEST(TierHelp, EveryFlatGroupAndAlias) {
  Cli cli;
  for (const auto* g : allFlatGroups()) {
    SCOPED_TRACE(std::string(g->Name));
    RunResult r = cli.run({std::string(g->Name), "help"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(startsWith(r.out, flatHelpHead(g->Name))) << r.out;
    EXPECT_TRUE(r.out.size() > 2 && r.out.substr(r.out.size() - 2) == "\n\n");
    expectVerbsInOrder(r.out, g->Ops);
    for (auto alias : g->Aliases) {
      RunResult a = cli.run({std::string(alias)});
      EXPECT_EQ(a.status, 0);
      EXPECT_EQ(a.out, r.out) << "alias " << alias;
    }
  }
}

TEST(TierHelp, IdentityGroupAndEveryResource) {
  Cli cli;
  RunResult top = cli.run({"identity", "help"});
  ASSERT_EQ(top.status, 0);
  EXPECT_TRUE(startsWith(top.out, kIdentityHelpHeader)) << top.out;
  EXPECT_EQ(cli.run({"id"}).out, top.out);
  for (const auto& res : tiers::pelmo::identityResources()) {
    SCOPED_TRACE(std::string(res.Name));
    EXPECT_NE(top.out.find("\n  " + std::string(res.Name) + "\n"), std::string::npos);
    RunResult r = cli.run({"identity", std::string(res.Name), "help"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(startsWith(r.out, flatHelpHead("identity " + std::string(res.Name)))) << r.out;
    expectVerbsInOrder(r.out, res.Ops);
  }
}

// ---- refusals: exact message, status 2, nothing sent -------------------------

class TierRefusals : public ::testing::Test {
 protected:
  void SetUp() override {
    addKeys(platform_);
    writeCredentials(cli_);
  }
  RunResult run(std::vector<std::string> args) {
    for (auto& w : target(platform_)) args.push_back(w);
    return cli_.run(args);
  }
  void expectRefused(const std::vector<std::string>& args, const std::string& errPrefix,
                     bool exact) {
    SCOPED_TRACE(::testing::PrintToString(args));
    RunResult r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    if (exact) {
      EXPECT_EQ(r.err, errPrefix);
    } else {
      EXPECT_TRUE(startsWith(r.err, errPrefix)) << r.err;
    }
    EXPECT_TRUE(platform_.seen().empty()) << "a refused command sent a request";
  }

  fake::Platform platform_;
  Cli cli_;
};

TEST_F(TierRefusals, UnknownGroupResourceAndVerb) {
  expectRefused({"no-such-group", "x"}, "vorn-admin: unknown command \"no-such-group\"\n\n", false);
  expectRefused({"licensing", "nope"},
                "vorn licensing: unknown subcommand \"nope\"\n\n" + flatHelpHead("licensing"),
                false);
  expectRefused({"orgs", "nope"}, "vorn org: unknown subcommand \"nope\"\n\n", false);
  expectRefused({"identity", "nope"},
                "vorn identity: unknown resource \"nope\"\n\n" + kIdentityHelpHeader, false);
  std::string res(tiers::pelmo::identityResources()[0].Name);
  expectRefused({"identity", res, "nope"},
                "vorn identity " + res + ": unknown subcommand \"nope\"\n\n", false);
  expectRefused({"licensing", "requests-get", "--no-such-flag", "1"},
                "flag provided but not defined: -no-such-flag\n", false);
}

TEST_F(TierRefusals, DotSegmentIdentifiers) {
  expectRefused({"registry", "models-delete", "--id", ".."},
                "vorn registry models-delete: --id cannot be \"..\": a dot segment would address "
                "another resource\n",
                true);
}

// Builds the full command of a row with one flag left out (or blank).
std::vector<std::string> commandWithout(const std::vector<std::string>& words, const Op& op,
                                        std::string_view omit, bool blank) {
  std::vector<std::string> args = words;
  args.emplace_back(op.Verb);
  auto add = [&](std::string_view flag, const std::string& value) {
    if (flag == omit) {
      if (!blank) return;
      args.push_back("--" + std::string(flag));
      args.push_back("   ");
      return;
    }
    args.push_back("--" + std::string(flag));
    args.push_back(value);
  };
  for (auto id : dispatch::ids(op)) add(id, "x/1");
  for (const auto& q : op.Queries) add(q.Flag, "q");
  for (const auto& h : op.Headers) add(h.Flag, "h");
  for (const auto& m : op.BodyMerge) add(m.Flag, "m");
  return args;
}

struct Required {
  std::vector<std::string> words;
  std::string label;
  const Op* op;
  std::string flag;
};

// The first row with identifiers of every group and resource, and every
// required query, header and body-merge flag of every table.
std::vector<Required> requiredFlags() {
  std::vector<Required> out;
  auto scan = [&](std::vector<std::string> words, std::string label, std::span<const Op> ops) {
    bool idDone = false;
    for (const Op& op : ops) {
      if (!idDone && !dispatch::ids(op).empty()) {
        out.push_back({words, label, &op, std::string(dispatch::ids(op)[0])});
        idDone = true;
      }
      for (const auto& q : op.Queries)
        if (q.Required) out.push_back({words, label, &op, std::string(q.Flag)});
      for (const auto& h : op.Headers)
        if (h.Required) out.push_back({words, label, &op, std::string(h.Flag)});
      if (op.Body) {
        for (const auto& m : op.BodyMerge)
          if (m.Required) out.push_back({words, label, &op, std::string(m.Flag)});
      }
    }
  };
  for (const auto* g : allFlatGroups()) {
    scan({std::string(g->Name)}, "vorn " + std::string(g->Name), g->Ops);
  }
  for (const auto& r : tiers::pelmo::identityResources()) {
    scan({"identity", std::string(r.Name)}, "vorn identity " + std::string(r.Name), r.Ops);
  }
  return out;
}

TEST_F(TierRefusals, MissingIdentifiersAndRequiredFlags) {
  auto cases = requiredFlags();
  ASSERT_GT(cases.size(), 60u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // Every other case gives the flag as blanks, which counts as missing.
    auto args = commandWithout(c.words, *c.op, c.flag, i % 2 == 1);
    expectRefused(
        args, c.label + " " + std::string(c.op->Verb) + ": --" + c.flag + " is required\n", true);
    if (HasFailure()) break;
  }
}

TEST_F(TierRefusals, NamedCredentialMissing) {
  RunResult r = cli_.run({"licensing", "requests-get", "--request", "r1", "--auth", "nobody",
                          "--api-base-url", platform_.url()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "vorn: credential \"nobody\" not found; configure AK/SK or STS credentials with `vorn "
            "configure`\n");
  EXPECT_TRUE(platform_.seen().empty());
}

// ---- answers of the platform --------------------------------------------------

TEST(TierAnswers, OneTimePasswordFailureShowsOnlyTheStatus) {
  fake::Platform platform;
  addKeys(platform);
  Cli cli;
  writeCredentials(cli);
  const std::string errorBody =
      R"({"status":403,"error":"Forbidden","message":"mfa enrolment pending","path":"/x"})";
  platform.setScript([&](const fake::Recorded&) { return fake::Reply::json(403, errorBody); });

  std::string resource, verb;
  for (const auto& r : tiers::pelmo::identityResources()) {
    for (const Op& op : r.Ops) {
      if (op.Path == tiers::pelmo::kOneTimePasswordPath) {
        resource = std::string(r.Name);
        verb = std::string(op.Verb);
      }
    }
  }
  ASSERT_FALSE(verb.empty());
  std::vector<std::string> args = {"identity", resource, verb, "--org", "o1", "--user", "u1"};
  for (auto& w : target(platform)) args.push_back(w);
  RunResult r = cli.run(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn identity " + resource + " " + verb + ": pelmo request failed: HTTP 403\n");

  // Any other identity row shows the rendered body and the raw one.
  RunResult other =
      cli.run({"identity", "self", "get", "--auth", "e2e", "--api-base-url", platform.url()});
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err,
            "vorn identity self get: pelmo request failed: HTTP 403 Forbidden: mfa enrolment "
            "pending\n  raw body: " +
                errorBody + "\n");
}

// RFC 8259 sets no range on numbers: one beyond every double is sent as it
// was typed, survives a merge, and an answer holding one prints it as sent.
TEST(TierAnswers, NumbersBeyondDoubleRangeTravelAsWritten) {
  fake::Platform platform;
  addKeys(platform);
  Cli cli;
  writeCredentials(cli);
  platform.setScript(
      [](const fake::Recorded&) { return fake::Reply::json(200, R"({"n":1e309,"id":7})"); });
  struct Case {
    std::vector<std::string> words;
    std::string sent;
  };
  const Case cases[] = {
      {{"licensing", "requests-create", "--body", R"({"a":1e309, "b": [-2.5E+400]})"},
       R"({"a":1e309, "b": [-2.5E+400]})"},
      {{"aptbay", "install-preview", "--scope", "s1", "--body", R"({"z":1e309,"a":-1E400})"},
       R"({"a":-1E400,"scopeId":"s1","z":1e309})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    platform.clear();
    auto args = c.words;
    for (auto& w : target(platform)) args.push_back(w);
    RunResult r = cli.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "{\n  \"id\": 7,\n  \"n\": 1e309\n}\n");
    auto seen = platform.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].request.body, c.sent);
    EXPECT_TRUE(seen[0].verified) << seen[0].detail;
  }
}

// A temporary key with its session token signs in every tier; the platform
// refuses the token of another key.
TEST(TierAnswers, SessionTokenCredentialInEveryTier) {
  fake::Platform platform;
  addKeys(platform);
  Cli cli;
  writeCredentials(cli);
  const std::vector<std::vector<std::string>> commands = {
      {"licensing", "requests-get", "--request", "r1"},
      {"provisioning", "things-get", "--thing", "t1"},
      {"identity", "self", "get"},
  };
  for (const auto& words : commands) {
    SCOPED_TRACE(words[0]);
    platform.clear();
    auto args = words;
    for (auto& w : target(platform, "e2e-temp")) args.push_back(w);
    RunResult r = cli.run(args);
    auto seen = platform.seen();
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].verified) << seen[0].detail;
    EXPECT_EQ(seen[0].scope.accessKeyID, kTempKeyID);
    EXPECT_EQ(seen[0].request.header("X-VORN-Security-Token"), kSessionToken);
    expectNoSecrets(r, seen, words[0]);
  }
}

}  // namespace
}  // namespace vorn::e2e

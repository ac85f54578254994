/*
 * Exercises the command registry from a list of words to an exit status and the exact text on both
 * streams. A stub group keeps the words and the runtime it was handed, and a helper runs the
 * registry over in-memory streams, so a test can compare what reached the group with what was
 * printed. The cases cover name collisions, root help, unknown commands, built-in commands winning
 * over groups and the removal of framework flags. Another compares the api command's tier names
 * with the tier modules. The last calls the session expiry functions directly, without a registry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/registry.h"
#include "app/resolve.h"
#include "app/router.h"
#include "credentials/credential.h"
#include "text/report.h"
#include "tiers/module.h"

namespace vorn::app {
namespace {

// Tests keep their own shared pointer to the stub, so they can read the public fields after the
// registry has run it.
class StubGroup : public CommandGroup {
 public:
  StubGroup(std::string name, std::vector<std::string> aliases, std::string help, int status = 0)
      : name_(std::move(name)),
        aliases_(std::move(aliases)),
        help_(std::move(help)),
        status_(status) {}
  std::vector<std::string> aliases() const override { return aliases_; }
  std::string helpShort() const override { return help_; }
  std::string name() const override { return name_; }
  // The output line goes to the stream in the call, not to the process's standard output; that is
  // how the helper below captures it. The arguments and the runtime are copied because both belong
  // to the caller. A status of 2 becomes a usage error and any other nonzero status a plain one.
  util::Status run(const config::Words& args, const dispatch::TierCall& call) override {
    seenArgs = args;
    seen = call.Runtime;
    call.IO.Out << name_ << " ran\n";
    if (status_ == 0) return {};
    // Its own messages are written; the registry maps the kind to the status.
    return util::Error("", status_ == 2 ? util::ErrorKind::Usage : util::ErrorKind::Plain);
  }
  // What the group receives: the words after its own name, less the flags the framework took out.
  config::Words seenArgs;
  credentials::Runtime seen;

 private:
  std::string name_;
  std::vector<std::string> aliases_;
  std::string help_;
  int status_;
};

struct Outcome {
  int status;
  std::string out, err;
};

// Both streams are captured separately, so a test can tell a message on the error stream from
// regular output.
Outcome run(Registry& r, const config::Words& args) {
  std::ostringstream out, err;
  int s = r.run(args, out, err);
  return {s, out.str(), err.str()};
}

// The first group repeats its own name as an alias, which is no collision. The second then claims
// "a" and the third "alpha", both already held by the first. In each entry the earlier holder
// stands before the newcomer.
TEST(Registry, ClaimsRecordCollisionsInRegistrationOrder) {
  Registry r;
  auto a = std::make_shared<StubGroup>("alpha", std::vector<std::string>{"a", "alpha"}, "A");
  auto b = std::make_shared<StubGroup>("beta", std::vector<std::string>{"a"}, "B");
  auto c = std::make_shared<StubGroup>("alpha", std::vector<std::string>{}, "C");
  r.registerGroup(a);
  r.registerGroup(b);
  r.registerGroup(c);
  EXPECT_EQ(r.collisions(),
            (std::vector<std::string>{"\"a\" (alpha vs beta)", "\"alpha\" (alpha vs alpha)"}));
}

// The groups are registered in reverse order to show the sorting. The help column follows the
// longest name: "zeta-long" has 9 characters, so "abc" is padded with 6 blanks and one more
// separates the columns.
TEST(Registry, RootHelpListsGroupsSortedAndAligned) {
  Registry r;
  r.registerGroup(std::make_shared<StubGroup>("zeta-long", std::vector<std::string>{"z"}, "Zeta."));
  r.registerGroup(std::make_shared<StubGroup>("abc", std::vector<std::string>{}, "Abc."));
  auto o = run(r, {});
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("\nTier commands (per-command authz via PDP, PLT-0009):\n"
                       "  abc       Abc.\n"
                       "  zeta-long Zeta.\n\nGlobal flags"),
            std::string::npos)
      << o.out;

  // With no groups the heading is left out too, rather than standing over an empty list.
  Registry empty;
  EXPECT_EQ(run(empty, {"help"}).out.find("Tier commands"), std::string::npos);
}

// Root help is assembled from the foundation and global-flag tables; their
// order and alignment are part of the text.
TEST(Registry, RootHelpOfTheFoundationCommands) {
  // No group is registered, so the foundation commands are followed directly by the global flags.
  Registry r;
  std::ostringstream help;
  r.writeRootHelp(help);
  EXPECT_EQ(help.str(),
            "VORN CLI\n\nUsage:\n  vorn-admin [global flags] <command> [arguments]\n\n"
            "Foundation commands:\n"
            "  help                 Show this help.\n"
            "  version              Print CLI version.\n"
            "  configure            Configure a local platform service-user credential.\n"
            "  profiles list        List built-in environment profiles.\n"
            "  profiles show NAME   Show one environment profile.\n"
            "  auth                 Manage platform credentials (service-user / workforce / "
            "status / logout).\n"
            "  sts exchange-token   Exchange a workload OIDC JWT for a platform access token.\n"
            "\nGlobal flags (accepted BEFORE or AFTER the command; a flag given in both\n"
            "positions resolves to the AFTER value):\n"
            "  --auth NAME          Stored credential to use (default: \"default\").\n"
            "  --profile NAME       Environment profile: dev | prod | prod-cn (reserved).\n"
            "  --api-base-url URL   Override the API gateway base URL (e.g. staging).\n"
            "  --json               Emit foundation-command output as JSON.\n\n");
}

// Global flags with no command after them also lead to root help, and asking for JSON does not
// change its text. The expected text is taken from writeRootHelp, so a change of wording does not
// touch this test.
TEST(Registry, HelpFormsAndUnknownCommands) {
  Registry r;
  std::ostringstream help;
  r.writeRootHelp(help);
  for (const config::Words& w :
       {config::Words{}, config::Words{"help"}, config::Words{"-h"}, config::Words{"--help"},
        config::Words{"--json"}, config::Words{"--profile", "prod", "help"},
        config::Words{"--output", "json"}}) {
    auto o = run(r, w);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, help.str());
    EXPECT_EQ(o.err, "");
  }
  // For an unknown command the help goes to the error stream after the message, leaving standard
  // output empty for a caller that reads it.
  auto u = run(r, {"nope", "x"});
  EXPECT_EQ(u.status, 2);
  EXPECT_EQ(u.out, "");
  EXPECT_EQ(u.err, "vorn-admin: unknown command \"nope\"\n\n" + help.str());

  // A flag the registry does not know is not skipped: it stands where the command should be and is
  // reported as one.
  auto f = run(r, {"--force", "x"});
  EXPECT_EQ(f.status, 2);
  EXPECT_EQ(f.err.rfind("vorn-admin: unknown command \"--force\"\n\n", 0), 0u);

  // A global flag without its value is an error of its own, with no help text after it.
  auto m = run(r, {"--auth"});
  EXPECT_EQ(m.status, 2);
  EXPECT_EQ(m.err, "vorn: --auth requires a value\n");
}

// The stub would print "profiles ran"; the absence of that line shows that the built-in command
// answered.
TEST(Registry, FoundationWinsOverAGroupOfTheSameName) {
  Registry r;
  auto g = std::make_shared<StubGroup>("profiles", std::vector<std::string>{}, "P");
  r.registerGroup(g);
  auto o = run(r, {"profiles", "show", "prod-cn"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out.find("profiles ran"), std::string::npos);
}

// The tier names written in api's row (its --tier choice and usage) are the
// modules' own, in their order.
TEST(Registry, ApiNamesTheTiersOfTheModules) {
  // The names are joined with single blanks, the form in which the flag's choices are written:
  // tiers "x" and "y" would give "x y".
  std::string names;
  for (const tiers::TierModule* m : tiers::modules())
    names += (names.empty() ? "" : " ") + std::string(m->Name);
  auto commands = foundationCommands();
  auto api = std::find_if(commands.begin(), commands.end(),
                          [](const FoundationCommand& c) { return c.Name == kApiCommand; });
  ASSERT_NE(api, commands.end());
  // The first verb of the first node is where --tier is expected. front() on an empty list is
  // undefined, so the api row must keep at least one of each.
  const auto& flags = api->Nodes.front().Verbs.front().Flags;
  auto tier =
      std::find_if(flags.begin(), flags.end(), [](const auto& f) { return f.Name == "tier"; });
  ASSERT_NE(tier, flags.end());
  EXPECT_EQ(tier->Choice, names);
  // The usage text writes the same choices with bars, so "x y" is looked for as "x|y".
  std::string bars = names;
  std::replace(bars.begin(), bars.end(), ' ', '|');
  std::ostringstream usage;
  writeUsage(usage, api->Usage);
  EXPECT_NE(usage.str().find("[--tier " + bars + "]"), std::string::npos) << usage.str();
}

// Framework flags are taken out before and after the command, with the value as a separate word or
// after "=". An unknown flag such as --x stays with its value for the group to read, and the alias
// "t" reaches the group "things".
TEST(Registry, TierCommandGetsFrameworkFlagsTakenOut) {
  Registry r;
  auto g = std::make_shared<StubGroup>("things", std::vector<std::string>{"t"}, "T");
  r.registerGroup(g);
  auto o = run(r, {"--region", "eu-1", "t", "list", "--x", "1", "--api-base-url", " http://h ",
                   "--json", "--context-id=ctx"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "things ran\n");
  EXPECT_EQ(g->seenArgs, (config::Words{"list", "--x", "1"}));
  EXPECT_EQ(g->seen.Profile.Name, "prod");
  EXPECT_EQ(g->seen.Profile.Region, "eu-1");
  // The blanks given around the URL are trimmed.
  EXPECT_EQ(g->seen.Profile.APIBaseURL, "http://h");
  EXPECT_EQ(g->seen.Credential.SessionContextID, "ctx");

  auto missing = run(r, {"t", "list", "--region"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "vorn: --region requires a value\n");
}

// Nothing is printed without a session token, since a static key has no expiry to guess at. With a
// token and no recorded expiry the hint appears.
TEST(SessionExpiry, HintOnlyForSessionWithoutRecordedExpiry) {
  credentials::Credential c;
  c.Name = "ci";
  std::ostringstream none;
  writeSessionExpiryHint(none, c);
  EXPECT_EQ(none.str(), "");
  c.SessionToken = "tok";
  std::ostringstream hint;
  writeSessionExpiryHint(hint, c);
  EXPECT_EQ(hint.str(),
            "vorn: note — credential \"ci\" carries a session token with no recorded expiry.\n"
            "      If this failed with 401/403, the session has most likely expired. Re-run\n"
            "      `vorn auth workforce login`, or re-paste with `--session-token … "
            "--expiration <RFC3339>`\n"
            "      so `vorn auth status` can tell you next time.\n");

  // 10:00 at +02:00 is 08:00Z, so at 10:07:30Z the session has been over for 2h7m30s.
  c.Expiration = *text::parseRFC3339("2026-01-01T10:00:00+02:00");
  auto now = *text::parseRFC3339("2026-01-01T10:07:30Z");
  // Rendered as the registry renders a refusal of resolution.
  auto refusal = [](util::Status st, std::ostream& err) {
    return st.ok() ? 0 : text::render(err, util::wrap("vorn", st.error()));
  };
  std::ostringstream expired;
  EXPECT_EQ(refusal(refuseExpiredSession("ci", now, c), expired), 2);
  EXPECT_EQ(expired.str(),
            "vorn: credential \"ci\" expired at 2026-01-01T08:00:00Z (2h7m30s ago); its session "
            "token is no longer valid.\n"
            "      Re-run `vorn auth workforce login`, or re-paste a fresh session with\n"
            "      `vorn configure --session-token … --expiration <RFC3339>`.\n");
  // An age of over a thousand years is about 3.2e19 nanoseconds, more than the 9.2e18 a signed
  // 64-bit count holds, so the hours must be worked out without passing through such a count.
  c.Expiration = *text::parseRFC3339("1000-01-01T00:00:00Z");
  std::ostringstream ancient;
  EXPECT_EQ(refusal(refuseExpiredSession("ci", now, c), ancient), 2);
  EXPECT_EQ(ancient.str().rfind("vorn: credential \"ci\" expired at 1000-01-01T00:00:00Z "
                                "(8993746h7m30s ago); ",
                                0),
            0u)
      << ancient.str();
  // One second before its expiration the session is still accepted.
  std::ostringstream early;
  EXPECT_EQ(refusal(refuseExpiredSession("ci", c.Expiration.addSeconds(-1), c), early), 0);
  // A blank session token counts as none, so the long past expiration no longer matters. Both
  // accepted calls share one stream, which must stay empty.
  c.SessionToken = " ";
  EXPECT_EQ(refusal(refuseExpiredSession("ci", now, c), early), 0);
  EXPECT_EQ(early.str(), "");
}

}  // namespace
}  // namespace vorn::app

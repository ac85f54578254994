// The foundation commands through the built binary: exact streams and status.
#include <gtest/gtest.h>

#include "build_config.h"
#include "support/run.h"

namespace vorn::e2e {
namespace {

// Runs the version, profile and help commands and compares what they print with literal text, so a
// change in wording, spacing or JSON key order fails here. Versions, hosts and URLs in the
// expected text come from the build constants, so the tests follow the build's configuration. Each
// test shares one Cli among its runs, and the help text from rootHelp is the yardstick for the
// last test.
const std::string kProd = build::kProdAPIBaseURL;

// Keeps only stdout, so a failing help command shows up as a text mismatch in the caller, not as a
// status.
std::string rootHelp() {
  support::Cli cli;
  return cli.run({"help"}).out;
}

TEST(E2EFoundation, VersionInTextAndJSON) {
  support::Cli cli;
  std::string text = std::string("vorn-admin ") + build::kVersion + " (" + build::kCommit + ")\n";
  // The last form shows that version ignores stray arguments, although --output json below does
  // change the format.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"version"}, {"--version"}, {"-v"}, {"version", "extra", "--flag"}}) {
    auto r = cli.run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, text);
    EXPECT_EQ(r.err, "");
  }
  auto j = cli.run({"version", "--output", "json"});
  EXPECT_EQ(j.status, 0);
  EXPECT_EQ(j.out, std::string("{\n  \"binary\": \"vorn-admin\",\n  \"commit\": \"") +
                       build::kCommit + "\",\n  \"version\": \"" + build::kVersion + "\"\n}\n");
}

TEST(E2EFoundation, ProfilesListAndShow) {
  support::Cli cli;
  auto list = cli.run({"profiles"});
  EXPECT_EQ(list.status, 0);
  // Names are padded to nine columns: "prod" takes five spaces, "prod-cn" two.
  EXPECT_EQ(list.out, "prod     " + kProd + "\nprod-cn  (unavailable)\n");
  EXPECT_EQ(cli.run({"profile", "list", "ignored"}).out, list.out);

  auto cn = cli.run({"profiles", "show", "prod-cn"});
  EXPECT_EQ(cn.status, 0);
  // The text form prints empty URLs as bare labels with a trailing space, while the JSON form
  // below drops those keys and adds region and production.
  EXPECT_EQ(cn.out,
            "name: prod-cn\n"
            "description: Reserved AWS China production lane in Ningxia (not deployed)\n"
            "available: false\n"
            "unavailable_reason: AWS China production is reserved but not deployed\n"
            "api_base_url: \nauth_base_url: \ndocs_url: \n");

  auto cnJSON = cli.run({"profiles", "show", "prod-cn", "--json"});
  EXPECT_EQ(cnJSON.out,
            "{\n"
            "  \"name\": \"prod-cn\",\n"
            "  \"description\": \"Reserved AWS China production lane in Ningxia (not deployed)\",\n"
            "  \"region\": \"cn-northwest-1\",\n"
            "  \"production\": true,\n"
            "  \"available\": false,\n"
            "  \"unavailable_reason\": \"AWS China production is reserved but not deployed\"\n"
            "}\n");

  // Here --json comes before the command and must work as it does at the end. An available profile
  // has no unavailable_reason key.
  auto prod = cli.run({"--json", "profiles", "show", "prod"});
  EXPECT_EQ(prod.out, std::string("{\n  \"name\": \"prod\",\n  \"description\": \"AWS production "
                                  "lane in Tokyo\",\n  \"api_base_url\": \"") +
                          kProd + "\",\n  \"docs_url\": \"" + build::kProdDocsURL +
                          "\",\n  \"auth_base_url\": \"" + build::kProdAuthBaseURL +
                          "\",\n  \"region\": \"ap-northeast-1\",\n  \"production\": true,\n  "
                          "\"available\": true\n}\n");

  auto listJSON = cli.run({"profiles", "list", "--json"});
  EXPECT_EQ(listJSON.status, 0);
  // With position 0, rfind can match only at the start, so this is a prefix check that leaves the
  // later profiles open.
  EXPECT_EQ(listJSON.out.rfind("{\n  \"profiles\": [\n    {\n      \"name\": \"prod\",", 0), 0u);
}

TEST(E2EFoundation, ProfileErrorsGoToStderrWithStatus2) {
  support::Cli cli;
  // Deprecated, retired and unknown names each have their own message. In the last case a leading
  // --profile is reported as the subcommand, unlike the leading --json accepted above.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"profiles", "show"}, "vorn profiles show: profile name is required\n"},
      {{"profiles", "show", "prod-intl"},
       "vorn profiles show: profile \"prod-intl\" is deprecated; use \"prod\"\n"},
      {{"profiles", "show", "dev"},
       std::string("vorn profiles show: profile \"dev\" is retired: the local workstation lane "
                   "on ") +
           build::kDevDomain +
           " was retired on 2026-09-14 and has no replacement. Re-run `vorn configure "
           "--profile prod`\n"},
      {{"profiles", "show", "local"},
       "vorn profiles show: profile \"local\" is retired: an alias of the retired local "
       "workstation lane. Re-run `vorn configure --profile prod`\n"},
      {{"profiles", "show", "nope"}, "vorn profiles show: unknown profile \"nope\"\n"},
      {{"profiles", "help"}, "vorn profiles: unknown subcommand \"help\"\n"},
      {{"--profile", "prod", "profiles"}, "vorn profiles: unknown subcommand \"--profile\"\n"},
  };
  for (const auto& c : cases) {
    auto r = cli.run(c.args);
    EXPECT_EQ(r.status, 2) << c.args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(E2EFoundation, RootHelpAndUnknownCommand) {
  support::Cli cli;
  std::string help = rootHelp();
  EXPECT_EQ(help.rfind("VORN CLI\n\nUsage:\n  vorn-admin [global flags] <command> [arguments]\n", 0),
            0u);
  EXPECT_EQ(help.substr(help.size() - 2), "\n\n");
  // No arguments, or a global flag alone, gives the same plain help; --json does not turn it into
  // JSON.
  EXPECT_EQ(cli.run({}).out, help);
  EXPECT_EQ(cli.run({"--json"}).out, help);

  auto u = cli.run({"frobnicate"});
  EXPECT_EQ(u.status, 2);
  EXPECT_EQ(u.out, "");
  // The help follows the error on stderr, keeping stdout empty for scripts.
  EXPECT_EQ(u.err, "vorn-admin: unknown command \"frobnicate\"\n\n" + help);

  // A flag without its value fails with one line and no help.
  auto m = cli.run({"--profile"});
  EXPECT_EQ(m.status, 2);
  EXPECT_EQ(m.err, "vorn: --profile requires a value\n");
}

}  // namespace
}  // namespace vorn::e2e

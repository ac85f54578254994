// Registration of all three tiers under each audience filter: which groups
// exist, in which order, with which rows, and the violation lines of a filter
// that is not an audience.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/registry.h"
#include "tiers/module.h"

namespace vorn::tiers {
namespace {

// Keeps registration order, which the tests compare along with the names.
std::vector<std::string> names(const app::Registry& reg) {
  std::vector<std::string> out;
  for (const auto& g : reg.groups()) out.push_back(g->name());
  return out;
}

// These lists are split by tier and audience, and their order is part of the expectation. A new
// group belongs in the list of its audience at the place where its module registers it.
const std::vector<std::string> kIdentityTenant = {
    "account", "org", "quota", "audit", "developer", "service-catalog", "wayfold", "directory"};
const std::vector<std::string> kIdentityOperator = {
    "platform-assignment",    "platform-group",     "platform-provisioning-jobs",
    "platform-organizations", "platform-admins",    "service-registration-review",
    "managed-scps",           "audit-verify-chain", "platform-accounts",
    "platform-audit",         "platform-residency", "platform-home-region"};
const std::vector<std::string> kDeviceTenant = {
    "provisioning", "registry",         "access",     "attributes", "telemetry",
    "twins",        "attribute-pushes", "rules",      "pipelines",  "alarms",
    "sinks",        "connect",          "simulation", "pki"};
const std::vector<std::string> kDeviceOperator = {"factory-registration", "governance",
                                                  "internal-model"};
// With the tenant filter this whole list is present; with the operator filter publisher alone is
// left of it, because that group has rows for both audiences.
const std::vector<std::string> kMarketplace = {
    "licensing",   "commerce", "external-licensing", "rollouts",         "publisher",
    "marketplace", "aptbay",   "inventory",          "app-provisioning", "signing-keys"};

// Joins the parts in the order given, so an expected list reads in the order of registration.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Runs a word list through the registry, as the entry point would.
struct Ran {
  int status;
  std::string out, err;
};
// The streams are new for each call while the registry is shared, so one test can run several
// commands and look at each output on its own.
Ran run(app::Registry& reg, std::vector<std::string> args) {
  std::ostringstream out, err;
  int status = reg.run(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(AudienceFilter, NoFilterRegistersEveryGroup) {
  app::Registry reg;
  reg.useModules(modules());
  EXPECT_TRUE(reg.audienceViolations().empty());
  EXPECT_TRUE(reg.collisions().empty());
  // "identity" stands between the flat identity groups and the device groups. It is no member of
  // the lists above because it is registered under both filters.
  auto all = concat({kIdentityTenant,
                     kIdentityOperator,
                     {"identity"},
                     kDeviceTenant,
                     kDeviceOperator,
                     kMarketplace});
  EXPECT_EQ(names(reg), all);
}

TEST(AudienceFilter, PlatformOperator) {
  app::Registry reg;
  // The filter is set before useModules, since registration is where groups and rows are kept or
  // dropped.
  reg.setAudienceFilter("platform-operator");
  reg.useModules(modules());
  EXPECT_TRUE(reg.audienceViolations().empty());
  EXPECT_EQ(names(reg), concat({kIdentityOperator, {"identity"}, kDeviceOperator, {"publisher"}}));

  // publisher keeps exactly its five operator rows, and its alias still works.
  Ran help = run(reg, {"pubrik", "help"});
  EXPECT_EQ(help.status, 0);
  for (const char* verb : {"registration-pending", "registration-approve", "registration-refuse",
                           "registration-revoke", "registration-assignment-retry"}) {
    // The line feed and indent before the verb and the blank after it make this match a whole
    // entry in the list, not part of a longer verb or of a description.
    EXPECT_NE(help.out.find(std::string("\n  ") + verb + " "), std::string::npos) << verb;
  }
  EXPECT_EQ(help.out.find("profile-create"), std::string::npos);
  // identity is registered without resources.
  Ran identity = run(reg, {"identity", "help"});
  EXPECT_EQ(identity.status, 0);
  EXPECT_EQ(identity.out,
            "VORN Pelmo identity\n\nUsage:\n  vorn identity <resource> <subcommand> [flags]\n"
            "  vorn identity <resource> help\n\nResources:\n\n");
  // A tenant group is an unknown command.
  Ran account = run(reg, {"account", "help"});
  EXPECT_EQ(account.status, 2);
  // rfind with position 0 tests for a prefix: the error has to open with this line, and whatever
  // follows it is left open.
  EXPECT_EQ(account.err.rfind("vorn-admin: unknown command \"account\"\n", 0), 0u) << account.err;
}

// The mirror image of the operator test: publisher loses its operator rows and keeps the tenant
// ones, and an operator group such as platform-audit ends in status 2.
TEST(AudienceFilter, TenantExternal) {
  app::Registry reg;
  reg.setAudienceFilter("tenant-external");
  reg.useModules(modules());
  EXPECT_TRUE(reg.audienceViolations().empty());
  EXPECT_EQ(names(reg), concat({kIdentityTenant, {"identity"}, kDeviceTenant, kMarketplace}));
  Ran help = run(reg, {"publisher", "help"});
  EXPECT_EQ(help.out.find("registration-pending"), std::string::npos);
  EXPECT_NE(help.out.find("\n  profile-create "), std::string::npos);
  Ran audit = run(reg, {"platform-audit", "help"});
  EXPECT_EQ(audit.status, 2);
}

// An unknown filter is not taken as "no filter": each table reports a violation, in registration
// order. The count is 20 (8 tenant and 12 operator groups) + 23 + 17 (14 and 3) + 10 = 70, so
// adding a group or an identity resource changes it.
TEST(AudienceFilter, UnrecognisedFilterRecordsEveryTable) {
  app::Registry reg;
  reg.setAudienceFilter("partner");
  reg.useModules(modules());
  const auto& v = reg.audienceViolations();
  // 20 identity flat groups, 23 identity resources, 17 device and 10
  // marketplace groups.
  ASSERT_EQ(v.size(), 70u);
  const std::string why =
      "audience filter \"partner\" is not a recognised CLI audience (recognised: tenant-external, "
      "platform-operator)";
  EXPECT_EQ(v.front(), "group \"account\": " + why);
  EXPECT_EQ(v.back(), "group \"signing-keys\": " + why);
  int resources = 0;
  // The comparison yields 0 or 1, so the sum counts the lines that begin with the resource prefix.
  for (const auto& line : v) resources += line.rfind("identity resource \"", 0) == 0;
  EXPECT_EQ(resources, 23);
  EXPECT_NE(std::find(v.begin(), v.end(), "identity resource \"self\": " + why), v.end());
}

}  // namespace
}  // namespace vorn::tiers

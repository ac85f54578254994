// Checks the marketplace tables against an independent listing of the
// groups and of sample rows, and against the rules every table must keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "dispatch/row_flags.h"
#include "tiers/emporo/module.h"
#include "tiers/reserved_flags.h"

namespace vorn::tiers::emporo {
namespace {

using Strings = std::vector<std::string>;

// A row in comparable form. Flags are written "flag>key", with a trailing
// "!" when required; fixed queries as "key=value".
struct Row {
  // toRow and the sample table both fill these fields by position, so their order is part of how
  // every row is written. Swapping two neighbouring strings, such as method and path, still
  // compiles and shows up only as failed comparisons.
  std::string verb, method, path, audience;
  Strings ids;
  // From here on each field may be left out of an initializer. A sample row that stops early
  // therefore still claims something: the commerce "overview" row ends at its help text, which
  // asserts that the table row has no query flags, header flags, fixed queries or merge flags.
  bool body = false;
  std::string help;
  Strings queries, headers, fixed, merge;
  // The comparison goes member by member and the lists compare in order, so the same flags in a
  // different sequence count as a mismatch. A new field joins the comparison by itself, but toRow
  // must fill it and operator<< must print it, or a failure would be hard to read.
  bool operator==(const Row&) const = default;
};

// Puts a space before each element except the first: {"a", "b"} becomes "[a b]" and an empty list
// becomes "[]", so an empty list stays visible in a failure message.
std::string join(const Strings& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + v[i];
  return out + "]";
}

// GoogleTest finds this operator through the namespace of Row when an EXPECT_EQ on two rows fails.
// Without it the message would show the raw bytes of the objects instead of their fields.
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << r.verb << " " << r.method << " " << r.path << " audience=" << r.audience
            << " ids=" << join(r.ids) << " body=" << r.body << " help=\"" << r.help
            << "\" queries=" << join(r.queries) << " headers=" << join(r.headers)
            << " fixed=" << join(r.fixed) << " merge=" << join(r.merge);
}

// The name typed on the command line comes first and the key that is sent comes second, because
// the two may differ: "search>q" is the flag --search filling the query key q, and
// "scope>scopeId!" is a required --scope filling the JSON key scopeId.
std::string flag(std::string_view f, std::string_view key, bool required) {
  return std::string(f) + ">" + std::string(key) + (required ? "!" : "");
}

// Turns a table entry into owned strings so it can be compared with a hand-written row. The three
// kinds of flag go through the same flag() notation but land in separate lists, so a flag moved
// from the query to the body is still noticed.
Row toRow(const dispatch::Op& op) {
  Row r{std::string(op.Verb), std::string(op.Method), std::string(op.Path),
        std::string(op.Audience.text())};
  // The identifiers come from dispatch::ids, not from a field of the row, so the samples also
  // check what the dispatcher derives. EveryRowKeepsTheTableRules compares the same result with
  // the placeholders in the path.
  for (auto id : dispatch::ids(op)) r.ids.emplace_back(id);
  r.body = op.Body;
  r.help = dispatch::helpOf(op);
  for (const auto& q : op.Queries) r.queries.push_back(flag(q.Flag, q.Name, q.Required));
  for (const auto& h : op.Headers) r.headers.push_back(flag(h.Flag, h.Name, h.Required));
  for (const auto& [k, v] : op.Fixed) r.fixed.push_back(std::string(k) + "=" + std::string(v));
  for (const auto& b : op.BodyMerge) r.merge.push_back(flag(b.Flag, b.JSONKey, b.Required));
  return r;
}

// Matches the exact group name only; aliases are not searched, so "licenses" gives null although
// it is an alias of "licensing". The result points into the storage behind groups() and must not
// outlive it. Callers check for null before using it.
const GroupDef* findGroup(std::string_view name) {
  for (const auto& g : groups()) {
    if (g.Name == name) return &g;
  }
  return nullptr;
}

// These are the two audience texts the tables may use; EveryRowKeepsTheTableRules rejects a row
// with any other.
constexpr const char* kTE = "tenant-external";
constexpr const char* kPO = "platform-operator";

TEST(EmporoTables, GroupsInOrderWithNamesAliasesShortHelpAndRowCounts) {
  struct Want {
    std::string name;
    Strings aliases;
    std::string shortHelp;
    // Adding or removing a table row means changing this count for its group and also the total at
    // the end of the test.
    size_t rows;
  } want[] = {
      {"licensing", {"licenses"}, "Rightwell: license request lifecycle + grants/assignments", 12},
      {"commerce", {"billing"}, "Rightwell: account billing profile & commercial changes", 4},
      {"external-licensing",
       {},
       "Integrator licensing-API (AK/SK) \u2014 poll requests, post decisions",
       10},
      {"rollouts", {"ota"}, "Flashmere: OTA rollout lifecycle (preview/create/drive/reconcile)", 9},
      {"publisher",
       {"pubrik"},
       "Pubrik: publisher profiles, products, releases, reviews, offers",
       39},
      {"marketplace", {"listings"}, "Marketplace: public web-app listing browse (store=webapp)", 2},
      {"aptbay", {"skills"}, "Aptbay: public device-software listing browse (applet/firmware)", 9},
      {"inventory", {}, "Rightwell: account's acquired applications + terminal assignments", 4},
      {"app-provisioning",
       {"acquire"},
       "Rightwell: acquire/assign application provisioning + request voting",
       5},
      {"signing-keys", {"keys"}, "(public discovery): artifact-signing public keys", 2},
  };
  auto all = groups();
  // This has to be an ASSERT: the loop below runs to all.size() and indexes want with the same i,
  // so with more groups than expected it would read past the end of the array.
  ASSERT_EQ(all.size(), std::size(want));
  size_t total = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(all[i].Name, want[i].name);
    // The aliases are copied into a vector so that both sides have the same type. Their order
    // counts too.
    EXPECT_EQ(Strings(all[i].Aliases.begin(), all[i].Aliases.end()), want[i].aliases);
    EXPECT_EQ(all[i].Short, want[i].shortHelp);
    EXPECT_EQ(all[i].Ops.size(), want[i].rows);
    total += all[i].Ops.size();
  }
  // The counts above add up as 12 + 4 + 10 + 9 + 39 + 2 + 9 + 4 + 5 + 2 = 96.
  EXPECT_EQ(total, 96u);
}

TEST(EmporoTables, SampleRowsMatchInEveryField) {
  struct Want {
    std::string group;
    // Zero-based position in the group's Ops, so index 11 is the last of the 12 licensing rows.
    // Inserting or moving a row shifts the ones after it, and the samples behind that point then
    // need new indexes.
    size_t index;
    Row row;
  } want[] = {
      {"licensing",
       0,
       {"requests-list",
        "GET",
        "/software-licensing/v1/requests",
        kTE,
        {},
        false,
        "List license requests",
        {"scope-type>scope_type", "target-vrn>target_vrn"}}},
      {"licensing",
       11,
       {"grant-renew",
        "POST",
        "/software-licensing/v1/grants/{grant}/renew",
        kTE,
        {"grant"},
        true,
        "Renew a grant"}},
      {"licensing",
       4,
       {"requests-withdraw",
        "POST",
        "/software-licensing/v1/requests/{request}/withdraw",
        kTE,
        {"request"},
        true,
        "Retract an undecided request (DRAFT/PENDING/INFORMATION_REQUIRED)"}},
      {"commerce",
       0,
       {"overview",
        "GET",
        "/software-commerce/v1/overview",
        kTE,
        {},
        false,
        "Account commerce overview"}},
      {"commerce",
       1,
       {"profile-update",
        "PUT",
        "/software-commerce/v1/profile",
        kTE,
        {},
        true,
        "Update the billing profile"}},
      {"commerce",
       3,
       {"change-confirm",
        "POST",
        "/software-commerce/v1/changes/{change}/confirm",
        kTE,
        {"change"},
        true,
        "Confirm a previewed change"}},
      {"external-licensing",
       0,
       {"requests-list",
        "GET",
        "/external-software-licensing/v1/requests",
        kTE,
        {},
        false,
        "Poll pending licensing requests",
        {"after>after", "limit>limit", "state>state"}}},
      {"external-licensing",
       3,
       {"approval-delegation",
        "POST",
        "/external-software-licensing/v1/offers/{offer}/approval-delegation",
        kTE,
        {"offer"},
        true,
        "Delegate or revoke offer approval for an owner account or organization OU subtree"}},
      {"external-licensing",
       8,
       {"webhook-revoke",
        "DELETE",
        "/external-software-licensing/v1/webhooks/{webhookId}",
        kTE,
        {"webhookId"},
        false,
        "Revoke an integrator webhook"}},
      {"rollouts",
       4,
       {"action",
        "POST",
        "/software-rollouts/v1/{rollout}/actions",
        kTE,
        {"rollout"},
        true,
        "Drive a rollout (start/pause/\u2026)"}},
      {"rollouts",
       6,
       {"reconcile",
        "POST",
        "/software-rollouts/v1/{rollout}/reconcile",
        kTE,
        {"rollout"},
        false,
        "Force reconcile a rollout"}},
      {"rollouts",
       8,
       {"rollout-rule-list",
        "GET",
        "/software-listing-management/v1/{listing}/rollout-rules",
        kTE,
        {"listing"},
        false,
        "List a listing's active rollout rules"}},
      {"publisher",
       5,
       {"registration-pending",
        "GET",
        "/software-publishing/v1/registrations/pending",
        kPO,
        {},
        false,
        "List all PENDING publisher capability requests (platform operator)"}},
      {"publisher",
       9,
       {"registration-assignment-retry",
        "POST",
        "/software-publishing/v1/registrations/{registration}/assignment-retry",
        kPO,
        {"registration"},
        true,
        "Retry the assignment leg of a publisher capability registration"}},
      {"publisher",
       21,
       {"release-submit",
        "POST",
        "/software-publishing/v1/releases/{release}/submit",
        kTE,
        {"release"},
        false,
        "Submit a release for review"}},
      {"publisher",
       36,
       {"offer-catalog",
        "GET",
        "/software-publishing/v1/offers",
        kTE,
        {},
        false,
        "List the caller's offers across products (account-wide catalog)",
        {"page>page", "size>size", "q>q", "state>state", "sort>sort"}}},
      {"publisher",
       38,
       {"offer-fulfillments",
        "GET",
        "/software-publishing/v1/offers/{offer}/fulfillments",
        kTE,
        {"offer"},
        false,
        "List the seller's fulfillment rows for an offer",
        {"page>page", "size>size"}}},
      {"marketplace",
       0,
       {"list",
        "GET",
        "/software-catalog/v1/listings",
        kTE,
        {},
        false,
        "Browse Marketplace (web-app) listings",
        {"search>q", "publisher>publisher", "channel>channel", "sort>sort", "page>page",
         "page-size>size"},
        {},
        {"store=marketplace"}}},
      {"marketplace",
       1,
       {"get",
        "GET",
        "/software-catalog/v1/listings/{listing}",
        kTE,
        {"listing"},
        false,
        "Get a listing detail"}},
      {"aptbay",
       0,
       {"list",
        "GET",
        "/software-catalog/v1/listings",
        kTE,
        {},
        false,
        "Browse Aptbay (device-software) listings",
        {"model>model", "kind>kind", "channel>channel", "publisher>publisher", "search>q",
         "page>page", "page-size>size"},
        {},
        {"store=aptbay"}}},
      {"aptbay",
       2,
       {"acquire",
        "POST",
        "/software-licensing/v1/requests",
        kTE,
        {},
        true,
        "Acquire: owner-create a scope-targeted license request (signed AKIA/ASIA; body "
        "{offerId,subjectVrn,quantity,scope})"}},
      {"aptbay",
       4,
       {"install-preview",
        "POST",
        "/software-rollouts/v1/previews",
        kTE,
        {},
        true,
        "Preview a scope install rollout (returns previewToken \u2014 REQUIRED for firmware "
        "install)",
        {},
        {},
        {},
        {"scope>scopeId!"}}},
      {"aptbay",
       5,
       {"install",
        "POST",
        "/software-rollouts/v1",
        kTE,
        {},
        true,
        "Install to a scope: verify grant \u2192 rollout (firmware requires a previewToken from "
        "install-preview)",
        {},
        {},
        {},
        {"scope>scopeId!"}}},
      {"aptbay",
       8,
       {"inventory",
        "GET",
        "/software-aptbay/v1/inventory",
        kTE,
        {},
        false,
        "Report installed skill+version+license per device for a scope",
        {"scope>scope!", "model>model"}}},
      {"inventory",
       0,
       {"list",
        "GET",
        "/software-inventory/v1/applications",
        kTE,
        {},
        false,
        "List acquired applications"}},
      {"inventory",
       3,
       {"reclaim",
        "POST",
        "/software-inventory/v1/applications/{provisioning}/assignments/{assignment}/reclaim",
        kTE,
        {"provisioning", "assignment"},
        false,
        "Reclaim an assignment"}},
      {"app-provisioning",
       0,
       {"create",
        "POST",
        "/software-provisioning/v1",
        kTE,
        {},
        true,
        "Create a provisioning (acquire)"}},
      {"app-provisioning",
       3,
       {"configure-url",
        "GET",
        "/software-provisioning/v1/{provisioning}/configure-url",
        kTE,
        {"provisioning"},
        false,
        "Get the configure/entry URL"}},
      {"app-provisioning",
       4,
       {"request-vote",
        "POST",
        "/software-provisioning/v1/requests/{request}/vote",
        kTE,
        {"request"},
        true,
        "Vote on a provisioning request"}},
      {"signing-keys",
       0,
       {"platform",
        "GET",
        "/software-signing-keys/v1/platform",
        kTE,
        {},
        false,
        "Org-wide artifact-signing public key"}},
      {"signing-keys",
       1,
       {"tenant",
        "GET",
        "/software-signing-keys/v1/tenants/{slug}",
        kTE,
        {"slug"},
        false,
        "Per-tenant signing public key"}},
  };
  // Collects the group names that were really compared, for the coverage check after the loop.
  std::set<std::string> covered;
  for (const auto& w : want) {
    SCOPED_TRACE(w.group + " " + w.row.verb);
    const GroupDef* g = findGroup(w.group);
    // This check and the next one end the whole test on failure, since the comparison below would
    // otherwise follow a null pointer or index past the group's rows. Later samples are then not
    // run.
    ASSERT_NE(g, nullptr);
    ASSERT_LT(w.index, g->Ops.size());
    EXPECT_EQ(toRow(g->Ops[w.index]), w.row);
    covered.insert(w.group);
  }
  // Several samples of one group collapse into a single entry in the set, so equal sizes mean that
  // each group has at least one sample. A newly added group fails here until a sample row is
  // written for it.
  EXPECT_EQ(covered.size(), groups().size()) << "every group has sample rows";
}

TEST(EmporoTables, OnlyTheFiveRegistrationConsoleRowsAreOperatorRows) {
  // Keeps table order and is compared as a whole, so the test fails for an extra operator row, a
  // missing one or a changed order.
  Strings operatorRows;
  for (const auto& g : groups()) {
    for (const auto& op : g.Ops) {
      if (op.Audience == kPO)
        operatorRows.push_back(std::string(g.Name) + " " + std::string(op.Verb));
    }
  }
  EXPECT_EQ(operatorRows,
            (Strings{"publisher registration-pending", "publisher registration-approve",
                     "publisher registration-refuse", "publisher registration-revoke",
                     "publisher registration-assignment-retry"}));
}

TEST(EmporoTables, EveryRowKeepsTheTableRules) {
  const std::set<std::string> reserved = vorn::tests::reservedFlagNames();
  const std::set<std::string> methods = {"GET", "POST", "PUT", "PATCH", "DELETE"};
  // Captures the text between a pair of braces. Because the inner part may be empty, "{}" also
  // matches and yields an empty name rather than being passed over.
  const std::regex placeholder(R"(\{([^{}]*)\})");
  for (const auto& g : groups()) {
    // Starts empty for each group, since a verb must be unique only within its group: "list"
    // occurs in marketplace, aptbay and inventory alike.
    std::set<std::string_view> verbs;
    for (const auto& op : g.Ops) {
      SCOPED_TRACE(std::string(g.Name) + " " + std::string(op.Verb));
      // insert reports false in second when the verb is already in the set, which is how a
      // duplicate is found.
      EXPECT_TRUE(verbs.insert(op.Verb).second) << "duplicate verb";
      EXPECT_FALSE(op.Verb.empty());
      EXPECT_FALSE(op.Help.empty());
      EXPECT_TRUE(methods.count(std::string(op.Method))) << op.Method;
      EXPECT_TRUE(op.Audience == kTE || op.Audience == kPO) << op.Audience.text();
      ASSERT_TRUE(op.Path.starts_with("/"));

      // No placeholder is written twice: each is one identifier.
      Strings inPath;
      // The regex iterator keeps iterators into this string while it runs, so the copy needs a
      // name and must live through the loop.
      std::string path(op.Path);
      // The default-constructed end is the iterator's end-of-matches value, so a path without
      // placeholders leaves inPath empty.
      for (std::sregex_iterator it(path.begin(), path.end(), placeholder), end; it != end; ++it) {
        // Group 1 is the name without its braces. A path with
        // "{provisioning}/assignments/{assignment}" yields "provisioning" and then "assignment".
        inPath.push_back((*it)[1]);
      }
      const auto idList = dispatch::ids(op);
      // Order matters as well as content: the identifiers must come in the sequence in which the
      // path names them.
      EXPECT_EQ(inPath, Strings(idList.begin(), idList.end()));

      // Every flag the dispatcher defines for the row has its own name.
      for (const auto& f : dispatch::rowFlags(op, kSettings)) {
        EXPECT_FALSE(f.Name.empty());
        EXPECT_FALSE(f.Shadowed) << "flag repeated: " << f.Name;
        EXPECT_FALSE(reserved.count(std::string(f.Name))) << "reserved flag " << f.Name;
      }
      // The keys that are sent are checked separately, because the loop above looks at flag names
      // and a flag can have a good name but an empty key.
      for (const auto& q : op.Queries) EXPECT_FALSE(q.Name.empty());
      for (const auto& b : op.BodyMerge) EXPECT_FALSE(b.JSONKey.empty());

      EXPECT_EQ(op.Headers.size(), 0u) << "no marketplace row has header flags";
      // Merge flags carry JSON keys, so they make sense only on a row with a body, as in aptbay
      // "install", which has both a body and "scope>scopeId!".
      if (op.BodyMerge.size() != 0) {
        EXPECT_TRUE(op.Body) << "body-merge flags need a body";
      }
      // The rule runs one way only: a row with fixed queries must be a "list", but a "list" may
      // have none, as in inventory.
      if (op.Fixed.size() != 0) {
        EXPECT_EQ(op.Verb, "list");
      }
    }
  }
}

// The expected texts show the format of helpFlags: each part starts with a space, a required flag
// stands bare, an optional one is in square brackets, and a row with nothing to show gives an
// empty string.
TEST(EmporoHelpFlags, ListsQueryThenMergeFlagsThenTheBodyFlags) {
  struct Case {
    std::string group, verb, want;
  } cases[] = {
      {"aptbay", "install",
       " --scope <v> [--body <json> | --body-file <path>] [--idempotency-key <key>]"},
      {"aptbay", "inventory", " --scope <v> [--model <v>]"},
      {"licensing", "requests-list", " [--scope-type <v>] [--target-vrn <v>]"},
      {"licensing", "requests-create",
       " [--body <json> | --body-file <path>] [--idempotency-key <key>]"},
      {"inventory", "reclaim", ""},  // a write without body offers the key but does not show it
      {"signing-keys", "tenant", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group + " " + c.verb);
    const GroupDef* g = findGroup(c.group);
    ASSERT_NE(g, nullptr);
    // Looks the row up by verb, so these cases survive a reordering of the table. Verbs are unique
    // within a group, so the first match is the only one.
    auto op = std::find_if(g->Ops.begin(), g->Ops.end(),
                           [&](const dispatch::Op& o) { return o.Verb == c.verb; });
    ASSERT_NE(op, g->Ops.end());
    // For aptbay "install" the required merge flag "scope>scopeId!" appears as " --scope <v>",
    // under its flag name and not its JSON key, and the body flags follow because the row takes a
    // body.
    EXPECT_EQ(helpFlags(*op), c.want);
  }
}

// The key and the flag differ here, so the expected " --query <v>" also proves that the flag name
// is the one shown.
const dispatch::QueryFlag kQuery[] = {{.Name = "q", .Flag = "query", .Required = true}};
const dispatch::HeaderFlag kHeader[] = {{.Name = "X-H", .Flag = "header"}};
// A hand-made row is needed because the table rules allow no header flags in the marketplace
// groups, so no real row could exercise this case.
const dispatch::Op kWithHeader[] = {{.Verb = "v",
                                     .Method = "POST",
                                     .Path = "/x",
                                     .Audience = "tenant-external",
                                     .Queries = kQuery,
                                     .Headers = kHeader}};

// The comparison is exact, so a trace of --header anywhere in the text fails it. The query flag is
// required and therefore stands without brackets.
TEST(EmporoHelpFlags, ShowsHeaderFlagsNowhere) {
  EXPECT_EQ(helpFlags(kWithHeader[0]), " --query <v>");
}

}  // namespace
}  // namespace vorn::tiers::emporo

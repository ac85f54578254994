// Checks the identity tier's operation tables against independently written
// expectations for selected rows, and the invariants every table must keep.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sstream>

#include "dispatch/row_flags.h"
#include "tiers/emporo/module.h"
#include "tiers/group.h"
#include "tiers/pelmo/module.h"
#include "tiers/reserved_flags.h"

namespace {

using vorn::dispatch::HeaderFlag;
using vorn::dispatch::Op;
using vorn::dispatch::QueryFlag;
namespace pelmo = vorn::tiers::pelmo;

// The two audience texts these tests accept. Expected rows compare them with op.Audience.text(),
// and checkTable rejects a row whose audience is neither of the two. Introducing a third audience
// therefore means extending that check as well as the rows.
constexpr std::string_view T = "tenant-external";
constexpr std::string_view P = "platform-operator";

// One hand-written expectation for a table row, filled in by position in the tests below, so the
// order of the fields matters: moving one would shift values in a long list of initializers. The
// string views point at literals, which live for the whole program, so no text is copied or owned
// here.
struct ExpectedRow {
  std::string_view table;  // resource or group name
  // Zero-based, so it pins the row's place as well as its content. The table "idc-user" has 16
  // rows and its last, "batch-status", is expected at 15. Inserting a row in the middle of a table
  // shifts the later indexes, and those expectations must be renumbered with it.
  size_t index;            // position in the table
  std::string_view verb;
  std::string_view method;
  std::string_view path;
  // Identifiers in the order in which the path names them, since the comparison is element by
  // element. A path with {org} before {user} needs {"org", "user"}, not the reverse.
  std::vector<std::string_view> ids;
  bool body;
  std::string_view audience;
  std::string_view help;
  // The empty defaults let a row without flags stop after its help text. Because initialization is
  // positional, a row that has headers but no queries must still write an empty pair of braces
  // here first, as the "provision-batch" row does.
  std::vector<QueryFlag> queries = {};
  std::vector<HeaderFlag> headers = {};
};

// Scans in registration order for an exact, case-sensitive name, and gives nullptr when nothing
// matches. The loop variable is a reference, so the returned address is that of the table entry
// and not of a loop copy. Callers keep using it after the return, which relies on
// identityResources() handing out storage that outlives the call.
const vorn::tiers::ResourceDef* findResource(std::string_view name) {
  for (const auto& r : pelmo::identityResources()) {
    if (r.Name == name) return &r;
  }
  return nullptr;
}

// Turns an unknown resource into an empty span instead of passing on a null pointer. expectRow
// then stops at its index check, since no index is less than zero, and the misspelled name shows
// up as an ordinary test failure rather than a crash.
std::span<const Op> resourceOps(std::string_view name) {
  const vorn::tiers::ResourceDef* r = findResource(name);
  if (r == nullptr) return {};
  return r->Ops;
}

// The flat groups, in registration order (the identity group follows them).
std::vector<vorn::tiers::GroupDef> flatGroups() {
  // Filled with copies of the group definitions, so the result belongs to the caller. Addresses
  // taken from it are good only while that vector lives, which is why findGroup searches
  // pelmo::groups() directly instead of calling this function.
  std::vector<vorn::tiers::GroupDef> out;
  for (const auto& g : pelmo::groups()) {
    // Having no resources is what makes a group flat: its operations hang directly on the group.
    // The identity group holds its operations inside resources and is filtered out by this test,
    // with no need to compare names.
    if (g.Resources.empty()) out.push_back(g);
  }
  return out;
}

// Relies on the identity group being registered last and on the list not being empty, since back()
// on an empty container is undefined. Appending another group after it would make this return the
// wrong one; the name and the resource count checked in NamesAndShortHelp would then fail.
const vorn::tiers::GroupDef& identityGroup() {
  return pelmo::groups().back();
}

// Besides the name, this requires that the group has no resources, so asking for "identity" gives
// nullptr even though a group of that name is registered. It matches the primary name and does not
// look at aliases: "orgs" finds nothing, "org" does.
const vorn::tiers::GroupDef* findGroup(std::string_view name) {
  for (const auto& g : pelmo::groups()) {
    if (g.Name == name && g.Resources.empty()) return &g;
  }
  return nullptr;
}

// The flat-group counterpart of resourceOps, with the same treatment of an unknown name: an empty
// span, which later size or null checks report as a failure.
std::span<const Op> groupOps(std::string_view name) {
  const vorn::tiers::GroupDef* g = findGroup(name);
  if (g == nullptr) return {};
  return g->Ops;
}

// This overload exists because a template parameter cannot be deduced from a bare braced list.
// Without it, a call such as list({"id"}) would not compile, as the template below would have no
// type for its argument.
std::vector<std::string_view> list(std::initializer_list<std::string_view> l) {
  return l;
}
// Brings differing range types to one vector type, so that EXPECT_EQ can compare them with the
// expected vectors and print both sides on a mismatch. The elements are views, so the characters
// behind the source range must stay alive for as long as the result is used.
template <typename Range>
std::vector<std::string_view> list(const Range& r) {
  return {r.begin(), r.end()};
}

// Compares one table row with its expectation. An ASSERT in a helper returns from the helper and
// not from the calling test, so a row with a bad index or a wrong flag count is abandoned while
// the caller's loop goes on to the next row and one run can report several broken rows.
void expectRow(std::span<const Op> ops, const ExpectedRow& e) {
  // The table and verb are attached to failures raised in this scope. The checks below sit in
  // shared code, so without this a message would not tell which of the many rows it belongs to.
  SCOPED_TRACE(std::string(e.table) + " " + std::string(e.verb));
  // Must come before the subscript below: indexing a span past its end is undefined. It also
  // catches a table that was not found, because its span has size zero.
  ASSERT_LT(e.index, ops.size());
  const Op& op = ops[e.index];
  EXPECT_EQ(op.Verb, e.verb);
  EXPECT_EQ(op.Method, e.method);
  EXPECT_EQ(op.Path, e.path);
  // The identifiers are not read from a field of the row but obtained through the dispatcher's
  // ids(), so this checks what the dispatcher sees. For "scp-detach" the result has to be org,
  // scp, target-type, target-id, in that order.
  EXPECT_EQ(list(vorn::dispatch::ids(op)), e.ids);
  EXPECT_EQ(op.Body, e.body);
  EXPECT_EQ(op.Audience.text(), e.audience);
  EXPECT_EQ(op.Help, e.help);
  // Fatal on purpose, since the loop below walks the table's queries while indexing the expected
  // ones. If the table had one query more than expected, e.queries[i++] would read beyond the
  // vector.
  ASSERT_EQ(op.Queries.size(), e.queries.size());
  size_t i = 0;
  for (const QueryFlag& q : op.Queries) {
    // Pairs are formed by position, so the order of the query flags is part of the expectation.
    // Swapping "from" and "to" in "account-events" fails here even though the same flags are
    // present.
    const QueryFlag& w = e.queries[i++];
    EXPECT_EQ(q.Name, w.Name);
    EXPECT_EQ(q.Flag, w.Flag);
    // The flag is streamed in because a mismatch between two booleans would not say which query of
    // the row it concerns.
    EXPECT_EQ(q.Required, w.Required) << q.Flag;
    EXPECT_EQ(q.Help, w.Help);
  }
  ASSERT_EQ(op.Headers.size(), e.headers.size());
  // The counter is shared by both loops. Without the reset, the first header would be compared at
  // the position where the queries ended.
  i = 0;
  for (const HeaderFlag& h : op.Headers) {
    const HeaderFlag& w = e.headers[i++];
    EXPECT_EQ(h.Name, w.Name);
    EXPECT_EQ(h.Flag, w.Flag);
    EXPECT_EQ(h.Required, w.Required);
  }
  // ExpectedRow has no place for fixed values or body-merge fields, so a row checked here must
  // have none of either. A table row that gains one needs new fields in ExpectedRow and a
  // comparison here before it can be listed.
  EXPECT_EQ(op.Fixed.size(), 0u);
  EXPECT_EQ(op.BodyMerge.size(), 0u);
}

// ---- counts -------------------------------------------------------------------

TEST(PelmoTables, IdentityResourcesAndRowCounts) {
  // Expected row count for each resource. The counts add up to the 115 checked below, and there
  // are 23 entries, so adding a row means changing its entry and the total, and adding a resource
  // means changing the resource count too.
  const std::map<std::string_view, size_t> want = {
      {"self", 1},
      {"inline-policy", 5},
      {"permission-boundary", 3},
      {"resource-policy", 5},
      {"trust-policy", 3},
      {"access-key", 2},
      {"root-credential", 2},
      {"idc-user", 16},
      {"workforce-invite", 4},
      {"group", 8},
      {"permission-set", 11},
      {"assignment", 4},
      {"ou-assignment", 3},
      {"delegation", 4},
      {"authorize", 2},
      {"service-user", 4},
      {"service-user-credential-policy", 2},
      {"workload-identity", 3},
      {"policy", 13},
      {"credential", 6},
      {"sign-in", 1},
      {"sts", 5},
      {"role", 8},
  };
  std::map<std::string_view, size_t> got;
  size_t total = 0;
  for (const auto& r : pelmo::identityResources()) {
    // The insertion result is checked because emplace leaves the map unchanged when the key
    // exists: a second resource of the same name would be dropped without notice and its row count
    // would not reach the comparison below.
    EXPECT_TRUE(got.emplace(r.Name, r.Ops.size()).second) << "duplicate resource " << r.Name;
    total += r.Ops.size();
  }
  // Both sides are maps sorted by key, so this compares names and counts but not the registration
  // order of the resources. On a mismatch both maps are printed, which shows the resource that
  // differs.
  EXPECT_EQ(got, want);
  EXPECT_EQ(pelmo::identityResources().size(), 23u);
  EXPECT_EQ(total, 115u);
  // Lookup takes the exact name: the plural of "policy" and a capitalized "self" are both unknown.
  // The message test further down relies on the first of these when it asks for "policies" and
  // expects a usage error.
  EXPECT_EQ(findResource("policies"), nullptr);
  EXPECT_EQ(findResource("Self"), nullptr);
}

// Expectation for a whole flat group. Here rows is a count and not a list, and audience applies to
// each row of the group, so a flat group may not mix tenant and operator operations.
struct ExpectedGroup {
  std::string_view name;
  std::vector<std::string_view> aliases;
  std::string_view shortHelp;
  size_t rows;
  std::string_view audience;
};

TEST(PelmoTables, FlatGroupsInOrderWithNamesHelpAndCounts) {
  // Listed in registration order, which the test compares by index. The eight tenant groups hold
  // 105 rows (15 + 53 + 11 + 3 + 11 + 4 + 7 + 1) and the twelve operator groups hold 30, giving
  // the 135 checked at the end. A new group belongs at the same position here as in the
  // registration.
  const std::vector<ExpectedGroup> want = {
      {"account", {"accounts"}, "Account control-plane commands.", 15, T},
      {"org",
       {"orgs", "organization", "organizations"},
       "Organization control-plane commands.",
       53,
       T},
      {"quota", {}, "Quota read/request commands.", 11, T},
      {"audit", {}, "Audit read commands.", 3, T},
      {"developer", {"dev"}, "Developer service registration commands.", 11, T},
      {"service-catalog", {"catalog"}, "Service catalog discovery/install commands.", 4, T},
      {"wayfold", {}, "Wayfold application launch commands.", 7, T},
      {"directory",
       {},
       "Cross-org account-directory search (Contract 4 counterparty picker).",
       1,
       T},
      {"platform-assignment",
       {},
       "Platform-scope permission-set assignments (platform operator).",
       4,
       P},
      {"platform-group", {}, "Org-less platform group membership (platform operator).", 2, P},
      {"platform-provisioning-jobs",
       {},
       "Platform provisioning job read + retry (platform operator).",
       2,
       P},
      {"platform-organizations", {}, "Platform organization lifecycle (platform operator).", 5, P},
      {"platform-admins", {}, "Platform administrator MFA reset (platform operator).", 1, P},
      {"service-registration-review",
       {},
       "Platform service-registration review queue (platform operator).",
       3,
       P},
      {"managed-scps", {}, "Platform-managed SCP templates (platform operator).", 1, P},
      {"audit-verify-chain", {}, "Audit hash-chain verification (platform operator).", 1, P},
      {"platform-accounts", {}, "Platform account lifecycle (platform operator).", 5, P},
      {"platform-audit", {}, "Platform audit event queries (platform operator).", 2, P},
      {"platform-residency", {}, "Residency consent control plane (platform operator).", 3, P},
      {"platform-home-region", {}, "Tenant home-region binding (platform operator).", 1, P},
  };
  auto groups = flatGroups();
  // Stops the test before the indexed loop. With fewer groups than expected, groups[i] would run
  // past the end of the vector.
  ASSERT_EQ(groups.size(), want.size());
  size_t total = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(std::string(want[i].name));
    EXPECT_EQ(groups[i].Name, want[i].name);
    // Aliases are compared in order, so listing "organizations" before "orgs" would fail although
    // the set of names is the same.
    EXPECT_EQ(list(groups[i].Aliases), want[i].aliases);
    EXPECT_EQ(groups[i].Short, want[i].shortHelp);
    EXPECT_EQ(groups[i].Ops.size(), want[i].rows);
    // Each operation is checked against the group's audience, with its verb in the message, so a
    // single operator row slipped into a tenant group is reported by name.
    for (const Op& op : groups[i].Ops) EXPECT_EQ(op.Audience.text(), want[i].audience) << op.Verb;
    total += groups[i].Ops.size();
  }
  // Sums the actual table sizes. It repeats what the row counts above establish, as one figure
  // that has to be changed deliberately whenever a flat group grows or shrinks.
  EXPECT_EQ(total, 135u);
}

// ---- spot checks of full rows -------------------------------------------------

TEST(PelmoTables, IdentityResourceRowsMatchExpected) {
  // Selected rows for each resource, written out in full instead of being derived from the tables,
  // so that a table change has to be made twice to pass. The selection often takes the last row,
  // such as index 7 of the eight "role" rows; since positions are pinned, that also notices a row
  // inserted earlier in the table.
  const std::vector<ExpectedRow> rows = {
      {"self",
       0,
       "get",
       "GET",
       "/identity/v1/self",
       {},
       false,
       T,
       "Get the current caller's identity"},
      {"inline-policy",
       0,
       "list",
       "GET",
       "/identity/v1/accounts/{account}/iam-inline-policies",
       {"account"},
       false,
       T,
       "List inline policies",
       {{"principalId", "principal-id", true,
         "required: the principal whose inline policies to list"},
        {"principalType", "principal-type", false, "optional: restrict to one principal type"}}},
      {"inline-policy",
       1,
       "create",
       "POST",
       "/identity/v1/accounts/{account}/iam-inline-policies",
       {"account"},
       true,
       T,
       "Put an inline policy on a principal (refused on customer accounts: "
       "IAM_INLINE_POLICY_FORBIDDEN_ON_PRODUCTION; use a managed policy)"},
      {"inline-policy",
       4,
       "delete",
       "DELETE",
       "/identity/v1/accounts/{account}/iam-inline-policies/{policy}",
       {"account", "policy"},
       false,
       T,
       "Delete an inline policy"},
      {"permission-boundary",
       0,
       "set",
       "POST",
       "/identity/v1/accounts/{account}/permission-boundaries",
       {"account"},
       true,
       T,
       "Set a permission boundary on a principal"},
      {"permission-boundary",
       2,
       "delete",
       "DELETE",
       "/identity/v1/accounts/{account}/permission-boundaries/{user}",
       {"account", "user"},
       false,
       T,
       "Remove a principal's permission boundary"},
      {"resource-policy",
       1,
       "create",
       "POST",
       "/identity/v1/accounts/{account}/resource-policies",
       {"account"},
       true,
       T,
       "Create a resource policy"},
      {"resource-policy",
       3,
       "update",
       "PUT",
       "/identity/v1/accounts/{account}/resource-policies/{policy}",
       {"account", "policy"},
       true,
       T,
       "Update a resource policy"},
      {"trust-policy",
       0,
       "list",
       "GET",
       "/identity/v1/accounts/{account}/trust-policies",
       {"account"},
       false,
       T,
       "List role trust policies"},
      {"trust-policy",
       2,
       "delete",
       "DELETE",
       "/identity/v1/accounts/{account}/trust-policies/{policy}",
       {"account", "policy"},
       false,
       T,
       "Delete a role trust policy"},
      {"access-key",
       0,
       "expiring",
       "GET",
       "/identity/v1/accounts/{account}/access-keys/expiring",
       {"account"},
       false,
       T,
       "List access keys nearing expiry"},
      {"access-key",
       1,
       "unused",
       "GET",
       "/identity/v1/accounts/{account}/access-keys/unused",
       {"account"},
       false,
       T,
       "List unused access keys"},
      {"root-credential",
       0,
       "metadata",
       "GET",
       "/identity/v1/accounts/{account}/root-credential/metadata",
       {"account"},
       false,
       T,
       "Get root-credential metadata"},
      {"root-credential",
       1,
       "audit",
       "GET",
       "/identity/v1/accounts/{account}/root-credential/audit",
       {"account"},
       false,
       T,
       "Get root-credential audit trail"},
      {"idc-user",
       6,
       "issue-one-time-password",
       "POST",
       "/identity/v1/organizations/{org}/identity-center/users/{user}/one-time-password",
       {"org", "user"},
       false,
       T,
       "Issue a one-time temporary password for a locally managed IdC user"},
      {"idc-user",
       10,
       "remove-mfa",
       "DELETE",
       "/identity/v1/organizations/{org}/identity-center/users/{user}/mfa-devices/{credential}",
       {"org", "user", "credential"},
       false,
       T,
       "Remove an IdC user's MFA device"},
      {"idc-user",
       15,
       "batch-status",
       "GET",
       "/identity/v1/organizations/{org}/identity-center/users/batch/{batch}",
       {"org", "batch"},
       false,
       T,
       "Get per-item status for a workforce batch admission (404 on unknown or foreign batch)"},
      {"workforce-invite",
       0,
       "create",
       "POST",
       "/identity/v1/workforce-invites",
       {},
       true,
       T,
       "Create a workforce invite"},
      {"workforce-invite",
       3,
       "resend",
       "POST",
       "/identity/v1/workforce-invites/{invite}/resend",
       {"invite"},
       false,
       T,
       "Resend a workforce invite"},
      {"group",
       6,
       "add-member",
       "POST",
       "/identity/v1/organizations/{org}/groups/{group}/members",
       {"org", "group"},
       true,
       T,
       "Add a group member"},
      {"group",
       7,
       "remove-member",
       "DELETE",
       "/identity/v1/organizations/{org}/groups/{group}/members/{principal}",
       {"org", "group", "principal"},
       false,
       T,
       "Remove a group member"},
      {"permission-set",
       2,
       "managed-policies",
       "GET",
       "/identity/v1/organizations/{org}/permission-sets/managed-policies",
       {"org"},
       false,
       T,
       "List available managed policies"},
      {"permission-set",
       4,
       "update",
       "PATCH",
       "/identity/v1/organizations/{org}/permission-sets/{ps}",
       {"org", "ps"},
       true,
       T,
       "Update a permission set"},
      {"permission-set",
       10,
       "remove-customer-policy",
       "DELETE",
       "/identity/v1/permission-sets/{ps}/customer-policies/{name}",
       {"ps", "name"},
       false,
       T,
       "Detach a customer-managed policy by name"},
      {"assignment",
       0,
       "list",
       "GET",
       "/identity/v1/organizations/{org}/account-assignments",
       {"org"},
       false,
       T,
       "List account assignments"},
      {"assignment",
       3,
       "delete",
       "DELETE",
       "/identity/v1/organizations/{org}/account-assignments/{assignment}",
       {"org", "assignment"},
       false,
       T,
       "Delete an account assignment"},
      {"ou-assignment",
       1,
       "create",
       "POST",
       "/identity/v1/organizations/{org}/ous/{ou}/assignments",
       {"org", "ou"},
       true,
       T,
       "Create an OU assignment"},
      {"ou-assignment",
       2,
       "delete",
       "DELETE",
       "/identity/v1/organizations/{org}/ous/{ou}/assignments/{assignment}",
       {"org", "ou", "assignment"},
       false,
       T,
       "Delete an OU assignment"},
      {"delegation",
       0,
       "create",
       "POST",
       "/identity/v1/accounts/{account}/delegations",
       {"account"},
       true,
       T,
       "Create a delegation"},
      {"delegation",
       2,
       "received",
       "GET",
       "/identity/v1/accounts/{account}/delegations/received",
       {"account"},
       false,
       T,
       "List delegations received by an account"},
      {"authorize",
       0,
       "check",
       "POST",
       "/identity/v1/authorize",
       {},
       true,
       T,
       "Evaluate a single authorization decision"},
      {"authorize",
       1,
       "batch",
       "POST",
       "/identity/v1/authorize/batch",
       {},
       true,
       T,
       "Evaluate a batch of authorization decisions"},
      {"service-user",
       2,
       "delete",
       "DELETE",
       "/identity/v1/accounts/{account}/service-users/{user}",
       {"account", "user"},
       false,
       T,
       "Delete a service user"},
      {"service-user",
       3,
       "create-batch",
       "POST",
       "/identity/v1/accounts/{account}/service-users/batch",
       {"account"},
       true,
       T,
       "Create service users in a batch (one-shot plaintexts in the 201 body)"},
      {"service-user-credential-policy",
       0,
       "get",
       "GET",
       "/identity/v1/accounts/{account}/service-user-credential-policy",
       {"account"},
       false,
       T,
       "Get the account service-user credential policy"},
      {"service-user-credential-policy",
       1,
       "update",
       "PUT",
       "/identity/v1/accounts/{account}/service-user-credential-policy",
       {"account"},
       true,
       T,
       "Update the account service-user credential policy"},
      {"workload-identity",
       1,
       "delete-federated",
       "DELETE",
       "/identity/v1/accounts/{account}/workload-identities/{workloadIdentityId}/"
       "federated-subjects/{federatedSubjectId}",
       {"account", "workloadIdentityId", "federatedSubjectId"},
       false,
       T,
       "Retire one federated subject binding from a workload identity"},
      {"workload-identity",
       2,
       "retire",
       "DELETE",
       "/identity/v1/accounts/{account}/workload-identities/{workloadIdentityId}",
       {"account", "workloadIdentityId"},
       false,
       T,
       "Retire a workload identity, removing the principal itself",
       {{"allow-bound-subjects", "allowBoundSubjects", false,
         "optional: true to also remove the identity's remaining federated subject bindings"}}},
      {"policy",
       1,
       "list",
       "GET",
       "/identity/v1/accounts/{account}/iam-policies",
       {"account"},
       false,
       T,
       "List IAM policies",
       {{"scope", "scope", false, "optional: all (default) | local | managed | boundary"}}},
      {"policy",
       12,
       "set-default-version",
       "POST",
       "/identity/v1/accounts/{account}/iam-policies/{policy}/versions/{version}/set-default",
       {"account", "policy", "version"},
       false,
       T,
       "Set the default managed-policy version"},
      {"credential",
       4,
       "rotate",
       "POST",
       "/identity/v1/accounts/{account}/credentials/{credential}/rotate",
       {"account", "credential"},
       true,
       T,
       "Rotate an access-key credential (body {\"grace_days\":0-30} is REQUIRED)"},
      {"credential",
       5,
       "delete",
       "DELETE",
       "/identity/v1/accounts/{account}/credentials/{credential}",
       {"account", "credential"},
       false,
       T,
       "Delete an access-key credential"},
      {"sign-in",
       0,
       "discover",
       "POST",
       "/identity/v1/realm-discovery",
       {},
       true,
       T,
       "Discover the Identity Center sign-in realm for an email (body "
       "{\"email\":\"\u2026\",\"type\":\"idc\"})"},
      {"sts",
       2,
       "sessions",
       "GET",
       "/identity/v1/sts/sessions",
       {},
       false,
       T,
       "List active STS sessions",
       {{"accountId", "account-id", true, "required: the account whose STS sessions to list"}}},
      {"sts",
       4,
       "revoke-all-sessions",
       "POST",
       "/identity/v1/sts/revoke-all-sessions",
       {},
       true,
       T,
       "Revoke all STS sessions (body {\"account_id\":\"\u2026\"} is REQUIRED)"},
      {"role",
       0,
       "create",
       "POST",
       "/identity/v1/accounts/{account}/roles",
       {"account"},
       true,
       T,
       "Create a role"},
      {"role",
       7,
       "detach-policy",
       "DELETE",
       "/identity/v1/accounts/{account}/roles/{role}/policies/{policy}",
       {"account", "role", "policy"},
       false,
       T,
       "Detach a policy from a role"},
  };
  // Counts how many expectations were listed for each resource, whether or not they passed. It
  // serves the coverage check after the loop, not the comparison itself.
  std::map<std::string_view, int> checked;
  for (const ExpectedRow& e : rows) {
    expectRow(resourceOps(e.table), e);
    ++checked[e.table];
  }
  // Every resource is covered: two rows each, or its only row.
  for (const auto& r : pelmo::identityResources()) {
    // Reading through operator[] creates a zero for a resource without expectations, so a newly
    // added resource fails here until rows are written for it. The lower limit of 1 applies to
    // "self" and "sign-in", the two resources with a single row; a resource with five rows needs
    // at least 2.
    EXPECT_GE(checked[r.Name], r.Ops.size() == 1 ? 1 : 2) << r.Name;
  }
}

// Shared by the three expected rows that demand an idempotency key: "provision-batch",
// "onboard-hierarchy-import" and "ou-batch". The fields are the header name sent, the command-line
// flag, and whether it is required.
const HeaderFlag kIdemHeader{"Idempotency-Key", "idempotency-key", true};

TEST(PelmoTables, FlatGroupRowsMatchExpected) {
  // The same kind of expectations for the flat groups, looked up by group name instead of resource
  // name. Several rows cover flags whose names differ from the query they fill: "actorId" is sent
  // for the flag "actor-id", while "correlation_id" goes with "correlation-id". Both spellings are
  // compared, as the first belongs to the service and the second to the command line.
  const std::vector<ExpectedRow> rows = {
      {"account",
       1,
       "provision-batch",
       "POST",
       "/accounts/v1/provision/batch",
       {},
       true,
       T,
       "Provision member accounts in a batch",
       {},
       {kIdemHeader}},
      {"account",
       3,
       "provision-jobs",
       "GET",
       "/accounts/v1/provision/jobs",
       {},
       false,
       T,
       "List provisioning jobs",
       {{"status", "status", false, "optional: filter provisioning jobs by status"}}},
      {"account",
       4,
       "organization",
       "GET",
       "/identity/v1/accounts/{account}/organization",
       {"account"},
       false,
       T,
       "Get the account's resident organization"},
      {"account",
       14,
       "provision-job-status",
       "GET",
       "/accounts/v1/provision/jobs/{job}",
       {"job"},
       false,
       T,
       "Poll a single provisioning job"},
      {"org", 0, "directory", "GET", "/organizations/v1", {}, false, T, "List all organizations"},
      {"org",
       13,
       "scp-detach",
       "DELETE",
       "/organizations/v1/{org}/scps/{scp}/attachments/{target-type}/{target-id}",
       {"org", "scp", "target-type", "target-id"},
       false,
       T,
       "Detach an SCP from a target"},
      {"org",
       15,
       "account-lifecycle",
       "GET",
       "/organizations/v1/{org}/account-lifecycle",
       {"org"},
       false,
       T,
       "List accounts with lifecycle status (--status PLACEHOLDER|MATERIALIZING|ACTIVE|CLOSED "
       "--search <name fragment> --cursor <opaque> --limit <1..200>); the response is the 16-W2B "
       "envelope {items, next_cursor} \u2014 next_cursor is OMITTED on the last page",
       {{"search", "search", false, "optional: name fragment, case-insensitive"},
        {"cursor", "cursor", false,
         "optional: opaque page cursor from a previous page's next_cursor (a blank or malformed "
         "cursor reads page zero \u2014 the server never errors on it)"},
        {"limit", "limit", false, "optional: page size, 1..200 (default 25)"},
        {"status", "status", false,
         "optional: filter accounts by lifecycle status "
         "(PLACEHOLDER|MATERIALIZING|ACTIVE|CLOSED)"}}},
      {"org",
       16,
       "onboard-accounts",
       "POST",
       "/organizations/v1/{org}/onboarding/accounts",
       {"org"},
       true,
       T,
       "Bulk-create placeholder member accounts (body "
       "{\"ou_node_id\":\"\u2026\",\"accounts\":[{\"name\":\"\u2026\"}]}; 202 Accepted)"},
      {"org",
       17,
       "onboard-grant-operator",
       "POST",
       "/organizations/v1/{org}/onboarding/accounts/{account}:grant-operator",
       {"org", "account"},
       false,
       T,
       "Grant the first operator on a placeholder account (drives PLACEHOLDER->ACTIVE)"},
      {"org",
       19,
       "onboard-close",
       "POST",
       "/organizations/v1/{org}/onboarding/accounts/{account}:close",
       {"org", "account"},
       false,
       T,
       "Close an onboarded account \u2014 transition to terminal CLOSED (idempotent)"},
      {"org",
       20,
       "onboard-purge",
       "POST",
       "/organizations/v1/{org}/onboarding/accounts/{account}:purge",
       {"org", "account"},
       false,
       T,
       "Purge a never-materialized placeholder account (204; 409 if already materialized "
       "\u2014 close it instead)"},
      {"org",
       21,
       "onboard-progress",
       "GET",
       "/organizations/v1/{org}/onboarding/progress",
       {"org"},
       false,
       T,
       "Read the onboarding progress projection (PDR-0066 Phase 14 W5)"},
      {"org",
       22,
       "onboard-ou-skeleton",
       "POST",
       "/organizations/v1/{org}/onboarding/ou-skeleton",
       {"org"},
       true,
       T,
       "Create the eager OU skeleton (HQ/area/city/district), one synchronous transaction"},
      {"org",
       23,
       "onboard-hierarchy-import",
       "POST",
       "/organizations/v1/{org}/onboarding/hierarchy-import",
       {"org"},
       true,
       T,
       "Async bulk CSV/YAML hierarchy import via the durable relay (Idempotency-Key required, "
       "Pelmo#314)",
       {},
       {kIdemHeader}},
      {"org",
       24,
       "onboarding-bootstrap",
       "POST",
       "/organizations/v1/onboarding/bootstrap",
       {},
       true,
       T,
       "Pre-org synchronous onboarding bootstrap (AK/SK-only caller gate, 14-W1 D-01)"},
      {"org",
       33,
       "ou-batch",
       "POST",
       "/organizations/v1/{org}/ous/batch",
       {"org"},
       true,
       T,
       "Apply a batch of OU changes",
       {},
       {kIdemHeader}},
      {"org",
       34,
       "ou-get",
       "GET",
       "/organizations/v1/{org}/ous/{ou}",
       {"org", "ou"},
       false,
       T,
       "Get an OU"},
      {"org",
       41,
       "invite-accept",
       "POST",
       "/organizations/v1/{org}/member-accounts/invitations/{invite}/accept",
       {"org", "invite"},
       true,
       T,
       "Accept a member-account invitation (body REQUIRED: {account_id})"},
      {"org",
       52,
       "account-scps",
       "GET",
       "/organizations/v1/accounts/{account}/scps",
       {"account"},
       false,
       T,
       "List effective SCPs constraining an account"},
      {"quota",
       0,
       "my-quotas",
       "GET",
       "/quota/v1/accounts/me/quotas",
       {},
       false,
       T,
       "List your account quotas"},
      {"quota",
       7,
       "org-request-delete",
       "DELETE",
       "/quota/v1/organizations/{org}/quota-requests/{request}",
       {"org", "request"},
       false,
       T,
       "Delete an org quota request"},
      {"quota",
       10,
       "plan-get",
       "GET",
       "/quota/v1/plans/{plan}",
       {"plan"},
       false,
       T,
       "Get a quota plan"},
      {"audit", 0, "list", "GET", "/audit/v1/me", {}, false, T, "Your recent audit events"},
      {"audit",
       1,
       "account-events",
       "GET",
       "/audit/v1/accounts/{account}/events",
       {"account"},
       false,
       T,
       "List an account's audit events",
       {{"from", "from", true,
         "required: window start, ISO-8601 instant (e.g. 2026-08-01T00:00:00Z)"},
        {"to", "to", true, "required: window end, ISO-8601 instant (e.g. 2026-08-16T00:00:00Z)"},
        {"actorId", "actor-id", false, "optional: filter to one actor"},
        {"eventSource", "event-source", false, "optional: filter to one event source"},
        {"correlation_id", "correlation-id", false, "optional: filter to one correlation id"},
        {"export", "export", false, "optional: export format instead of a JSON page (csv|json)"},
        {"page", "page", false, "optional: zero-based page number"},
        {"size", "size", false, "optional: page size"}}},
      {"audit",
       2,
       "event",
       "GET",
       "/audit/v1/events/{event}",
       {"event"},
       false,
       T,
       "Get an audit event by id"},
      {"developer",
       4,
       "submit",
       "POST",
       "/developer/v1/services/{service}/submit",
       {"service"},
       true,
       T,
       "Submit a service for review (body is REQUIRED; its service_id must equal --service)"},
      {"developer",
       7,
       "rotate-credentials",
       "POST",
       "/developer/v1/services/{service}/credentials:rotate",
       {"service"},
       false,
       T,
       "Rotate a service's credentials"},
      {"developer",
       10,
       "test-user-delete",
       "DELETE",
       "/developer/v1/test-users/{user}",
       {"user"},
       false,
       T,
       "Delete a sandbox test operator"},
      {"service-catalog",
       0,
       "list",
       "GET",
       "/service-catalog/v1/services",
       {},
       false,
       T,
       "Browse the service catalog"},
      {"service-catalog",
       3,
       "uninstall",
       "DELETE",
       "/service-catalog/v1/installations/{installation}",
       {"installation"},
       false,
       T,
       "Uninstall an installation"},
      {"wayfold",
       0,
       "application",
       "GET",
       "/wayfold/v1/applications/{app}",
       {"app"},
       false,
       T,
       "Get a Wayfold application"},
      {"wayfold",
       2,
       "app-entry-orgs",
       "POST",
       "/wayfold/v1/app-entry/orgs",
       {},
       true,
       T,
       "List the orgs the authenticated caller may enter this app through; response "
       "{orgs:[{orgId,orgName,issuer}]} \u2014 the OIDC issuer is returned so the FE never "
       "computes realms (Pelmo 7e0b45b74)"},
      {"wayfold",
       3,
       "app-entry-org-get",
       "GET",
       "/wayfold/v1/app-entry/orgs/{orgId}",
       {"orgId"},
       false,
       T,
       "Pre-credential realm discovery for the org-scoped deep link (permitAll at the edge); "
       "response {orgId,orgName,issuer}"},
      {"wayfold",
       6,
       "validate-launch-ticket",
       "POST",
       "/wayfold/v1/launch-tickets/validate",
       {},
       true,
       T,
       "Validate a launch ticket"},
      {"directory",
       0,
       "accounts",
       "GET",
       "/directory/v1/accounts",
       {},
       false,
       T,
       "Search the ACTIVE-account directory (cross-org counterparty picker)",
       {{"q", "q", false, "optional: name substring, case-insensitive"},
        {"page", "page", false, "optional: zero-based page number (default 0)"},
        {"size", "size", false, "optional: page size 1..100 (default 20)"}}},
      {"platform-assignment",
       1,
       "approve",
       "POST",
       "/identity/v1/platform-scope-assignments/{assignment}/approve",
       {"assignment"},
       true,
       P,
       "Approve a proposed platform-scope assignment (the proposing session itself is refused)"},
      {"platform-assignment",
       2,
       "list",
       "GET",
       "/identity/v1/platform-scope-assignments",
       {},
       false,
       P,
       "List platform-scope assignments",
       {{"state", "state", false, "optional: proposed | active (default: all states)"}}},
      {"platform-group",
       0,
       "add-member",
       "POST",
       "/identity/v1/platform-groups/{group}/members",
       {"group"},
       true,
       P,
       "Add a member to an org-less platform group"},
      {"platform-group",
       1,
       "remove-member",
       "DELETE",
       "/identity/v1/platform-groups/{group}/members/{principal}",
       {"group", "principal"},
       false,
       P,
       "Remove a member from an org-less platform group"},
      {"platform-provisioning-jobs",
       0,
       "get",
       "GET",
       "/identity/v1/platform-provisioning-jobs/{job}",
       {"job"},
       false,
       P,
       "Get one platform provisioning job"},
      {"platform-provisioning-jobs",
       1,
       "retry",
       "POST",
       "/identity/v1/platform-provisioning-jobs/{job}/retry",
       {"job"},
       true,
       P,
       "Retry a failed provisioning job"},
      {"platform-organizations",
       2,
       "create",
       "POST",
       "/identity/v1/platform-organizations",
       {},
       true,
       P,
       "Create a platform organization"},
      {"platform-organizations",
       4,
       "delete",
       "DELETE",
       "/identity/v1/platform-organizations/{organizationId}",
       {"organizationId"},
       true,
       P,
       "Delete a platform organization"},
      {"platform-admins",
       0,
       "reset-mfa",
       "POST",
       "/identity/v1/platform-admins/{userId}/reset-mfa",
       {"userId"},
       true,
       P,
       "Reset MFA for a platform admin user"},
      {"service-registration-review",
       1,
       "get",
       "GET",
       "/service-catalog/v1/service-registrations/{serviceId}/review",
       {"serviceId"},
       false,
       P,
       "Review one service-registration manifest"},
      {"service-registration-review",
       2,
       "decide",
       "POST",
       "/service-catalog/v1/service-registrations/{serviceId}/decision",
       {"serviceId"},
       true,
       P,
       "Record a platform decision on a service registration"},
      {"managed-scps",
       0,
       "list",
       "GET",
       "/organizations/v1/managed-scps",
       {},
       false,
       P,
       "List platform-managed SCP templates"},
      {"audit-verify-chain",
       0,
       "verify-chain",
       "GET",
       "/audit/v1/events/verify-chain",
       {},
       false,
       P,
       "Verify the audit event hash chain",
       {{"since", "since", true,
         "required: window start, ISO-8601 instant (e.g. 2026-08-30T00:00:00Z)"},
        {"until", "until", true,
         "required: window end, ISO-8601 instant (e.g. 2026-08-31T00:00:00Z)"}}},
      {"platform-accounts",
       0,
       "list",
       "GET",
       "/identity/v1/platform-accounts",
       {},
       false,
       P,
       "List platform accounts",
       {{"status", "status", false, "optional: filter by account status"},
        {"q", "q", false, "optional: free-text search"}}},
      {"platform-accounts",
       3,
       "suspend",
       "POST",
       "/identity/v1/platform-accounts/{account}/suspend",
       {"account"},
       false,
       P,
       "Suspend an account (confirm=true required)",
       {{"confirm", "confirm", true, "required: confirm=true for destructive operations"}}},
      {"platform-accounts",
       4,
       "restore",
       "POST",
       "/identity/v1/platform-accounts/{account}/restore",
       {"account"},
       false,
       P,
       "Restore a suspended account (confirm=true required)",
       {{"confirm", "confirm", true, "required: confirm=true for destructive operations"}}},
      {"platform-audit",
       0,
       "list",
       "GET",
       "/identity/v1/platform-audit",
       {},
       false,
       P,
       "List platform audit events (Annalix)",
       {{"account_id", "account-id", false, "optional: filter to one account"},
        {"actor", "actor", false, "optional: filter to one actor"},
        {"event_type", "event-type", false, "optional: filter to one event type"},
        {"correlation_id", "correlation-id", false, "optional: filter to one correlation id"},
        {"from", "from", false, "optional: window start, ISO-8601 instant"},
        {"to", "to", false, "optional: window end, ISO-8601 instant"},
        {"page", "page", false, "optional: zero-based page number"},
        {"size", "size", false, "optional: page size"}}},
      {"platform-audit",
       1,
       "get",
       "GET",
       "/identity/v1/platform-audit/{event}",
       {"event"},
       false,
       P,
       "Get one platform audit event (Annalix)"},
      {"platform-residency",
       0,
       "record",
       "POST",
       "/residency/v1/consent/record",
       {},
       true,
       P,
       "Record a consent the TENANT granted elsewhere, from its signed artifact (PDP "
       "residency:Consent:Record). The operator never GRANTS one \u2014 Pelmo#729 ruling. Body: "
       "tenant_id, from_region, to_region, scope, purpose, granted_by, expires_at, evidence"},
      {"platform-residency",
       2,
       "list",
       "POST",
       "/residency/v1/consent/list",
       {},
       true,
       P,
       "List residency consents (PDP residency:Consent:Read \u2014 the read-only operator's "
       "verb). Body: tenant_id, limit"},
      {"platform-home-region",
       0,
       "bind",
       "POST",
       "/home-region/v1/bind",
       {},
       true,
       P,
       "Bind a tenant's home region \u2014 SET-ONCE and operator-only, both enforced in the "
       "service. Body: account_id, home_region (a region the platform serves, or it is "
       "refused). PLT-0089 D2 / Pelmo#879"},
  };
  // Tallies expectations by group for the coverage check below, as the resource test does for its
  // tables.
  std::map<std::string_view, int> checked;
  for (const ExpectedRow& e : rows) {
    expectRow(groupOps(e.table), e);
    ++checked[e.table];
  }
  for (const auto& g : flatGroups()) {
    // Five groups have a single row and need one expectation: "directory", "platform-admins",
    // "managed-scps", "audit-verify-chain" and "platform-home-region". The others need two, and a
    // group with no expectation reads as zero and fails.
    EXPECT_GE(checked[g.Name], g.Ops.size() == 1 ? 1 : 2) << g.Name;
  }
}

// The org group's verbs, methods, paths and bodies in order; its identifiers
// follow from the path placeholders.
TEST(PelmoTables, OrgRowsInOrder) {
  // A reduced row for checking a long table in full. Help texts and flags are left out here;
  // FlatGroupRowsMatchExpected compares those for the org rows it selects.
  struct R {
    std::string_view verb, method, path;
    bool body;
  };
  // Covers the 53 rows from index 0, "directory", to index 52, "account-scps". Several neighbours
  // share a path and differ in method alone: "directory" and "create" both use /organizations/v1,
  // with GET and POST. The verb, and not the path, is therefore what identifies a row.
  const std::vector<R> want = {
      {"directory", "GET", "/organizations/v1", false},
      {"create", "POST", "/organizations/v1", true},
      {"get", "GET", "/organizations/v1/{org}", false},
      {"update", "PUT", "/organizations/v1/{org}", true},
      {"delete", "DELETE", "/organizations/v1/{org}", false},
      {"tree", "GET", "/organizations/v1/{org}/tree", false},
      {"scp-list", "GET", "/organizations/v1/{org}/scps", false},
      {"scp-create", "POST", "/organizations/v1/{org}/scps", true},
      {"scp-get", "GET", "/organizations/v1/{org}/scps/{scp}", false},
      {"scp-update", "PUT", "/organizations/v1/{org}/scps/{scp}", true},
      {"scp-delete", "DELETE", "/organizations/v1/{org}/scps/{scp}", false},
      {"scp-attachments", "GET", "/organizations/v1/{org}/scps/{scp}/attachments", false},
      {"scp-attach", "POST", "/organizations/v1/{org}/scps/{scp}/attachments", true},
      {"scp-detach", "DELETE",
       "/organizations/v1/{org}/scps/{scp}/attachments/{target-type}/{target-id}", false},
      {"accounts", "GET", "/organizations/v1/{org}/accounts", false},
      {"account-lifecycle", "GET", "/organizations/v1/{org}/account-lifecycle", false},
      {"onboard-accounts", "POST", "/organizations/v1/{org}/onboarding/accounts", true},
      {"onboard-grant-operator", "POST",
       "/organizations/v1/{org}/onboarding/accounts/{account}:grant-operator", false},
      {"onboard-provision-service-user", "POST",
       "/organizations/v1/{org}/onboarding/accounts/{account}:provision-service-user", false},
      {"onboard-close", "POST", "/organizations/v1/{org}/onboarding/accounts/{account}:close",
       false},
      {"onboard-purge", "POST", "/organizations/v1/{org}/onboarding/accounts/{account}:purge",
       false},
      {"onboard-progress", "GET", "/organizations/v1/{org}/onboarding/progress", false},
      {"onboard-ou-skeleton", "POST", "/organizations/v1/{org}/onboarding/ou-skeleton", true},
      {"onboard-hierarchy-import", "POST", "/organizations/v1/{org}/onboarding/hierarchy-import",
       true},
      {"onboarding-bootstrap", "POST", "/organizations/v1/onboarding/bootstrap", true},
      {"account-get", "GET", "/organizations/v1/{org}/accounts/{account}", false},
      {"account-update", "PUT", "/organizations/v1/{org}/accounts/{account}", true},
      {"account-suspend", "POST", "/organizations/v1/{org}/accounts/{account}/suspend", false},
      {"account-restore", "POST", "/organizations/v1/{org}/accounts/{account}/restore", false},
      {"remove-account", "DELETE", "/organizations/v1/{org}/accounts/{account}", false},
      {"move-account", "PUT", "/organizations/v1/{org}/accounts/{account}/ou", true},
      {"ou-list", "GET", "/organizations/v1/{org}/ous", false},
      {"ou-create", "POST", "/organizations/v1/{org}/ous", true},
      {"ou-batch", "POST", "/organizations/v1/{org}/ous/batch", true},
      {"ou-get", "GET", "/organizations/v1/{org}/ous/{ou}", false},
      {"ou-update", "PUT", "/organizations/v1/{org}/ous/{ou}", true},
      {"ou-delete", "DELETE", "/organizations/v1/{org}/ous/{ou}", false},
      {"ou-accounts", "GET", "/organizations/v1/{org}/ous/{ou}/accounts", false},
      {"leave", "POST", "/organizations/v1/{org}/leave", false},
      {"invite-create", "POST", "/organizations/v1/{org}/member-accounts/invitations", true},
      {"invite-list", "GET", "/organizations/v1/{org}/member-accounts/invitations", false},
      {"invite-accept", "POST",
       "/organizations/v1/{org}/member-accounts/invitations/{invite}/accept", true},
      {"invite-decline", "POST",
       "/organizations/v1/{org}/member-accounts/invitations/{invite}/decline", false},
      {"delegation-list", "GET", "/organizations/v1/{org}/delegations", false},
      {"delegation-create", "POST", "/organizations/v1/{org}/delegations", true},
      {"delegation-delete", "DELETE", "/organizations/v1/{org}/delegations/{delegation}", false},
      {"service-installations", "GET", "/organizations/v1/{org}/service-installations", false},
      {"install-service", "POST", "/organizations/v1/{org}/service-installations", true},
      {"delegated-admins", "GET", "/organizations/v1/{org}/delegated-admins", false},
      {"register-delegated-admin", "POST", "/organizations/v1/{org}/delegated-admins", true},
      {"deregister-delegated-admin", "DELETE", "/organizations/v1/{org}/delegated-admins/{service}",
       false},
      {"reparent-ou", "PATCH", "/organizations/v1/{org}/ous/{ou}/parent", true},
      {"account-scps", "GET", "/organizations/v1/accounts/{account}/scps", false},
  };
  auto ops = groupOps("org");
  // Guards the parallel indexing below and also reports an unknown group, for which groupOps gives
  // an empty span.
  ASSERT_EQ(ops.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(std::string(want[i].verb));
    EXPECT_EQ(ops[i].Verb, want[i].verb);
    EXPECT_EQ(ops[i].Method, want[i].method);
    EXPECT_EQ(ops[i].Path, want[i].path);
    EXPECT_EQ(ops[i].Body, want[i].body);
    // Checks that some help text is there without comparing it, so rewording a row that has no
    // full expectation elsewhere does not break this test.
    EXPECT_FALSE(ops[i].Help.empty());
  }
}

// ---- invariants of every table ------------------------------------------------

std::vector<std::string> placeholders(std::string_view path) {
  // Captures the text between a pair of braces that contains no further brace. For
  // "/a/{org}/b/{account}:close" the captures are "org" and "account"; the suffix after the brace
  // is left out. The star admits an empty name, so "{}" would be returned as an empty string
  // instead of being overlooked. It is static so the pattern is compiled once and not on each
  // call.
  static const std::regex re(R"(\{([^{}]*)\})");
  std::vector<std::string> out;
  // sregex_iterator works on std::string iterators, which a string_view cannot supply. The copy
  // has to stay alive and unchanged through the loop, as the iterator and its matches point into
  // it.
  std::string p(path);
  // A default-constructed sregex_iterator is the end marker, so a path without placeholders skips
  // the loop and gives an empty vector.
  for (auto it = std::sregex_iterator(p.begin(), p.end(), re); it != std::sregex_iterator(); ++it) {
    // Index 1 is the captured name; index 0 would be the whole match with its braces. str() makes
    // an owned string, which is needed because the match refers to the local copy that is
    // destroyed on return.
    out.push_back((*it)[1].str());
  }
  return out;
}

// Applies the common row rules to one table, whether it comes from an identity resource or a flat
// group. Most checks are EXPECTs, so one row can report several faults; an empty path is the
// exception and ends the check of the whole table.
void checkTable(std::string_view name, std::span<const Op> ops) {
  SCOPED_TRACE(std::string(name));
  // Fetched once for the table, not for each row. The set holds std::string, which is why the flag
  // names are converted before being looked up further down.
  const std::set<std::string> reserved = vorn::tests::reservedFlagNames();
  // Local to the call, so verbs must be unique within a table but may recur between tables: "list"
  // appears in many of them. The lookup helper row() depends on this uniqueness, as it returns the
  // first match.
  std::set<std::string_view> verbs;
  for (const Op& op : ops) {
    SCOPED_TRACE(std::string(op.Verb));
    EXPECT_FALSE(op.Verb.empty());
    EXPECT_TRUE(verbs.insert(op.Verb).second) << "duplicate verb";
    EXPECT_TRUE(op.Audience.text() == T || op.Audience.text() == P) << op.Audience.text();
    // The comparison is case-sensitive and the set is closed, so "get" or "HEAD" would be
    // rejected. A table that needs another method has to have it added here.
    EXPECT_TRUE(op.Method == "GET" || op.Method == "POST" || op.Method == "PUT" ||
                op.Method == "PATCH" || op.Method == "DELETE")
        << op.Method;
    // Fatal because the next check reads the first character, and indexing an empty path is not
    // allowed. It returns from checkTable, so later rows of the same table are not examined in
    // that run.
    ASSERT_FALSE(op.Path.empty());
    EXPECT_EQ(op.Path[0], '/');
    EXPECT_FALSE(op.Help.empty());

    // A placeholder written twice would be one identifier.
    const auto idList = vorn::dispatch::ids(op);
    std::vector<std::string> ids(idList.begin(), idList.end());
    // Ties the dispatcher's identifiers to an independent reading of the path, including their
    // order and number. For "/x/{a}/y/{a}" placeholders() gives two entries, so an identifier list
    // with a single "a" would fail, which keeps repeated placeholders out of the tables.
    EXPECT_EQ(placeholders(op.Path), ids);

    for (const auto& q : op.Queries) EXPECT_FALSE(q.Name.empty());
    for (const auto& h : op.Headers) EXPECT_FALSE(h.Name.empty());
    // Every flag the dispatcher offers for the row has its own name.
    for (const auto& f : vorn::dispatch::rowFlags(op, pelmo::kSettings)) {
      EXPECT_FALSE(f.Name.empty());
      // Within a row, identifiers and query or header flags share one command line, so a query
      // flag that takes the name of a path identifier would clash with it. rowFlags marks such a
      // repeat, and the name is printed to show which one to rename.
      EXPECT_FALSE(f.Shadowed) << "flag repeated: " << f.Name;
      // Keeps table flags clear of the names in the reserved set. A new reserved name can make
      // existing rows fail here without any change to the tables.
      EXPECT_EQ(reserved.count(std::string(f.Name)), 0u) << "reserved flag: " << f.Name;
    }
    // Reads as an implication: a row with body-merge fields must also accept a body. A row without
    // such fields passes whatever its Body value is.
    EXPECT_TRUE(op.BodyMerge.size() == 0 || op.Body);
  }
}

TEST(PelmoTables, EveryTableKeepsTheRowInvariants) {
  for (const auto& r : pelmo::identityResources()) {
    // Identity resources go through the common rules first and then meet two stricter ones below
    // that flat groups do not have.
    checkTable(r.Name, r.Ops);
    for (const Op& op : r.Ops) {
      // Identity rows are for tenants alone. The help test further down depends on this when it
      // expects an empty resource list for the operator audience.
      EXPECT_EQ(op.Audience.text(), T) << r.Name << " " << op.Verb;
      // Header flags are confined to flat groups. This lets IdempotencyKeyHeaderRows search the
      // flat groups alone and still account for every header in the module's tables.
      EXPECT_EQ(op.Headers.size(), 0u) << r.Name << " " << op.Verb;
    }
  }
  for (const auto& g : flatGroups()) checkTable(g.Name, g.Ops);
}

TEST(PelmoTables, GroupNamesAndAliasesAreDistinct) {
  // Starts with the identity group's own name and alias, as flatGroups() leaves that group out. A
  // flat group that claimed either word would otherwise pass this test and be ambiguous on the
  // command line.
  std::set<std::string_view> names = {pelmo::kIdentityGroupName, pelmo::kIdentityGroupAlias};
  for (const auto& g : flatGroups()) {
    EXPECT_TRUE(names.insert(g.Name).second) << g.Name;
    // Aliases go into the same set as the names, so an alias may clash neither with another alias
    // nor with a group's primary name.
    for (std::string_view a : g.Aliases) EXPECT_TRUE(names.insert(a).second) << a;
  }
  // The sum is the two identity words, the 20 flat groups and their 6 aliases: "accounts", three
  // for "org", "dev" and "catalog". As the two starting entries are not checked on insertion, the
  // size also shows whether they differ from each other.
  EXPECT_EQ(names.size(), 2u + 20u + 6u);
}

// The identity dispatcher offers no --idempotency-key, so the rows that need a
// key demand it through a required header flag; exactly these three do.
TEST(PelmoTables, IdempotencyKeyHeaderRows) {
  // States the condition that makes the header flags necessary. If the dispatcher were switched to
  // another mode, the three rows below would have to be reconsidered together with it.
  EXPECT_EQ(pelmo::kSettings.Idempotency, vorn::dispatch::IdempotencyMode::None);
  std::vector<std::string> found;
  for (const auto& g : flatGroups()) {
    for (const Op& op : g.Ops) {
      for (const HeaderFlag& h : op.Headers) {
        // Runs for each header in the flat groups, so the idempotency key is the one header these
        // tables may carry, and it must be required wherever it appears. A different header would
        // fail here before the list of rows is compared.
        EXPECT_EQ(h.Name, "Idempotency-Key");
        EXPECT_EQ(h.Flag, "idempotency-key");
        EXPECT_TRUE(h.Required);
        found.push_back(std::string(g.Name) + " " + std::string(op.Verb));
      }
    }
  }
  // The order is that of registration and then of rows: "account" comes before "org", and within
  // "org" index 23 comes before 33. The extra parentheses keep the commas of the braced list from
  // being taken as separate macro arguments.
  EXPECT_EQ(found, (std::vector<std::string>{"account provision-batch",
                                             "org onboard-hierarchy-import", "org ou-batch"}));
}

// ---- identity group texts and dispatcher settings -----------------------------

TEST(PelmoIdentityGroup, NamesAndShortHelp) {
  const auto& g = identityGroup();
  EXPECT_EQ(g.Name, "identity");
  // Both sides go through list() so the aliases are compared as vectors of the same type, using
  // the braced-list overload for the expected side.
  EXPECT_EQ(list(g.Aliases), list({"id"}));
  EXPECT_EQ(g.Short,
            "Identity control-plane commands (service users, workforce users, groups, roles, "
            "policies, credentials, IdC, STS).");
  // Together with the next check this gives the shape opposite to a flat group: operations are
  // reached through resources and none sit on the group itself. The 23 matches the number of
  // resources counted in the first test.
  EXPECT_EQ(g.Resources.size(), 23u);
  EXPECT_TRUE(g.Ops.empty());
}

// What a test needs from one run of the identity group: its status and the text it printed. The
// text is a copy, since the stream it came from is local to runIdentity.
struct Ran {
  vorn::util::Status status;
  std::string out;
};
// Runs the group in process with string streams in place of the console. The argument list starts
// after the group name, so {"help"} stands for "vorn identity help". Tests pass an audience when
// they want the group as seen by that audience.
Ran runIdentity(const std::vector<std::string>& args, std::string audience = "") {
  vorn::tiers::ModuleGroup g(pelmo::kModule, identityGroup(), std::move(audience));
  std::istringstream in;
  // Standard error has its own stream so that its text cannot mix with the output being compared.
  // It is not returned; the tests judge failures by the status.
  std::ostringstream out, err;
  // A default-constructed runtime is enough here, as the tests using this helper ask for help or
  // name an unknown resource, and neither case reaches an operation.
  const vorn::credentials::Runtime rt;
  const vorn::dispatch::TierCall call{
      vorn::util::Deadline::none(), rt, {}, false, vorn::util::Streams{in, out, err}};
  // Must precede reading the output, since run() writes to the stream during the call. The status
  // is held in a variable so that the text is collected afterwards.
  vorn::util::Status st = g.run(args, call);
  return {st, out.str()};
}

// Fixed start of the identity help, up to and including the "Resources:" line. Both the help
// output and the text attached to an unknown-resource error begin with it, so a change of wording
// is made once here for both tests.
const std::string kIdentityHelpHead =
    "VORN Pelmo identity\n\nUsage:\n  vorn identity <resource> <subcommand> [flags]\n  vorn "
    "identity <resource> help\n\nResources:\n";

TEST(PelmoIdentityGroup, HelpListsResourcesSorted) {
  const std::string help = runIdentity({"help"}).out;
  // Fatal because the next check takes a substring starting at the length of the head, and substr
  // throws std::out_of_range when the text is shorter than that.
  ASSERT_EQ(help.substr(0, kIdentityHelpHead.size()), kIdentityHelpHead);
  // Fifteen characters are two spaces, the ten of "access-key", a newline and the two spaces that
  // indent the next entry. Including that indent shows that the name ends there and that another
  // entry follows in the same layout.
  EXPECT_EQ(help.substr(kIdentityHelpHead.size(), 15), "  access-key\n  ");
  EXPECT_TRUE(help.ends_with("  trust-policy\n  workforce-invite\n  workload-identity\n\n"));
  // Byte order: "service-user" before "service-user-credential-policy", "sign-in" after both.
  EXPECT_NE(help.find("  service-user\n  service-user-credential-policy\n  sign-in\n"),
            std::string::npos);
  // No resource keeps an operator row.
  EXPECT_EQ(runIdentity({}, "platform-operator").out, kIdentityHelpHead + "\n");
}

TEST(PelmoIdentityGroup, Messages) {
  // Pairs of an unknown word and the form it takes in the message. The second has a quote inside,
  // so a"b must come out as "a\"b" with the inner quote escaped. The first pair spells out its
  // type so that the second can be a plain braced list.
  for (auto [word, quoted] :
       {std::pair<std::string, std::string>{"policies", "\"policies\""}, {"a\"b", "\"a\\\"b\""}}) {
    Ran r = runIdentity({word});
    // Fatal because the checks that follow read error(), which is meaningful when the status is a
    // failure.
    ASSERT_FALSE(r.status.ok());
    EXPECT_TRUE(r.status.error().is(vorn::util::ErrorKind::Usage));
    EXPECT_EQ(r.status.error().Message, "vorn identity: unknown resource " + quoted);
    // The text after the message is a newline and then the help, so 1 is added to the length of
    // the head. Comparing this prefix leaves the resource list out, as its order has its own test.
    EXPECT_EQ(r.status.error().After.substr(0, 1 + kIdentityHelpHead.size()),
              "\n" + kIdentityHelpHead);
  }
  // The two helpers word their messages differently: a resource is introduced as "identity
  // resource" and a flat group as "group", each with its name in quotes and the detail after a
  // colon.
  EXPECT_EQ(vorn::tiers::resourceViolation("self", "boom"), "identity resource \"self\": boom");
  EXPECT_EQ(vorn::tiers::flatGroupViolation("org", "boom"), "group \"org\": boom");
}

TEST(PelmoDispatchSettings, Values) {
  // The same settings object is passed to rowFlags in checkTable. Changing a value here can
  // therefore alter which flags a row offers, and with that the result of the checks for repeated
  // and reserved names.
  const auto& s = pelmo::kSettings;
  EXPECT_EQ(s.Idempotency, vorn::dispatch::IdempotencyMode::None);
  EXPECT_EQ(s.IdempotencyHelp, "");
  EXPECT_FALSE(s.StatusFlag);
  EXPECT_EQ(s.StatusHelp, "");
  EXPECT_EQ(s.BodyFileHelp, "path to a file containing the raw JSON request body ('-' for stdin)");
  EXPECT_EQ(s.VerbWidth, 22);
}

// Finds a row by verb instead of position, so the tests below survive a reordering of the tables.
// Verbs are unique within a table, as checkTable verifies, so the first match is the one meant. An
// unknown verb or an empty span gives nullptr, which callers must rule out before use.
const Op* row(std::span<const Op> ops, std::string_view verb) {
  for (const Op& op : ops) {
    if (op.Verb == verb) return &op;
  }
  return nullptr;
}

TEST(PelmoHelpFlags, SynopsisOfTableRows) {
  // Holds a pointer into the operation table and the synopsis expected for it. The pointer may be
  // null if a name no longer exists, which the loop checks.
  struct Case {
    const Op* op;
    std::string_view want;
  };
  // The pieces begin with a space so they can be appended to a command. Required flags appear as
  // "--name <value>", while optional ones share one bracket and are written with "<v>". Path
  // identifiers are not part of the text: "policy list" needs {account} in its path, yet its
  // synopsis is " [--scope <v>]".
  const Case cases[] = {
      {row(resourceOps("self"), "get"), ""},
      {row(resourceOps("inline-policy"), "list"), " --principal-id <value> [--principal-type <v>]"},
      {row(resourceOps("inline-policy"), "create"), " [--body <json> | --body-file <path>]"},
      {row(resourceOps("sts"), "sessions"), " --account-id <value>"},
      {row(resourceOps("policy"), "list"), " [--scope <v>]"},
      {row(groupOps("account"), "provision-batch"),
       " --idempotency-key <value> [--body <json> | --body-file <path>]"},
      {row(groupOps("audit"), "account-events"),
       " --from <value> --to <value> [--actor-id <v> --event-source <v> --correlation-id <v> "
       "--export <v> --page <v> --size <v>]"},
  };
  for (const Case& c : cases) {
    // Must come before the dereference on the next line. As it is fatal inside the test itself,
    // the remaining cases are skipped when a row cannot be found.
    ASSERT_NE(c.op, nullptr);
    EXPECT_EQ(pelmo::helpFlags(*c.op), c.want) << c.op->Verb;
  }
}

// Optional headers and body-merge fields stay out of the synopsis; required
// parts keep their order (queries, headers, body) ahead of the optional list.
const QueryFlag kSyntheticQueries[] = {{.Name = "a", .Flag = "opt-a"},
                                       {.Name = "b", .Flag = "req-b", .Required = true}};
// As with the queries above, the optional entry is placed first and the required one second. The
// expected synopsis starts with the required parts, so a result that merely followed the array
// order would be noticed. These arrays share namespace scope with the row that refers to them and
// so last as long as it does.
const HeaderFlag kSyntheticHeaders[] = {{.Name = "H1", .Flag = "hdr-opt"},
                                        {.Name = "H2", .Flag = "hdr-req", .Required = true}};
// Marked as required on purpose: the field still has to stay out of the synopsis, which shows that
// being a merge field, and not being optional, is what hides it.
const vorn::dispatch::BodyField kSyntheticMerge[] = {
    {.Flag = "merged", .JSONKey = "m", .Required = true}};
// Combines in one row what the real tables do not: optional and required headers together with a
// merge field. Body is true, in keeping with the rule that a row with merge fields accepts a body,
// and it also brings the body choice into the synopsis.
const Op kSynthetic[] = {
    {.Verb = "x",
     .Method = "POST",
     .Path = "/x",
     .Audience = "tenant-external",
     .Body = true,
     .Help = "x",
     .Queries = kSyntheticQueries,
     .Headers = kSyntheticHeaders,
     .BodyMerge = kSyntheticMerge},
};

TEST(PelmoHelpFlags, HidesOptionalHeadersAndBodyMerge) {
  // Tracing the result: the required query "req-b" comes first, then the required header
  // "hdr-req", then the body choice, then the optional query "opt-a" in brackets. "hdr-opt" and
  // "merged" do not appear.
  EXPECT_EQ(
      pelmo::helpFlags(kSynthetic[0]),
      " --req-b <value> --hdr-req <value> [--body <json> | --body-file <path>] [--opt-a <v>]");
}

TEST(PelmoOneTimePassword, OnlyThatRowWithAnAPIErrorIsShortened) {
  // The second row is a neighbour from the same resource whose error must be left as it is, which
  // shows that the choice is made by row and not by resource.
  const Op* otp = row(resourceOps("idc-user"), "issue-one-time-password");
  const Op* reset = row(resourceOps("idc-user"), "reset-password");
  ASSERT_NE(otp, nullptr);
  ASSERT_NE(reset, nullptr);
  // The renderer is given a path and has to recognize this one, so the constant and the table must
  // hold the same text. Changing the route in the table alone would turn the special handling off,
  // and this check reports that.
  EXPECT_EQ(otp->Path, pelmo::kOneTimePasswordPath);
  // Two API errors of the same tier with different status codes and bodies. The first serves the
  // matching row, the second the cases where the path does not match.
  const vorn::util::Error forbidden = vorn::tiers::apiError(pelmo::kTier, 403, "{}");
  const vorn::util::Error failed = vorn::tiers::apiError(pelmo::kTier, 500, "");
  // The shortened message holds the tier name and the status code. The response body, here "{}",
  // is not in it.
  EXPECT_EQ(pelmo::renderOneTimePasswordError(otp->Path, forbidden),
            "pelmo request failed: HTTP 403");
  // The row matches, but this error was built from plain text and not by apiError, so no shortened
  // message is produced.
  EXPECT_EQ(pelmo::renderOneTimePasswordError(otp->Path, vorn::util::Error("network down")), "");
  // Here the row and the status fit, but the error belongs to another tier. Matching the path
  // alone is therefore not enough to shorten it.
  EXPECT_EQ(pelmo::renderOneTimePasswordError(
                otp->Path, vorn::tiers::apiError(vorn::tiers::emporo::kTier, 403, "")),
            "");
  // The reverse case: a proper API error of the right tier, but for the password reset row, gives
  // no shortened text either.
  EXPECT_EQ(pelmo::renderOneTimePasswordError(reset->Path, failed), "");
  // The comparison is with the path as written in the table, placeholders included. A path with o1
  // and u1 filled in does not match, so callers have to pass op.Path and not the address built for
  // the request.
  EXPECT_EQ(pelmo::renderOneTimePasswordError(
                "/identity/v1/organizations/o1/identity-center/users/u1/one-time-password", failed),
            "");
}

}  // namespace

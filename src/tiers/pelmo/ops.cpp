/*
 * Declares the identity tier's commands as static tables and answers lookups and help text over
 * them. A word after the identity group is matched against kResources by findIdentityResource,
 * while the other groups reach the caller through pelmoFlatGroups. Both tables hold names and
 * function pointers; calling Ops builds that one table's rows on first use and returns a view of
 * them, not filtered by audience. In a row, IDs names the path's placeholders in path order. The
 * string helpers at the end turn a row, a name or a status into help and error text.
 */
#include "tiers/pelmo/ops.h"

#include <algorithm>

#include "text/text.h"

namespace vorn::tiers::pelmo {
namespace {

// Rows of the identity resources and of the flat groups from account to directory carry kTenant;
// rows from platform-assignment onwards carry kOperator. No table mixes the two, so a new operator
// row belongs in an operator group rather than beside a similar tenant row.
constexpr std::string_view kTenant = dispatch::kTenantExternal;
// The path does not reveal the audience. /audit/v1/events/{event} is a tenant row while
// /audit/v1/events/verify-chain is an operator row, so the Audience field has to be set with care
// on a copied row.
constexpr std::string_view kOperator = dispatch::kPlatformOperator;

// ---- resources of the `identity` group ----------------------------------------

// self
std::span<const dispatch::Op> resSelf() {
  // The array must be static because the returned span only points at it: with a plain local, the
  // caller would hold a dangling view, and the lists inside the rows would be gone as well. The
  // language builds it once, on the first call, even if several threads arrive together. This row
  // takes no ID, flag or body, so pelmoHelpFlags returns an empty string for it. The same pattern
  // holds for the tables below.
  static const dispatch::Op rows[] = {
      {.Verb = "get",
       .Method = "GET",
       .Path = "/identity/v1/self",
       .Audience = kTenant,
       .Help = "Get the current caller's identity"},
  };
  // The array converts to a span that carries its own length, so adding or removing a row above
  // needs no count changed elsewhere.
  return rows;
}

// inline-policy
std::span<const dispatch::Op> resInlinePolicy() {
  // list demands a principal, so its help synopsis comes out as " --principal-id <value>
  // [--principal-type <v>]": the required flag stands bare, the optional one in brackets. Flag is
  // the hyphenated command-line spelling, while Name keeps the camel case of the query parameter.
  // list and create share one path and differ by method. The refusal of create on customer
  // accounts, described in its help, comes from the service; nothing in the row blocks the call.
  static const dispatch::Op rows[] = {
      {.Verb = "list",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/iam-inline-policies",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "List inline policies",
       .Queries = {{.Name = "principalId",
                    .Flag = "principal-id",
                    .Required = true,
                    .Help = "required: the principal whose inline policies to list"},
                   {.Name = "principalType",
                    .Flag = "principal-type",
                    .Help = "optional: restrict to one principal type"}}},
      {.Verb = "create",
       .Method = "POST",
       .Path = "/identity/v1/accounts/{account}/iam-inline-policies",
       .Audience = kTenant,
       .IDs = {"account"},
       .Body = true,
       .Help = "Put an inline policy on a principal (refused on customer accounts: "
               "IAM_INLINE_POLICY_FORBIDDEN_ON_PRODUCTION; use a managed policy)"},
      {.Verb = "get",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/iam-inline-policies/{policy}",
       .Audience = kTenant,
       .IDs = {"account", "policy"},
       .Help = "Get an inline policy"},
      {.Verb = "update",
       .Method = "PUT",
       .Path = "/identity/v1/accounts/{account}/iam-inline-policies/{policy}",
       .Audience = kTenant,
       .IDs = {"account", "policy"},
       .Body = true,
       .Help = "Update an inline policy"},
      {.Verb = "delete",
       .Method = "DELETE",
       .Path = "/identity/v1/accounts/{account}/iam-inline-policies/{policy}",
       .Audience = kTenant,
       .IDs = {"account", "policy"},
       .Help = "Delete an inline policy"},
  };
  return rows;
}

// permission-boundary
std::span<const dispatch::Op> resPermissionBoundary() {
  // set addresses the account's collection, while get and delete name the principal in the {user}
  // segment. With no principal in its path, set can only carry it in the JSON body. A boundary has
  // no identifier of its own here: account and user together address it, so these verbs deal with
  // one boundary per principal. There is no list row.
  static const dispatch::Op rows[] = {
      {.Verb = "set",
       .Method = "POST",
       .Path = "/identity/v1/accounts/{account}/permission-boundaries",
       .Audience = kTenant,
       .IDs = {"account"},
       .Body = true,
       .Help = "Set a permission boundary on a principal"},
      {.Verb = "get",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/permission-boundaries/{user}",
       .Audience = kTenant,
       .IDs = {"account", "user"},
       .Help = "Get a principal's permission boundary"},
      {.Verb = "delete",
       .Method = "DELETE",
       .Path = "/identity/v1/accounts/{account}/permission-boundaries/{user}",
       .Audience = kTenant,
       .IDs = {"account", "user"},
       .Help = "Remove a principal's permission boundary"},
  };
  return rows;
}

// resource-policy
std::span<const dispatch::Op> resResourcePolicy() {
  // Five verbs over two paths: list and create work on the collection, while get, update and
  // delete work on one {policy}. Body is set on create and update alone, so pelmoHelpFlags gives "
  // [--body <json> | --body-file <path>]" for those two and an empty string for the other three.
  // Forgetting Body on a new writing row would leave the body flags out of its help.
  static const dispatch::Op rows[] = {
      {.Verb = "list",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/resource-policies",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "List resource policies"},
      {.Verb = "create",
       .Method = "POST",
       .Path = "/identity/v1/accounts/{account}/resource-policies",
       .Audience = kTenant,
       .IDs = {"account"},
       .Body = true,
       .Help = "Create a resource policy"},
      {.Verb = "get",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/resource-policies/{policy}",
       .Audience = kTenant,
       .IDs = {"account", "policy"},
       .Help = "Get a resource policy"},
      {.Verb = "update",
       .Method = "PUT",
       .Path = "/identity/v1/accounts/{account}/resource-policies/{policy}",
       .Audience = kTenant,
       .IDs = {"account", "policy"},
       .Body = true,
       .Help = "Update a resource policy"},
      {.Verb = "delete",
       .Method = "DELETE",
       .Path = "/identity/v1/accounts/{account}/resource-policies/{policy}",
       .Audience = kTenant,
       .IDs = {"account", "policy"},
       .Help = "Delete a resource policy"},
  };
  return rows;
}

// trust-policy
std::span<const dispatch::Op> resTrustPolicy() {
  // With neither get nor update, changing a trust policy through these verbs means delete followed
  // by create, and between the two calls the old policy is gone. list is the one read, so it is
  // the place to look up the {policy} value that delete needs. Unlike the resource-policy table, a
  // single policy cannot be fetched by its identifier here.
  static const dispatch::Op rows[] = {
      {.Verb = "list",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/trust-policies",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "List role trust policies"},
      {.Verb = "create",
       .Method = "POST",
       .Path = "/identity/v1/accounts/{account}/trust-policies",
       .Audience = kTenant,
       .IDs = {"account"},
       .Body = true,
       .Help = "Create a role trust policy"},
      {.Verb = "delete",
       .Method = "DELETE",
       .Path = "/identity/v1/accounts/{account}/trust-policies/{policy}",
       .Audience = kTenant,
       .IDs = {"account", "policy"},
       .Help = "Delete a role trust policy"},
  };
  return rows;
}

// access-key
std::span<const dispatch::Op> resAccessKey() {
  // Two read-only reports over an account's keys. expiring and unused are fixed path segments, not
  // placeholders, so they do not appear in IDs. Neither row has a flag for a threshold, which
  // leaves the service to decide what counts as nearing expiry or as unused. Creating, rotating
  // and deleting keys is done through the credential table, whose paths use /credentials instead
  // of /access-keys.
  static const dispatch::Op rows[] = {
      {.Verb = "expiring",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/access-keys/expiring",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "List access keys nearing expiry"},
      {.Verb = "unused",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/access-keys/unused",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "List unused access keys"},
  };
  return rows;
}

// root-credential
std::span<const dispatch::Op> resRootCredential() {
  // The path has no credential identifier, since the account alone addresses its root credential.
  // Both rows only read. The audit row ends in /audit but starts with /identity/v1/accounts, so
  // ScopeServiceForPath still answers "identity" for it: that function looks at the beginning of a
  // path, not at its last segment.
  static const dispatch::Op rows[] = {
      {.Verb = "metadata",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/root-credential/metadata",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "Get root-credential metadata"},
      {.Verb = "audit",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/root-credential/audit",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "Get root-credential audit trail"},
  };
  return rows;
}

// idc-user
std::span<const dispatch::Op> resIdcUser() {
  // The rows live under an organization, so org comes first in each IDs list. disable, enable,
  // reset-password and resend-activation are POSTs without a body, because the path already says
  // what to do to whom; require-mfa-enrollment does take one. batch is asynchronous: per its help
  // a 202 reply can still list rejected items, so acceptance is not proof that each user was
  // admitted, and batch-status has to be asked. The literal segment batch sits where other paths
  // have {user}.
  static const dispatch::Op rows[] = {
      {.Verb = "list",
       .Method = "GET",
       .Path = "/identity/v1/organizations/{org}/identity-center/users",
       .Audience = kTenant,
       .IDs = {"org"},
       .Help = "List Identity Center users"},
      {.Verb = "create",
       .Method = "POST",
       .Path = "/identity/v1/organizations/{org}/identity-center/users",
       .Audience = kTenant,
       .IDs = {"org"},
       .Body = true,
       .Help = "Create an Identity Center user"},
      {.Verb = "get",
       .Method = "GET",
       .Path = "/identity/v1/organizations/{org}/identity-center/users/{user}",
       .Audience = kTenant,
       .IDs = {"org", "user"},
       .Help = "Get an Identity Center user"},
      {.Verb = "update",
       .Method = "PUT",
       .Path = "/identity/v1/organizations/{org}/identity-center/users/{user}",
       .Audience = kTenant,
       .IDs = {"org", "user"},
       .Body = true,
       .Help = "Update an Identity Center user"},
      {.Verb = "delete",
       .Method = "DELETE",
       .Path = "/identity/v1/organizations/{org}/identity-center/users/{user}",
       .Audience = kTenant,
       .IDs = {"org", "user"},
       .Help = "Delete an Identity Center user"},
      {.Verb = "reset-password",
       .Method = "POST",
       .Path = "/identity/v1/organizations/{org}/identity-center/users/{user}/reset-password",
       .Audience = kTenant,
       .IDs = {"org", "user"},
       .Help = "Reset an IdC user's password"},
      {.Verb = "issue-one-time-password",
       .Method = "POST",
       .Path = "/identity/v1/organizations/{org}/identity-center/users/{user}/one-time-password",
       .Audience = kTenant,
       .IDs = {"org", "user"},
       .Help = "Issue a one-time temporary password for a locally managed IdC user"},
      {.Verb = "activation-status",
       .Method = "GET",
       .Path = "/identity/v1/organizations/{org}/identity-center/users/{user}/activation",
       .Audience = kTenant,
       .IDs = {"org", "user"},
       .Help = "Get an IdC user's activation state and delivery metadata"},
      {.Verb = "resend-activation",
       .Method = "POST",
       .Path = "/identity/v1/organizations/{org}/identity-center/users/{user}/activation/resend",
       .Audience = kTenant,
       .IDs = {"org", "user"},
       .Help = "Rotate and redeliver the one-time activation link, invalidating older links"},
      {.Verb = "security",
       .Method = "GET",
       .Path = "/identity/v1/organizations/{org}/identity-center/users/{user}/security",
       .Audience = kTenant,
       .IDs = {"org", "user"},
       .Help = "Get source-aware password and MFA administration state"},
      {.Verb = "remove-mfa",
       .Method = "DELETE",
       .Path =
           "/identity/v1/organizations/{org}/identity-center/users/{user}/mfa-devices/{credential}",
       .Audience = kTenant,
       .IDs = {"org", "user", "credential"},
       .Help = "Remove an IdC user's MFA device"},
      {.Verb = "require-mfa-enrollment",
       .Method = "POST",
       .Path = "/identity/v1/organizations/{org}/identity-center/users/{user}/mfa-enrollment",
       .Audience = kTenant,
       .IDs = {"org", "user"},
       .Body = true,
       .Help = "Require an Organization-approved MFA method at next sign-in"},
      {.Verb = "disable",
       .Method = "POST",
       .Path = "/identity/v1/organizations/{org}/identity-center/users/{user}/disable",
       .Audience = kTenant,
       .IDs = {"org", "user"},
       .Help = "Disable an IdC user"},
      {.Verb = "enable",
       .Method = "POST",
       .Path = "/identity/v1/organizations/{org}/identity-center/users/{user}/enable",
       .Audience = kTenant,
       .IDs = {"org", "user"},
       .Help = "Enable an IdC user"},
      {.Verb = "batch",
       .Method = "POST",
       .Path = "/identity/v1/organizations/{org}/identity-center/users/batch",
       .Audience = kTenant,
       .IDs = {"org"},
       .Body = true,
       .Help =
           "Enqueue a durable workforce batch admission (202: per-item pre-flight rejections in "
           "the body)"},
      {.Verb = "batch-status",
       .Method = "GET",
       .Path = "/identity/v1/organizations/{org}/identity-center/users/batch/{batch}",
       .Audience = kTenant,
       .IDs = {"org", "batch"},
       .Help =
           "Get per-item status for a workforce batch admission (404 on unknown or foreign batch)"},
  };
  return rows;
}

// workforce-invite
std::span<const dispatch::Op> resWorkforceInvite() {
  // Of these rows only resend names an invite in its path. accept and inspect have no ID, so what
  // identifies the invite travels in the body; the help of inspect calls it a token. inspect is
  // therefore a POST although it asks a question, and the token stays out of the URL. No row names
  // an organization or account, so create has to get any such context from its body or from the
  // caller.
  static const dispatch::Op rows[] = {
      {.Verb = "create",
       .Method = "POST",
       .Path = "/identity/v1/workforce-invites",
       .Audience = kTenant,
       .Body = true,
       .Help = "Create a workforce invite"},
      {.Verb = "accept",
       .Method = "POST",
       .Path = "/identity/v1/workforce-invites/accept",
       .Audience = kTenant,
       .Body = true,
       .Help = "Accept a workforce invite"},
      {.Verb = "inspect",
       .Method = "POST",
       .Path = "/identity/v1/workforce-invites/inspect",
       .Audience = kTenant,
       .Body = true,
       .Help = "Inspect a workforce invite token"},
      {.Verb = "resend",
       .Method = "POST",
       .Path = "/identity/v1/workforce-invites/{invite}/resend",
       .Audience = kTenant,
       .IDs = {"invite"},
       .Help = "Resend a workforce invite"},
  };
  return rows;
}

// group
std::span<const dispatch::Op> resGroup() {
  // members and add-member share one path and differ by method. The principal's place changes
  // between the two member writes: add-member sends it in the body, whereas remove-member takes it
  // as the third ID, after org and group. Swapping that style would change the request the service
  // sees. Platform groups that belong to no organization are handled by the platform-group table
  // under another base path.
  static const dispatch::Op rows[] = {
      {.Verb = "list",
       .Method = "GET",
       .Path = "/identity/v1/organizations/{org}/groups",
       .Audience = kTenant,
       .IDs = {"org"},
       .Help = "List groups"},
      {.Verb = "create",
       .Method = "POST",
       .Path = "/identity/v1/organizations/{org}/groups",
       .Audience = kTenant,
       .IDs = {"org"},
       .Body = true,
       .Help = "Create a group"},
      {.Verb = "get",
       .Method = "GET",
       .Path = "/identity/v1/organizations/{org}/groups/{group}",
       .Audience = kTenant,
       .IDs = {"org", "group"},
       .Help = "Get a group"},
      {.Verb = "update",
       .Method = "PUT",
       .Path = "/identity/v1/organizations/{org}/groups/{group}",
       .Audience = kTenant,
       .IDs = {"org", "group"},
       .Body = true,
       .Help = "Update a group"},
      {.Verb = "delete",
       .Method = "DELETE",
       .Path = "/identity/v1/organizations/{org}/groups/{group}",
       .Audience = kTenant,
       .IDs = {"org", "group"},
       .Help = "Delete a group"},
      {.Verb = "members",
       .Method = "GET",
       .Path = "/identity/v1/organizations/{org}/groups/{group}/members",
       .Audience = kTenant,
       .IDs = {"org", "group"},
       .Help = "List group members"},
      {.Verb = "add-member",
       .Method = "POST",
       .Path = "/identity/v1/organizations/{org}/groups/{group}/members",
       .Audience = kTenant,
       .IDs = {"org", "group"},
       .Body = true,
       .Help = "Add a group member"},
      {.Verb = "remove-member",
       .Method = "DELETE",
       .Path = "/identity/v1/organizations/{org}/groups/{group}/members/{principal}",
       .Audience = kTenant,
       .IDs = {"org", "group", "principal"},
       .Help = "Remove a group member"},
  };
  return rows;
}

// permission-set
std::span<const dispatch::Op> resPermissionSet() {
  // update is a PATCH here, while the update rows of the other identity resources are PUTs, so do
  // not copy the method from them. Managed policies are attached and detached by a {policy} in the
  // path, without a body. Customer policies go by name: the body carries it on add, the {name}
  // segment on removal, and those two paths have no organization. The literal managed-policies
  // stands where get has {ps}, so only that word tells the two GET paths apart.
  static const dispatch::Op rows[] = {
      {.Verb = "list",
       .Method = "GET",
       .Path = "/identity/v1/organizations/{org}/permission-sets",
       .Audience = kTenant,
       .IDs = {"org"},
       .Help = "List permission sets"},
      {.Verb = "create",
       .Method = "POST",
       .Path = "/identity/v1/organizations/{org}/permission-sets",
       .Audience = kTenant,
       .IDs = {"org"},
       .Body = true,
       .Help = "Create a permission set"},
      {.Verb = "managed-policies",
       .Method = "GET",
       .Path = "/identity/v1/organizations/{org}/permission-sets/managed-policies",
       .Audience = kTenant,
       .IDs = {"org"},
       .Help = "List available managed policies"},
      {.Verb = "get",
       .Method = "GET",
       .Path = "/identity/v1/organizations/{org}/permission-sets/{ps}",
       .Audience = kTenant,
       .IDs = {"org", "ps"},
       .Help = "Get a permission set"},
      {.Verb = "update",
       .Method = "PATCH",
       .Path = "/identity/v1/organizations/{org}/permission-sets/{ps}",
       .Audience = kTenant,
       .IDs = {"org", "ps"},
       .Body = true,
       .Help = "Update a permission set"},
      {.Verb = "delete",
       .Method = "DELETE",
       .Path = "/identity/v1/organizations/{org}/permission-sets/{ps}",
       .Audience = kTenant,
       .IDs = {"org", "ps"},
       .Help = "Delete a permission set"},
      {.Verb = "policies",
       .Method = "GET",
       .Path = "/identity/v1/organizations/{org}/permission-sets/{ps}/policies",
       .Audience = kTenant,
       .IDs = {"org", "ps"},
       .Help = "List policies attached to a permission set"},
      {.Verb = "attach-policy",
       .Method = "POST",
       .Path = "/identity/v1/organizations/{org}/permission-sets/{ps}/policies/{policy}",
       .Audience = kTenant,
       .IDs = {"org", "ps", "policy"},
       .Help = "Attach a managed policy to a permission set"},
      {.Verb = "detach-policy",
       .Method = "DELETE",
       .Path = "/identity/v1/organizations/{org}/permission-sets/{ps}/policies/{policy}",
       .Audience = kTenant,
       .IDs = {"org", "ps", "policy"},
       .Help = "Detach a managed policy from a permission set"},
      {.Verb = "add-customer-policy",
       .Method = "POST",
       .Path = "/identity/v1/permission-sets/{ps}/customer-policies",
       .Audience = kTenant,
       .IDs = {"ps"},
       .Body = true,
       .Help = "Attach a customer-managed policy by name"},
      {.Verb = "remove-customer-policy",
       .Method = "DELETE",
       .Path = "/identity/v1/permission-sets/{ps}/customer-policies/{name}",
       .Audience = kTenant,
       .IDs = {"ps", "name"},
       .Help = "Detach a customer-managed policy by name"},
  };
  return rows;
}

// assignment
std::span<const dispatch::Op> resAssignment() {
  // Assignments can be created and deleted but not updated, so changing one takes a delete and a
  // create. The resource word is assignment while the URL segment is account-assignments: the
  // words a user types and the path segments are independent, and renaming one does not rename the
  // other. The OU variant is a resource of its own, below.
  static const dispatch::Op rows[] = {
      {.Verb = "list",
       .Method = "GET",
       .Path = "/identity/v1/organizations/{org}/account-assignments",
       .Audience = kTenant,
       .IDs = {"org"},
       .Help = "List account assignments"},
      {.Verb = "create",
       .Method = "POST",
       .Path = "/identity/v1/organizations/{org}/account-assignments",
       .Audience = kTenant,
       .IDs = {"org"},
       .Body = true,
       .Help = "Create an account assignment"},
      {.Verb = "get",
       .Method = "GET",
       .Path = "/identity/v1/organizations/{org}/account-assignments/{assignment}",
       .Audience = kTenant,
       .IDs = {"org", "assignment"},
       .Help = "Get an account assignment"},
      {.Verb = "delete",
       .Method = "DELETE",
       .Path = "/identity/v1/organizations/{org}/account-assignments/{assignment}",
       .Audience = kTenant,
       .IDs = {"org", "assignment"},
       .Help = "Delete an account assignment"},
  };
  return rows;
}

// ou-assignment
std::span<const dispatch::Op> resOuAssignment() {
  // The OU sits between organization and assignment, so delete needs three IDs. With org o1, ou u1
  // and assignment a1, its template stands for
  // /identity/v1/organizations/o1/ous/u1/assignments/a1. An assignment identifier alone is not
  // enough to delete one: the OU it belongs to must be known too. There is no get row, so reading
  // goes through list.
  static const dispatch::Op rows[] = {
      {.Verb = "list",
       .Method = "GET",
       .Path = "/identity/v1/organizations/{org}/ous/{ou}/assignments",
       .Audience = kTenant,
       .IDs = {"org", "ou"},
       .Help = "List OU assignments"},
      {.Verb = "create",
       .Method = "POST",
       .Path = "/identity/v1/organizations/{org}/ous/{ou}/assignments",
       .Audience = kTenant,
       .IDs = {"org", "ou"},
       .Body = true,
       .Help = "Create an OU assignment"},
      {.Verb = "delete",
       .Method = "DELETE",
       .Path = "/identity/v1/organizations/{org}/ous/{ou}/assignments/{assignment}",
       .Audience = kTenant,
       .IDs = {"org", "ou", "assignment"},
       .Help = "Delete an OU assignment"},
  };
  return rows;
}

// delegation
std::span<const dispatch::Op> resDelegation() {
  // list and received take the same account but show opposite ends of a delegation: what the
  // account granted and what was granted to it. The literal received stands where delete has
  // {delegation}; the methods differ, so the two requests cannot be confused. Delegations made by
  // an organization are separate rows in the org table, with paths under /organizations/v1.
  static const dispatch::Op rows[] = {
      {.Verb = "create",
       .Method = "POST",
       .Path = "/identity/v1/accounts/{account}/delegations",
       .Audience = kTenant,
       .IDs = {"account"},
       .Body = true,
       .Help = "Create a delegation"},
      {.Verb = "list",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/delegations",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "List delegations granted by an account"},
      {.Verb = "received",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/delegations/received",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "List delegations received by an account"},
      {.Verb = "delete",
       .Method = "DELETE",
       .Path = "/identity/v1/accounts/{account}/delegations/{delegation}",
       .Audience = kTenant,
       .IDs = {"account", "delegation"},
       .Help = "Delete a delegation"},
  };
  return rows;
}

// authorize
std::span<const dispatch::Op> resAuthorize() {
  // Both rows put a question to the service, and the POST serves to carry that question in a body.
  // There are no IDs or query flags, so the parts of the decision can come from nowhere but the
  // body. check uses the bare /authorize path and batch the segment below it; their verbs, not
  // their methods, set them apart.
  static const dispatch::Op rows[] = {
      {.Verb = "check",
       .Method = "POST",
       .Path = "/identity/v1/authorize",
       .Audience = kTenant,
       .Body = true,
       .Help = "Evaluate a single authorization decision"},
      {.Verb = "batch",
       .Method = "POST",
       .Path = "/identity/v1/authorize/batch",
       .Audience = kTenant,
       .Body = true,
       .Help = "Evaluate a batch of authorization decisions"},
  };
  return rows;
}

// service-user
std::span<const dispatch::Op> resServiceUser() {
  // create-batch answers 201 with plaintext secrets that its help calls one-shot, so the response
  // body has to reach the user whole: output that is dropped or cut short loses them. Its literal
  // batch segment stands where delete has {user}, with POST and DELETE keeping the two apart.
  // There is no get or update row; an account's service users are read through list.
  static const dispatch::Op rows[] = {
      {.Verb = "create",
       .Method = "POST",
       .Path = "/identity/v1/accounts/{account}/service-users",
       .Audience = kTenant,
       .IDs = {"account"},
       .Body = true,
       .Help = "Create a service user"},
      {.Verb = "list",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/service-users",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "List service users"},
      {.Verb = "delete",
       .Method = "DELETE",
       .Path = "/identity/v1/accounts/{account}/service-users/{user}",
       .Audience = kTenant,
       .IDs = {"account", "user"},
       .Help = "Delete a service user"},
      {.Verb = "create-batch",
       .Method = "POST",
       .Path = "/identity/v1/accounts/{account}/service-users/batch",
       .Audience = kTenant,
       .IDs = {"account"},
       .Body = true,
       .Help = "Create service users in a batch (one-shot plaintexts in the 201 body)"},
  };
  return rows;
}

// service-user-credential-policy
std::span<const dispatch::Op> resServiceUserCredentialPolicy() {
  // A single policy per account, addressed by the account and a fixed segment, hence no policy ID
  // and no list, create or delete. get and update share one path. The resource word begins with
  // service-user, which is also a resource, but findIdentityResource compares whole names, so
  // neither word can pick the other's table.
  static const dispatch::Op rows[] = {
      {.Verb = "get",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/service-user-credential-policy",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "Get the account service-user credential policy"},
      {.Verb = "update",
       .Method = "PUT",
       .Path = "/identity/v1/accounts/{account}/service-user-credential-policy",
       .Audience = kTenant,
       .IDs = {"account"},
       .Body = true,
       .Help = "Update the account service-user credential policy"},
  };
  return rows;
}

// workload-identity
std::span<const dispatch::Op> resWorkloadIdentity() {
  // Two kinds of removal that are easy to mix up: delete-federated drops one subject binding and
  // leaves the identity in place, while retire removes the principal itself. The path of
  // delete-federated is written as two adjacent literals that the compiler joins with nothing in
  // between, so the slash at the end of the first one is needed; without it {workloadIdentityId}
  // and federated-subjects would run together in one segment.
  static const dispatch::Op rows[] = {
      {.Verb = "create-federated",
       .Method = "POST",
       .Path = "/identity/v1/accounts/{account}/workload-identities/federated",
       .Audience = kTenant,
       .IDs = {"account"},
       .Body = true,
       .Help = "Register a federated workload identity"},
      {.Verb = "delete-federated",
       .Method = "DELETE",
       .Path = "/identity/v1/accounts/{account}/workload-identities/{workloadIdentityId}/"
               "federated-subjects/{federatedSubjectId}",
       .Audience = kTenant,
       .IDs = {"account", "workloadIdentityId", "federatedSubjectId"},
       .Help = "Retire one federated subject binding from a workload identity"},
      {.Verb = "retire",
       .Method = "DELETE",
       .Path = "/identity/v1/accounts/{account}/workload-identities/{workloadIdentityId}",
       .Audience = kTenant,
       .IDs = {"account", "workloadIdentityId"},
       .Help = "Retire a workload identity, removing the principal itself",
       .Queries = {{.Name = "allow-bound-subjects",
                    .Flag = "allowBoundSubjects",
                    .Help = "optional: true to also remove the identity's remaining federated "
                            "subject bindings"}}},
  };
  return rows;
}

// policy
std::span<const dispatch::Op> resPolicy() {
  // The principal goes in the body for attach but in the path for detach. publish and
  // set-default-version are POSTs without a body, since the path already names the policy and, for
  // the latter, the version. list is the one row with a flag and gets the synopsis " [--scope
  // <v>]"; the accepted scope words stand only in its help text, so a new word must be added
  // there. The resource word is policy, the path segment iam-policies.
  static const dispatch::Op rows[] = {
      {.Verb = "create",
       .Method = "POST",
       .Path = "/identity/v1/accounts/{account}/iam-policies",
       .Audience = kTenant,
       .IDs = {"account"},
       .Body = true,
       .Help = "Create an IAM policy"},
      {.Verb = "list",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/iam-policies",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "List IAM policies",
       .Queries = {{.Name = "scope",
                    .Flag = "scope",
                    .Help = "optional: all (default) | local | managed | boundary"}}},
      {.Verb = "get",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/iam-policies/{policy}",
       .Audience = kTenant,
       .IDs = {"account", "policy"},
       .Help = "Get an IAM policy"},
      {.Verb = "update",
       .Method = "PUT",
       .Path = "/identity/v1/accounts/{account}/iam-policies/{policy}",
       .Audience = kTenant,
       .IDs = {"account", "policy"},
       .Body = true,
       .Help = "Update an IAM policy"},
      {.Verb = "delete",
       .Method = "DELETE",
       .Path = "/identity/v1/accounts/{account}/iam-policies/{policy}",
       .Audience = kTenant,
       .IDs = {"account", "policy"},
       .Help = "Delete an IAM policy"},
      {.Verb = "publish",
       .Method = "POST",
       .Path = "/identity/v1/accounts/{account}/iam-policies/{policy}/publish",
       .Audience = kTenant,
       .IDs = {"account", "policy"},
       .Help = "Publish an IAM policy version"},
      {.Verb = "attachments",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/iam-policies/{policy}/attachments",
       .Audience = kTenant,
       .IDs = {"account", "policy"},
       .Help = "List policy attachments"},
      {.Verb = "attach",
       .Method = "POST",
       .Path = "/identity/v1/accounts/{account}/iam-policies/{policy}/attachments",
       .Audience = kTenant,
       .IDs = {"account", "policy"},
       .Body = true,
       .Help = "Attach a policy to a principal"},
      {.Verb = "detach",
       .Method = "DELETE",
       .Path = "/identity/v1/accounts/{account}/iam-policies/{policy}/attachments/{principal}",
       .Audience = kTenant,
       .IDs = {"account", "policy", "principal"},
       .Help = "Detach a policy from a principal"},
      {.Verb = "versions",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/iam-policies/{policy}/versions",
       .Audience = kTenant,
       .IDs = {"account", "policy"},
       .Help = "List managed-policy versions"},
      {.Verb = "version-get",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/iam-policies/{policy}/versions/{version}",
       .Audience = kTenant,
       .IDs = {"account", "policy", "version"},
       .Help = "Get a managed-policy version"},
      {.Verb = "version-delete",
       .Method = "DELETE",
       .Path = "/identity/v1/accounts/{account}/iam-policies/{policy}/versions/{version}",
       .Audience = kTenant,
       .IDs = {"account", "policy", "version"},
       .Help = "Delete a managed-policy version"},
      {.Verb = "set-default-version",
       .Method = "POST",
       .Path =
           "/identity/v1/accounts/{account}/iam-policies/{policy}/versions/{version}/set-default",
       .Audience = kTenant,
       .IDs = {"account", "policy", "version"},
       .Help = "Set the default managed-policy version"},
  };
  return rows;
}

// credential
std::span<const dispatch::Op> resCredential() {
  // pelmoHelpFlags prints the body flags in brackets for any row with Body, also where the service
  // insists on a body. The word REQUIRED in the help of rotate is what tells the user that
  // grace_days, from 0 to 30, must be sent, so keep it when rewording. update switches a key on or
  // off, delete removes it. The reports on expiring and unused keys are in the access-key table.
  static const dispatch::Op rows[] = {
      {.Verb = "create",
       .Method = "POST",
       .Path = "/identity/v1/accounts/{account}/credentials",
       .Audience = kTenant,
       .IDs = {"account"},
       .Body = true,
       .Help = "Create an access-key credential"},
      {.Verb = "list",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/credentials",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "List access-key credentials"},
      {.Verb = "get",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/credentials/{credential}",
       .Audience = kTenant,
       .IDs = {"account", "credential"},
       .Help = "Get an access-key credential"},
      {.Verb = "update",
       .Method = "PUT",
       .Path = "/identity/v1/accounts/{account}/credentials/{credential}",
       .Audience = kTenant,
       .IDs = {"account", "credential"},
       .Body = true,
       .Help = "Update (activate/deactivate) an access-key credential"},
      {.Verb = "rotate",
       .Method = "POST",
       .Path = "/identity/v1/accounts/{account}/credentials/{credential}/rotate",
       .Audience = kTenant,
       .IDs = {"account", "credential"},
       .Body = true,
       .Help = "Rotate an access-key credential (body {\"grace_days\":0-30} is REQUIRED)"},
      {.Verb = "delete",
       .Method = "DELETE",
       .Path = "/identity/v1/accounts/{account}/credentials/{credential}",
       .Audience = kTenant,
       .IDs = {"account", "credential"},
       .Help = "Delete an access-key credential"},
  };
  return rows;
}

// sign-in
std::span<const dispatch::Op> resSignIn() {
  // The resource word is sign-in while the path is /identity/v1/realm-discovery, so searching the
  // URLs for the command name finds nothing. The email travels in the body of a POST and so stays
  // out of the URL. The inner quotes of the JSON example are escaped because the help text is
  // itself a string literal, and its two pieces are joined by the compiler.
  static const dispatch::Op rows[] = {
      {.Verb = "discover",
       .Method = "POST",
       .Path = "/identity/v1/realm-discovery",
       .Audience = kTenant,
       .Body = true,
       .Help = "Discover the Identity Center sign-in realm for an email (body "
               "{\"email\":\"…\",\"type\":\"idc\"})"},
  };
  return rows;
}

// sts
std::span<const dispatch::Op> resSts() {
  // No row has an ID: inputs come from the body, or for sessions from a query parameter, giving
  // the synopsis " --account-id <value>". The same account is spelled in three ways: accountId in
  // that query, account-id on the command line and account_id in the body of revoke-all-sessions.
  // They belong to different places and are not interchangeable. revoke-session ends one session,
  // revoke-all-sessions the whole set, so the two POSTs differ greatly in reach.
  static const dispatch::Op rows[] = {
      {.Verb = "assume-role",
       .Method = "POST",
       .Path = "/identity/v1/sts/assume-role",
       .Audience = kTenant,
       .Body = true,
       .Help = "Assume a role and mint temporary credentials"},
      {.Verb = "get-session-token",
       .Method = "POST",
       .Path = "/identity/v1/sts/get-session-token",
       .Audience = kTenant,
       .Body = true,
       .Help = "Mint a temporary session token"},
      {.Verb = "sessions",
       .Method = "GET",
       .Path = "/identity/v1/sts/sessions",
       .Audience = kTenant,
       .Help = "List active STS sessions",
       .Queries = {{.Name = "accountId",
                    .Flag = "account-id",
                    .Required = true,
                    .Help = "required: the account whose STS sessions to list"}}},
      {.Verb = "revoke-session",
       .Method = "POST",
       .Path = "/identity/v1/sts/revoke-session",
       .Audience = kTenant,
       .Body = true,
       .Help = "Revoke a single STS session"},
      {.Verb = "revoke-all-sessions",
       .Method = "POST",
       .Path = "/identity/v1/sts/revoke-all-sessions",
       .Audience = kTenant,
       .Body = true,
       .Help = "Revoke all STS sessions (body {\"account_id\":\"…\"} is REQUIRED)"},
  };
  return rows;
}

// role
std::span<const dispatch::Op> resRole() {
  // attach-policy and policies share one path and differ by method. attach-policy names the policy
  // in its body, unlike the permission-set verb of the same name, which has {policy} in the path
  // and no body; rows cannot be copied between the two tables unchanged. detach-policy does take
  // the policy as an ID, after account and role.
  static const dispatch::Op rows[] = {
      {.Verb = "create",
       .Method = "POST",
       .Path = "/identity/v1/accounts/{account}/roles",
       .Audience = kTenant,
       .IDs = {"account"},
       .Body = true,
       .Help = "Create a role"},
      {.Verb = "list",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/roles",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "List roles"},
      {.Verb = "get",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/roles/{role}",
       .Audience = kTenant,
       .IDs = {"account", "role"},
       .Help = "Get a role"},
      {.Verb = "update",
       .Method = "PUT",
       .Path = "/identity/v1/accounts/{account}/roles/{role}",
       .Audience = kTenant,
       .IDs = {"account", "role"},
       .Body = true,
       .Help = "Update a role"},
      {.Verb = "delete",
       .Method = "DELETE",
       .Path = "/identity/v1/accounts/{account}/roles/{role}",
       .Audience = kTenant,
       .IDs = {"account", "role"},
       .Help = "Delete a role"},
      {.Verb = "attach-policy",
       .Method = "POST",
       .Path = "/identity/v1/accounts/{account}/roles/{role}/policies",
       .Audience = kTenant,
       .IDs = {"account", "role"},
       .Body = true,
       .Help = "Attach a policy to a role"},
      {.Verb = "policies",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/roles/{role}/policies",
       .Audience = kTenant,
       .IDs = {"account", "role"},
       .Help = "List policies attached to a role"},
      {.Verb = "detach-policy",
       .Method = "DELETE",
       .Path = "/identity/v1/accounts/{account}/roles/{role}/policies/{policy}",
       .Audience = kTenant,
       .IDs = {"account", "role", "policy"},
       .Help = "Detach a policy from a role"},
  };
  return rows;
}

// account
std::span<const dispatch::Op> grpAccount() {
  // Paths start with /accounts/v1, except for organization, which is served under
  // /identity/v1/accounts. provision-batch needs a header as well as a body, and headers are
  // written first: " --idempotency-key <value> [--body <json> | --body-file <path>]". Two similar
  // verbs poll different things: provision-job takes the {batch} of a batch run,
  // provision-job-status one {job}. close pairs with reopen, and suspend with restore. The literal
  // provision stands where other paths have {account}.
  static const dispatch::Op rows[] = {
      {.Verb = "provision",
       .Method = "POST",
       .Path = "/accounts/v1/provision",
       .Audience = kTenant,
       .Body = true,
       .Help = "Provision a member account in your organization"},
      {.Verb = "provision-batch",
       .Method = "POST",
       .Path = "/accounts/v1/provision/batch",
       .Audience = kTenant,
       .Body = true,
       .Help = "Provision member accounts in a batch",
       .Headers = {{.Name = "Idempotency-Key", .Flag = "idempotency-key", .Required = true}}},
      {.Verb = "provision-job",
       .Method = "GET",
       .Path = "/accounts/v1/provision/batch/{batch}",
       .Audience = kTenant,
       .IDs = {"batch"},
       .Help = "Get a batch provisioning job"},
      {.Verb = "provision-jobs",
       .Method = "GET",
       .Path = "/accounts/v1/provision/jobs",
       .Audience = kTenant,
       .Help = "List provisioning jobs",
       .Queries = {{.Name = "status",
                    .Flag = "status",
                    .Help = "optional: filter provisioning jobs by status"}}},
      {.Verb = "organization",
       .Method = "GET",
       .Path = "/identity/v1/accounts/{account}/organization",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "Get the account's resident organization"},
      {.Verb = "get",
       .Method = "GET",
       .Path = "/accounts/v1/{account}",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "Get an account"},
      {.Verb = "update",
       .Method = "PUT",
       .Path = "/accounts/v1/{account}",
       .Audience = kTenant,
       .IDs = {"account"},
       .Body = true,
       .Help = "Update an account"},
      {.Verb = "set-status",
       .Method = "PUT",
       .Path = "/accounts/v1/{account}/status",
       .Audience = kTenant,
       .IDs = {"account"},
       .Body = true,
       .Help = "Set an account's status"},
      {.Verb = "close",
       .Method = "POST",
       .Path = "/accounts/v1/{account}/close",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "Close an account"},
      {.Verb = "reopen",
       .Method = "POST",
       .Path = "/accounts/v1/{account}/reopen",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "Reopen a closed account"},
      {.Verb = "suspend",
       .Method = "POST",
       .Path = "/accounts/v1/{account}/suspend",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "Suspend an account"},
      {.Verb = "restore",
       .Method = "POST",
       .Path = "/accounts/v1/{account}/restore",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "Restore a suspended account"},
      {.Verb = "service-installations",
       .Method = "GET",
       .Path = "/accounts/v1/{account}/service-installations",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "List account service installations"},
      {.Verb = "install-service",
       .Method = "POST",
       .Path = "/accounts/v1/{account}/service-installations",
       .Audience = kTenant,
       .IDs = {"account"},
       .Body = true,
       .Help = "Install a service into an account"},
      {.Verb = "provision-job-status",
       .Method = "GET",
       .Path = "/accounts/v1/provision/jobs/{job}",
       .Audience = kTenant,
       .IDs = {"job"},
       .Help = "Poll a single provisioning job"},
  };
  return rows;
}

// ---- flat groups ---------------------------------------------------------------

// org
std::span<const dispatch::Op> grpOrg() {
  // Prefixes such as scp-, ou-, invite- and onboard- keep similar actions apart in one flat verb
  // list. In paths like {account}:close the action follows a colon within the same segment, so the
  // placeholder ends at its brace. account-lifecycle has four optional flags, shown in table order
  // as " [--search <v> --cursor <v> --limit <v> --status <v>]"; paging ends when next_cursor is
  // absent. onboard-purge suits accounts that never materialized, onboard-close the others.
  // ou-batch and onboard-hierarchy-import require an Idempotency-Key. onboarding-bootstrap and
  // account-scps have no {org}, so they need no organization ID.
  static const dispatch::Op rows[] = {
      {.Verb = "directory",
       .Method = "GET",
       .Path = "/organizations/v1",
       .Audience = kTenant,
       .Help = "List all organizations"},
      {.Verb = "create",
       .Method = "POST",
       .Path = "/organizations/v1",
       .Audience = kTenant,
       .Body = true,
       .Help = "Create an organization"},
      {.Verb = "get",
       .Method = "GET",
       .Path = "/organizations/v1/{org}",
       .Audience = kTenant,
       .IDs = {"org"},
       .Help = "Get an organization"},
      {.Verb = "update",
       .Method = "PUT",
       .Path = "/organizations/v1/{org}",
       .Audience = kTenant,
       .IDs = {"org"},
       .Body = true,
       .Help = "Update an organization"},
      {.Verb = "delete",
       .Method = "DELETE",
       .Path = "/organizations/v1/{org}",
       .Audience = kTenant,
       .IDs = {"org"},
       .Help = "Delete an organization"},
      {.Verb = "tree",
       .Method = "GET",
       .Path = "/organizations/v1/{org}/tree",
       .Audience = kTenant,
       .IDs = {"org"},
       .Help = "Get the organization tree"},
      {.Verb = "scp-list",
       .Method = "GET",
       .Path = "/organizations/v1/{org}/scps",
       .Audience = kTenant,
       .IDs = {"org"},
       .Help = "List SCPs"},
      {.Verb = "scp-create",
       .Method = "POST",
       .Path = "/organizations/v1/{org}/scps",
       .Audience = kTenant,
       .IDs = {"org"},
       .Body = true,
       .Help = "Create an SCP"},
      {.Verb = "scp-get",
       .Method = "GET",
       .Path = "/organizations/v1/{org}/scps/{scp}",
       .Audience = kTenant,
       .IDs = {"org", "scp"},
       .Help = "Get an SCP"},
      {.Verb = "scp-update",
       .Method = "PUT",
       .Path = "/organizations/v1/{org}/scps/{scp}",
       .Audience = kTenant,
       .IDs = {"org", "scp"},
       .Body = true,
       .Help = "Update an SCP"},
      {.Verb = "scp-delete",
       .Method = "DELETE",
       .Path = "/organizations/v1/{org}/scps/{scp}",
       .Audience = kTenant,
       .IDs = {"org", "scp"},
       .Help = "Delete an SCP"},
      {.Verb = "scp-attachments",
       .Method = "GET",
       .Path = "/organizations/v1/{org}/scps/{scp}/attachments",
       .Audience = kTenant,
       .IDs = {"org", "scp"},
       .Help = "List an SCP's attachments"},
      {.Verb = "scp-attach",
       .Method = "POST",
       .Path = "/organizations/v1/{org}/scps/{scp}/attachments",
       .Audience = kTenant,
       .IDs = {"org", "scp"},
       .Body = true,
       .Help = "Attach an SCP to a target"},
      {.Verb = "scp-detach",
       .Method = "DELETE",
       .Path = "/organizations/v1/{org}/scps/{scp}/attachments/{target-type}/{target-id}",
       .Audience = kTenant,
       .IDs = {"org", "scp", "target-type", "target-id"},
       .Help = "Detach an SCP from a target"},
      {.Verb = "accounts",
       .Method = "GET",
       .Path = "/organizations/v1/{org}/accounts",
       .Audience = kTenant,
       .IDs = {"org"},
       .Help = "List the organization's accounts"},
      {.Verb = "account-lifecycle",
       .Method = "GET",
       .Path = "/organizations/v1/{org}/account-lifecycle",
       .Audience = kTenant,
       .IDs = {"org"},
       .Help =
           "List accounts with lifecycle status (--status PLACEHOLDER|MATERIALIZING|ACTIVE|CLOSED "
           "--search <name fragment> --cursor <opaque> --limit <1..200>); the response is the "
           "16-W2B "
           "envelope {items, next_cursor} — next_cursor is OMITTED on the last page",
       .Queries =
           {{.Name = "search",
             .Flag = "search",
             .Help = "optional: name fragment, case-insensitive"},
            {.Name = "cursor",
             .Flag = "cursor",
             .Help = "optional: opaque page cursor from a previous page's next_cursor (a blank or "
                     "malformed cursor reads page zero — the server never errors on it)"},
            {.Name = "limit", .Flag = "limit", .Help = "optional: page size, 1..200 (default 25)"},
            {.Name = "status",
             .Flag = "status",
             .Help = "optional: filter accounts by lifecycle status "
                     "(PLACEHOLDER|MATERIALIZING|ACTIVE|CLOSED)"}}},
      {.Verb = "onboard-accounts",
       .Method = "POST",
       .Path = "/organizations/v1/{org}/onboarding/accounts",
       .Audience = kTenant,
       .IDs = {"org"},
       .Body = true,
       .Help = "Bulk-create placeholder member accounts (body "
               "{\"ou_node_id\":\"…\",\"accounts\":[{\"name\":\"…\"}]}; 202 Accepted)"},
      {.Verb = "onboard-grant-operator",
       .Method = "POST",
       .Path = "/organizations/v1/{org}/onboarding/accounts/{account}:grant-operator",
       .Audience = kTenant,
       .IDs = {"org", "account"},
       .Help = "Grant the first operator on a placeholder account (drives PLACEHOLDER->ACTIVE)"},
      {.Verb = "onboard-provision-service-user",
       .Method = "POST",
       .Path = "/organizations/v1/{org}/onboarding/accounts/{account}:provision-service-user",
       .Audience = kTenant,
       .IDs = {"org", "account"},
       .Help =
           "Provision the first service user on a placeholder account (materializes its realm)"},
      {.Verb = "onboard-close",
       .Method = "POST",
       .Path = "/organizations/v1/{org}/onboarding/accounts/{account}:close",
       .Audience = kTenant,
       .IDs = {"org", "account"},
       .Help = "Close an onboarded account — transition to terminal CLOSED (idempotent)"},
      {.Verb = "onboard-purge",
       .Method = "POST",
       .Path = "/organizations/v1/{org}/onboarding/accounts/{account}:purge",
       .Audience = kTenant,
       .IDs = {"org", "account"},
       .Help = "Purge a never-materialized placeholder account (204; 409 if already materialized — "
               "close it instead)"},
      {.Verb = "onboard-progress",
       .Method = "GET",
       .Path = "/organizations/v1/{org}/onboarding/progress",
       .Audience = kTenant,
       .IDs = {"org"},
       .Help = "Read the onboarding progress projection (PDR-0066 Phase 14 W5)"},
      {.Verb = "onboard-ou-skeleton",
       .Method = "POST",
       .Path = "/organizations/v1/{org}/onboarding/ou-skeleton",
       .Audience = kTenant,
       .IDs = {"org"},
       .Body = true,
       .Help = "Create the eager OU skeleton (HQ/area/city/district), one synchronous transaction"},
      {.Verb = "onboard-hierarchy-import",
       .Method = "POST",
       .Path = "/organizations/v1/{org}/onboarding/hierarchy-import",
       .Audience = kTenant,
       .IDs = {"org"},
       .Body = true,
       .Help = "Async bulk CSV/YAML hierarchy import via the durable relay (Idempotency-Key "
               "required, Pelmo#314)",
       .Headers = {{.Name = "Idempotency-Key", .Flag = "idempotency-key", .Required = true}}},
      {.Verb = "onboarding-bootstrap",
       .Method = "POST",
       .Path = "/organizations/v1/onboarding/bootstrap",
       .Audience = kTenant,
       .Body = true,
       .Help = "Pre-org synchronous onboarding bootstrap (AK/SK-only caller gate, 14-W1 D-01)"},
      {.Verb = "account-get",
       .Method = "GET",
       .Path = "/organizations/v1/{org}/accounts/{account}",
       .Audience = kTenant,
       .IDs = {"org", "account"},
       .Help = "Get a member account"},
      {.Verb = "account-update",
       .Method = "PUT",
       .Path = "/organizations/v1/{org}/accounts/{account}",
       .Audience = kTenant,
       .IDs = {"org", "account"},
       .Body = true,
       .Help = "Update a member account"},
      {.Verb = "account-suspend",
       .Method = "POST",
       .Path = "/organizations/v1/{org}/accounts/{account}/suspend",
       .Audience = kTenant,
       .IDs = {"org", "account"},
       .Help = "Suspend a member account"},
      {.Verb = "account-restore",
       .Method = "POST",
       .Path = "/organizations/v1/{org}/accounts/{account}/restore",
       .Audience = kTenant,
       .IDs = {"org", "account"},
       .Help = "Restore a suspended member account"},
      {.Verb = "remove-account",
       .Method = "DELETE",
       .Path = "/organizations/v1/{org}/accounts/{account}",
       .Audience = kTenant,
       .IDs = {"org", "account"},
       .Help = "Remove an account from the organization"},
      {.Verb = "move-account",
       .Method = "PUT",
       .Path = "/organizations/v1/{org}/accounts/{account}/ou",
       .Audience = kTenant,
       .IDs = {"org", "account"},
       .Body = true,
       .Help = "Move an account to another OU"},
      {.Verb = "ou-list",
       .Method = "GET",
       .Path = "/organizations/v1/{org}/ous",
       .Audience = kTenant,
       .IDs = {"org"},
       .Help = "List OUs"},
      {.Verb = "ou-create",
       .Method = "POST",
       .Path = "/organizations/v1/{org}/ous",
       .Audience = kTenant,
       .IDs = {"org"},
       .Body = true,
       .Help = "Create an OU"},
      {.Verb = "ou-batch",
       .Method = "POST",
       .Path = "/organizations/v1/{org}/ous/batch",
       .Audience = kTenant,
       .IDs = {"org"},
       .Body = true,
       .Help = "Apply a batch of OU changes",
       .Headers = {{.Name = "Idempotency-Key", .Flag = "idempotency-key", .Required = true}}},
      {.Verb = "ou-get",
       .Method = "GET",
       .Path = "/organizations/v1/{org}/ous/{ou}",
       .Audience = kTenant,
       .IDs = {"org", "ou"},
       .Help = "Get an OU"},
      {.Verb = "ou-update",
       .Method = "PUT",
       .Path = "/organizations/v1/{org}/ous/{ou}",
       .Audience = kTenant,
       .IDs = {"org", "ou"},
       .Body = true,
       .Help = "Update an OU"},
      {.Verb = "ou-delete",
       .Method = "DELETE",
       .Path = "/organizations/v1/{org}/ous/{ou}",
       .Audience = kTenant,
       .IDs = {"org", "ou"},
       .Help = "Delete an OU"},
      {.Verb = "ou-accounts",
       .Method = "GET",
       .Path = "/organizations/v1/{org}/ous/{ou}/accounts",
       .Audience = kTenant,
       .IDs = {"org", "ou"},
       .Help = "List the accounts in an OU"},
      {.Verb = "leave",
       .Method = "POST",
       .Path = "/organizations/v1/{org}/leave",
       .Audience = kTenant,
       .IDs = {"org"},
       .Help = "Leave the organization"},
      {.Verb = "invite-create",
       .Method = "POST",
       .Path = "/organizations/v1/{org}/member-accounts/invitations",
       .Audience = kTenant,
       .IDs = {"org"},
       .Body = true,
       .Help = "Invite an account to join the organization"},
      {.Verb = "invite-list",
       .Method = "GET",
       .Path = "/organizations/v1/{org}/member-accounts/invitations",
       .Audience = kTenant,
       .IDs = {"org"},
       .Help = "List member-account invitations"},
      {.Verb = "invite-accept",
       .Method = "POST",
       .Path = "/organizations/v1/{org}/member-accounts/invitations/{invite}/accept",
       .Audience = kTenant,
       .IDs = {"org", "invite"},
       .Body = true,
       .Help = "Accept a member-account invitation (body REQUIRED: {account_id})"},
      {.Verb = "invite-decline",
       .Method = "POST",
       .Path = "/organizations/v1/{org}/member-accounts/invitations/{invite}/decline",
       .Audience = kTenant,
       .IDs = {"org", "invite"},
       .Help = "Decline a member-account invitation"},
      {.Verb = "delegation-list",
       .Method = "GET",
       .Path = "/organizations/v1/{org}/delegations",
       .Audience = kTenant,
       .IDs = {"org"},
       .Help = "List organization delegations"},
      {.Verb = "delegation-create",
       .Method = "POST",
       .Path = "/organizations/v1/{org}/delegations",
       .Audience = kTenant,
       .IDs = {"org"},
       .Body = true,
       .Help = "Create an organization delegation"},
      {.Verb = "delegation-delete",
       .Method = "DELETE",
       .Path = "/organizations/v1/{org}/delegations/{delegation}",
       .Audience = kTenant,
       .IDs = {"org", "delegation"},
       .Help = "Delete an organization delegation"},
      {.Verb = "service-installations",
       .Method = "GET",
       .Path = "/organizations/v1/{org}/service-installations",
       .Audience = kTenant,
       .IDs = {"org"},
       .Help = "List organization service installations"},
      {.Verb = "install-service",
       .Method = "POST",
       .Path = "/organizations/v1/{org}/service-installations",
       .Audience = kTenant,
       .IDs = {"org"},
       .Body = true,
       .Help = "Install a service into the organization"},
      {.Verb = "delegated-admins",
       .Method = "GET",
       .Path = "/organizations/v1/{org}/delegated-admins",
       .Audience = kTenant,
       .IDs = {"org"},
       .Help = "List delegated administrators"},
      {.Verb = "register-delegated-admin",
       .Method = "POST",
       .Path = "/organizations/v1/{org}/delegated-admins",
       .Audience = kTenant,
       .IDs = {"org"},
       .Body = true,
       .Help = "Register a delegated administrator"},
      {.Verb = "deregister-delegated-admin",
       .Method = "DELETE",
       .Path = "/organizations/v1/{org}/delegated-admins/{service}",
       .Audience = kTenant,
       .IDs = {"org", "service"},
       .Help = "Deregister a service's delegated administrator"},
      {.Verb = "reparent-ou",
       .Method = "PATCH",
       .Path = "/organizations/v1/{org}/ous/{ou}/parent",
       .Audience = kTenant,
       .IDs = {"org", "ou"},
       .Body = true,
       .Help = "Move an OU under a new parent"},
      {.Verb = "account-scps",
       .Method = "GET",
       .Path = "/organizations/v1/accounts/{account}/scps",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "List effective SCPs constraining an account"},
  };
  return rows;
}

// quota
std::span<const dispatch::Op> grpQuota() {
  // The segment me stands for the caller's own account, which is why my-quotas, my-requests and
  // request take no ID, while the org- rows name an organization. my-requests and request share a
  // path and differ by method, as do org-requests and org-request. A request can be withdrawn only
  // on the organization side, through org-request-delete. No row approves a request: these verbs
  // submit and read.
  static const dispatch::Op rows[] = {
      {.Verb = "my-quotas",
       .Method = "GET",
       .Path = "/quota/v1/accounts/me/quotas",
       .Audience = kTenant,
       .Help = "List your account quotas"},
      {.Verb = "my-requests",
       .Method = "GET",
       .Path = "/quota/v1/accounts/me/quota-requests",
       .Audience = kTenant,
       .Help = "List your quota requests"},
      {.Verb = "request",
       .Method = "POST",
       .Path = "/quota/v1/accounts/me/quota-requests",
       .Audience = kTenant,
       .Body = true,
       .Help = "Submit a quota request"},
      {.Verb = "org-quotas",
       .Method = "GET",
       .Path = "/quota/v1/organizations/{org}/quotas",
       .Audience = kTenant,
       .IDs = {"org"},
       .Help = "List org quotas"},
      {.Verb = "org-quota-get",
       .Method = "GET",
       .Path = "/quota/v1/organizations/{org}/quotas/{quota}",
       .Audience = kTenant,
       .IDs = {"org", "quota"},
       .Help = "Get an org quota"},
      {.Verb = "org-requests",
       .Method = "GET",
       .Path = "/quota/v1/organizations/{org}/quota-requests",
       .Audience = kTenant,
       .IDs = {"org"},
       .Help = "List org quota requests"},
      {.Verb = "org-request",
       .Method = "POST",
       .Path = "/quota/v1/organizations/{org}/quota-requests",
       .Audience = kTenant,
       .IDs = {"org"},
       .Body = true,
       .Help = "Submit an org quota request"},
      {.Verb = "org-request-delete",
       .Method = "DELETE",
       .Path = "/quota/v1/organizations/{org}/quota-requests/{request}",
       .Audience = kTenant,
       .IDs = {"org", "request"},
       .Help = "Delete an org quota request"},
      {.Verb = "defaults",
       .Method = "GET",
       .Path = "/quota/v1/defaults",
       .Audience = kTenant,
       .Help = "Get the quota defaults catalog"},
      {.Verb = "plans",
       .Method = "GET",
       .Path = "/quota/v1/plans",
       .Audience = kTenant,
       .Help = "List quota plans"},
      {.Verb = "plan-get",
       .Method = "GET",
       .Path = "/quota/v1/plans/{plan}",
       .Audience = kTenant,
       .IDs = {"plan"},
       .Help = "Get a quota plan"},
  };
  return rows;
}

// audit
std::span<const dispatch::Op> grpAudit() {
  // account-events requires a time window, so its synopsis is " --from <value> --to <value>"
  // followed by the six optional flags in one bracket. Parameter names mix styles, actorId and
  // eventSource beside correlation_id, so a Name must be copied exactly and not tidied to match
  // its neighbours. Pages count from zero. list takes no account because /audit/v1/me means the
  // caller. The paths begin with /audit/v1/, for which ScopeServiceForPath gives "audit".
  static const dispatch::Op rows[] = {
      {.Verb = "list",
       .Method = "GET",
       .Path = "/audit/v1/me",
       .Audience = kTenant,
       .Help = "Your recent audit events"},
      {.Verb = "account-events",
       .Method = "GET",
       .Path = "/audit/v1/accounts/{account}/events",
       .Audience = kTenant,
       .IDs = {"account"},
       .Help = "List an account's audit events",
       .Queries = {{.Name = "from",
                    .Flag = "from",
                    .Required = true,
                    .Help = "required: window start, ISO-8601 instant (e.g. 2026-08-01T00:00:00Z)"},
                   {.Name = "to",
                    .Flag = "to",
                    .Required = true,
                    .Help = "required: window end, ISO-8601 instant (e.g. 2026-08-16T00:00:00Z)"},
                   {.Name = "actorId", .Flag = "actor-id", .Help = "optional: filter to one actor"},
                   {.Name = "eventSource",
                    .Flag = "event-source",
                    .Help = "optional: filter to one event source"},
                   {.Name = "correlation_id",
                    .Flag = "correlation-id",
                    .Help = "optional: filter to one correlation id"},
                   {.Name = "export",
                    .Flag = "export",
                    .Help = "optional: export format instead of a JSON page (csv|json)"},
                   {.Name = "page", .Flag = "page", .Help = "optional: zero-based page number"},
                   {.Name = "size", .Flag = "size", .Help = "optional: page size"}}},
      {.Verb = "event",
       .Method = "GET",
       .Path = "/audit/v1/events/{event}",
       .Audience = kTenant,
       .IDs = {"event"},
       .Help = "Get an audit event by id"},
  };
  return rows;
}

// developer
std::span<const dispatch::Op> grpDeveloper() {
  // submit names the service twice, as the ID given with --service and as service_id in the body,
  // and its help says the two must be equal; a body reused for another service needs editing
  // first. rotate-credentials is a POST to credentials:rotate, with the action after a colon, so
  // it does not share the GET path of credentials. review only reads the status; the decision is
  // taken in the service-registration-review group. The test-user- rows use a separate base path.
  static const dispatch::Op rows[] = {
      {.Verb = "create",
       .Method = "POST",
       .Path = "/developer/v1/services",
       .Audience = kTenant,
       .Body = true,
       .Help = "Register a developer service"},
      {.Verb = "list",
       .Method = "GET",
       .Path = "/developer/v1/services",
       .Audience = kTenant,
       .Help = "List developer services"},
      {.Verb = "get",
       .Method = "GET",
       .Path = "/developer/v1/services/{service}",
       .Audience = kTenant,
       .IDs = {"service"},
       .Help = "Get a developer service"},
      {.Verb = "delete",
       .Method = "DELETE",
       .Path = "/developer/v1/services/{service}",
       .Audience = kTenant,
       .IDs = {"service"},
       .Help = "Delete a developer service"},
      {.Verb = "submit",
       .Method = "POST",
       .Path = "/developer/v1/services/{service}/submit",
       .Audience = kTenant,
       .IDs = {"service"},
       .Body = true,
       .Help =
           "Submit a service for review (body is REQUIRED; its service_id must equal --service)"},
      {.Verb = "review",
       .Method = "GET",
       .Path = "/developer/v1/services/{service}/review",
       .Audience = kTenant,
       .IDs = {"service"},
       .Help = "Get a service's review status"},
      {.Verb = "credentials",
       .Method = "GET",
       .Path = "/developer/v1/services/{service}/credentials",
       .Audience = kTenant,
       .IDs = {"service"},
       .Help = "Get a service's credentials"},
      {.Verb = "rotate-credentials",
       .Method = "POST",
       .Path = "/developer/v1/services/{service}/credentials:rotate",
       .Audience = kTenant,
       .IDs = {"service"},
       .Help = "Rotate a service's credentials"},
      {.Verb = "test-user-create",
       .Method = "POST",
       .Path = "/developer/v1/test-users",
       .Audience = kTenant,
       .Body = true,
       .Help = "Create a sandbox test operator (headless account_id-bearing user)"},
      {.Verb = "test-user-list",
       .Method = "GET",
       .Path = "/developer/v1/test-users",
       .Audience = kTenant,
       .Help = "List sandbox test operators"},
      {.Verb = "test-user-delete",
       .Method = "DELETE",
       .Path = "/developer/v1/test-users/{user}",
       .Audience = kTenant,
       .IDs = {"user"},
       .Help = "Delete a sandbox test operator"},
  };
  return rows;
}

// service-catalog
std::span<const dispatch::Op> grpServiceCatalog() {
  // Two kinds of identifier are in play: get takes a catalog {service}, while installation and
  // uninstall take an {installation}, which names one installed copy. uninstall is the DELETE on
  // the path that installation reads, so looking the installation up first shows what is about to
  // go. Installing a service is done by install-service in the account and org tables, since it
  // needs a target to install into.
  static const dispatch::Op rows[] = {
      {.Verb = "list",
       .Method = "GET",
       .Path = "/service-catalog/v1/services",
       .Audience = kTenant,
       .Help = "Browse the service catalog"},
      {.Verb = "get",
       .Method = "GET",
       .Path = "/service-catalog/v1/services/{service}",
       .Audience = kTenant,
       .IDs = {"service"},
       .Help = "Get a catalog service"},
      {.Verb = "installation",
       .Method = "GET",
       .Path = "/service-catalog/v1/installations/{installation}",
       .Audience = kTenant,
       .IDs = {"installation"},
       .Help = "Get an installation"},
      {.Verb = "uninstall",
       .Method = "DELETE",
       .Path = "/service-catalog/v1/installations/{installation}",
       .Audience = kTenant,
       .IDs = {"installation"},
       .Help = "Uninstall an installation"},
  };
  return rows;
}

// wayfold
std::span<const dispatch::Op> grpWayfold() {
  // app-entry-orgs and app-entry-org-get return the same three fields, orgId, orgName and issuer,
  // for a list and for one organization. The issuer comes from the service, so a client should
  // take it from the reply and not build it from an organization name. app-entry-org-get serves
  // the moment before sign-in, yet its row has the same audience as the others. Identifier
  // spelling is mixed, {app} beside {orgId}; keep the path and IDs in step when touching either.
  static const dispatch::Op rows[] = {
      {.Verb = "application",
       .Method = "GET",
       .Path = "/wayfold/v1/applications/{app}",
       .Audience = kTenant,
       .IDs = {"app"},
       .Help = "Get a Wayfold application"},
      {.Verb = "app-entry-resolve",
       .Method = "POST",
       .Path = "/wayfold/v1/app-entry/resolve",
       .Audience = kTenant,
       .Body = true,
       .Help = "Resolve app-entry routing for a principal (ONBOARDING vs APP deep-link); "
               "workforce-JWT/session flow"},
      {.Verb = "app-entry-orgs",
       .Method = "POST",
       .Path = "/wayfold/v1/app-entry/orgs",
       .Audience = kTenant,
       .Body = true,
       .Help = "List the orgs the authenticated caller may enter this app through; response "
               "{orgs:[{orgId,orgName,issuer}]} — the OIDC issuer is returned so the FE never "
               "computes realms (Pelmo 7e0b45b74)"},
      {.Verb = "app-entry-org-get",
       .Method = "GET",
       .Path = "/wayfold/v1/app-entry/orgs/{orgId}",
       .Audience = kTenant,
       .IDs = {"orgId"},
       .Help =
           "Pre-credential realm discovery for the org-scoped deep link (permitAll at the edge); "
           "response {orgId,orgName,issuer}"},
      {.Verb = "launch-link",
       .Method = "POST",
       .Path = "/wayfold/v1/launch-links",
       .Audience = kTenant,
       .Body = true,
       .Help = "Create a launch link"},
      {.Verb = "redeem",
       .Method = "POST",
       .Path = "/wayfold/v1/launches/redeem",
       .Audience = kTenant,
       .Body = true,
       .Help = "Redeem a launch"},
      {.Verb = "validate-launch-ticket",
       .Method = "POST",
       .Path = "/wayfold/v1/launch-tickets/validate",
       .Audience = kTenant,
       .Body = true,
       .Help = "Validate a launch ticket"},
  };
  return rows;
}

// directory
std::span<const dispatch::Op> grpDirectory() {
  // With three optional flags and nothing required, the synopsis is " [--q <v> --page <v> --size
  // <v>]". Pages count from zero: with the default size of 20, page 1 holds entries 21 to 40. The
  // defaults and the 1 to 100 range stand only in the help text, so the service applies them and
  // the help must follow if they change. The search covers ACTIVE accounts. The org group has a
  // verb called directory, which lists organizations instead.
  static const dispatch::Op rows[] = {
      {.Verb = "accounts",
       .Method = "GET",
       .Path = "/directory/v1/accounts",
       .Audience = kTenant,
       .Help = "Search the ACTIVE-account directory (cross-org counterparty picker)",
       .Queries = {{.Name = "q", .Flag = "q", .Help = "optional: name substring, case-insensitive"},
                   {.Name = "page",
                    .Flag = "page",
                    .Help = "optional: zero-based page number (default 0)"},
                   {.Name = "size",
                    .Flag = "size",
                    .Help = "optional: page size 1..100 (default 20)"}}},
  };
  return rows;
}

// platform-assignment
std::span<const dispatch::Op> grpPlatformAssignment() {
  // Granting takes two operator sessions: one proposes, then a different one approves, and per the
  // help the proposing session is refused. propose has no ID because the assignment does not exist
  // yet; approve takes the {assignment} and a body as well. delete has two effects depending on
  // state: it revokes an active assignment or withdraws a pending proposal, so check the state
  // first. Leaving out --state lists both kinds.
  static const dispatch::Op rows[] = {
      {.Verb = "propose",
       .Method = "POST",
       .Path = "/identity/v1/platform-scope-assignments",
       .Audience = kOperator,
       .Body = true,
       .Help = "Propose a platform-scope assignment (a second distinct operator session approves)"},
      {.Verb = "approve",
       .Method = "POST",
       .Path = "/identity/v1/platform-scope-assignments/{assignment}/approve",
       .Audience = kOperator,
       .IDs = {"assignment"},
       .Body = true,
       .Help = "Approve a proposed platform-scope assignment (the proposing session itself is "
               "refused)"},
      {.Verb = "list",
       .Method = "GET",
       .Path = "/identity/v1/platform-scope-assignments",
       .Audience = kOperator,
       .Help = "List platform-scope assignments",
       .Queries = {{.Name = "state",
                    .Flag = "state",
                    .Help = "optional: proposed | active (default: all states)"}}},
      {.Verb = "delete",
       .Method = "DELETE",
       .Path = "/identity/v1/platform-scope-assignments/{assignment}",
       .Audience = kOperator,
       .IDs = {"assignment"},
       .Help = "Revoke an active platform-scope assignment, or withdraw a pending proposal"},
  };
  return rows;
}

// platform-group
std::span<const dispatch::Op> grpPlatformGroup() {
  // The paths name a group but no organization, which is what separates these rows from the member
  // verbs of the identity group resource. As there, the new member goes in the body of add-member
  // and the {principal} in the path of remove-member. The table cannot list or create groups, so
  // the group identifier must be known beforehand.
  static const dispatch::Op rows[] = {
      {.Verb = "add-member",
       .Method = "POST",
       .Path = "/identity/v1/platform-groups/{group}/members",
       .Audience = kOperator,
       .IDs = {"group"},
       .Body = true,
       .Help = "Add a member to an org-less platform group"},
      {.Verb = "remove-member",
       .Method = "DELETE",
       .Path = "/identity/v1/platform-groups/{group}/members/{principal}",
       .Audience = kOperator,
       .IDs = {"group", "principal"},
       .Help = "Remove a member from an org-less platform group"},
  };
  return rows;
}

// platform-provisioning-jobs
std::span<const dispatch::Op> grpPlatformProvisioningJobs() {
  // retry takes a body in addition to the {job} in its path, so it is not a bare action like
  // suspend or close in the account table. Its help limits it to failed jobs, which makes get the
  // natural first step. Provisioning jobs that tenants can see are different rows, in the account
  // table under /accounts/v1/provision.
  static const dispatch::Op rows[] = {
      {.Verb = "get",
       .Method = "GET",
       .Path = "/identity/v1/platform-provisioning-jobs/{job}",
       .Audience = kOperator,
       .IDs = {"job"},
       .Help = "Get one platform provisioning job"},
      {.Verb = "retry",
       .Method = "POST",
       .Path = "/identity/v1/platform-provisioning-jobs/{job}/retry",
       .Audience = kOperator,
       .IDs = {"job"},
       .Body = true,
       .Help = "Retry a failed provisioning job"},
  };
  return rows;
}

// platform-organizations
std::span<const dispatch::Op> grpPlatformOrganizations() {
  // delete is the one DELETE row in these tables with a body, so its help shows the body flags and
  // the request must be able to carry content with that method. The placeholder is organizationId,
  // not org as in the tenant tables, and IDs must use the same spelling as the path. list and
  // create share the collection path; get, update and delete share the path of one organization.
  static const dispatch::Op rows[] = {
      {.Verb = "list",
       .Method = "GET",
       .Path = "/identity/v1/platform-organizations",
       .Audience = kOperator,
       .Help = "List platform organizations"},
      {.Verb = "get",
       .Method = "GET",
       .Path = "/identity/v1/platform-organizations/{organizationId}",
       .Audience = kOperator,
       .IDs = {"organizationId"},
       .Help = "Get one platform organization"},
      {.Verb = "create",
       .Method = "POST",
       .Path = "/identity/v1/platform-organizations",
       .Audience = kOperator,
       .Body = true,
       .Help = "Create a platform organization"},
      {.Verb = "update",
       .Method = "PUT",
       .Path = "/identity/v1/platform-organizations/{organizationId}",
       .Audience = kOperator,
       .IDs = {"organizationId"},
       .Body = true,
       .Help = "Update a platform organization"},
      {.Verb = "delete",
       .Method = "DELETE",
       .Path = "/identity/v1/platform-organizations/{organizationId}",
       .Audience = kOperator,
       .IDs = {"organizationId"},
       .Body = true,
       .Help = "Delete a platform organization"},
  };
  return rows;
}

// platform-admins
std::span<const dispatch::Op> grpPlatformAdmins() {
  // The user is named in the path as {userId}, and the row takes a body too. This resets MFA for a
  // platform administrator as a whole. The remove-mfa verb of the idc-user resource is something
  // else: a tenant row that deletes one device of an organization's user, chosen by its
  // {credential}.
  static const dispatch::Op rows[] = {
      {.Verb = "reset-mfa",
       .Method = "POST",
       .Path = "/identity/v1/platform-admins/{userId}/reset-mfa",
       .Audience = kOperator,
       .IDs = {"userId"},
       .Body = true,
       .Help = "Reset MFA for a platform admin user"},
  };
  return rows;
}

// service-registration-review
std::span<const dispatch::Op> grpServiceRegistrationReview() {
  // The verbs follow the course of a review: list shows the queue, get reads one manifest, decide
  // records the outcome with a body. get and decide name the same {serviceId} but end in /review
  // and /decision, so they do not share a path. The base /service-catalog/v1 is the one the tenant
  // service-catalog group uses; the audience and the command name keep the groups apart.
  static const dispatch::Op rows[] = {
      {.Verb = "list",
       .Method = "GET",
       .Path = "/service-catalog/v1/service-registrations",
       .Audience = kOperator,
       .Help = "List the platform service-registration review queue"},
      {.Verb = "get",
       .Method = "GET",
       .Path = "/service-catalog/v1/service-registrations/{serviceId}/review",
       .Audience = kOperator,
       .IDs = {"serviceId"},
       .Help = "Review one service-registration manifest"},
      {.Verb = "decide",
       .Method = "POST",
       .Path = "/service-catalog/v1/service-registrations/{serviceId}/decision",
       .Audience = kOperator,
       .IDs = {"serviceId"},
       .Body = true,
       .Help = "Record a platform decision on a service registration"},
  };
  return rows;
}

// managed-scps
std::span<const dispatch::Op> grpManagedScps() {
  // A single read without arguments. The literal managed-scps stands where the paths of the org
  // table have {org}. The templates listed here belong to the platform; SCPs that an organization
  // writes for itself are handled by the scp- verbs of the org group.
  static const dispatch::Op rows[] = {
      {.Verb = "list",
       .Method = "GET",
       .Path = "/organizations/v1/managed-scps",
       .Audience = kOperator,
       .Help = "List platform-managed SCP templates"},
  };
  return rows;
}

// audit-verify-chain
std::span<const dispatch::Op> grpAuditVerifyChain() {
  // Being a group of its own keeps the audit group free of operator rows. The window flags are
  // since and until, not the from and to of account-events, and both are required: " --since
  // <value> --until <value>". The path has the same shape as /audit/v1/events/{event} and also
  // uses GET, so the literal verify-chain is what separates the two endpoints. It begins with
  // /audit/v1/, so ScopeServiceForPath gives "audit".
  static const dispatch::Op rows[] = {
      {.Verb = "verify-chain",
       .Method = "GET",
       .Path = "/audit/v1/events/verify-chain",
       .Audience = kOperator,
       .Help = "Verify the audit event hash chain",
       .Queries = {{.Name = "since",
                    .Flag = "since",
                    .Required = true,
                    .Help = "required: window start, ISO-8601 instant (e.g. 2026-08-30T00:00:00Z)"},
                   {.Name = "until",
                    .Flag = "until",
                    .Required = true,
                    .Help = "required: window end, ISO-8601 instant (e.g. 2026-08-31T00:00:00Z)"}}},
  };
  return rows;
}

// platform-accounts
std::span<const dispatch::Op> grpPlatformAccounts() {
  // suspend and restore require --confirm as a query flag with a value, so the synopsis is "
  // --confirm <value>" and the user types true after it. The row demands a value; that it must be
  // true stands in the help text. The tenant verbs of the same names in the account table use
  // /accounts/v1 and ask for no confirmation. Per its help provision creates a Keycloak realm as
  // well as an account row, so it does more than add a record.
  static const dispatch::Op rows[] = {
      {.Verb = "list",
       .Method = "GET",
       .Path = "/identity/v1/platform-accounts",
       .Audience = kOperator,
       .Help = "List platform accounts",
       .Queries = {{.Name = "status",
                    .Flag = "status",
                    .Help = "optional: filter by account status"},
                   {.Name = "q", .Flag = "q", .Help = "optional: free-text search"}}},
      {.Verb = "get",
       .Method = "GET",
       .Path = "/identity/v1/platform-accounts/{account}",
       .Audience = kOperator,
       .IDs = {"account"},
       .Help = "Get one platform account"},
      {.Verb = "provision",
       .Method = "POST",
       .Path = "/identity/v1/platform-accounts",
       .Audience = kOperator,
       .Body = true,
       .Help = "Provision a new account (Keycloak realm + local account row)"},
      {.Verb = "suspend",
       .Method = "POST",
       .Path = "/identity/v1/platform-accounts/{account}/suspend",
       .Audience = kOperator,
       .IDs = {"account"},
       .Help = "Suspend an account (confirm=true required)",
       .Queries = {{.Name = "confirm",
                    .Flag = "confirm",
                    .Required = true,
                    .Help = "required: confirm=true for destructive operations"}}},
      {.Verb = "restore",
       .Method = "POST",
       .Path = "/identity/v1/platform-accounts/{account}/restore",
       .Audience = kOperator,
       .IDs = {"account"},
       .Help = "Restore a suspended account (confirm=true required)",
       .Queries = {{.Name = "confirm",
                    .Flag = "confirm",
                    .Required = true,
                    .Help = "required: confirm=true for destructive operations"}}},
  };
  return rows;
}

// platform-audit
std::span<const dispatch::Op> grpPlatformAudit() {
  // These paths lie under /identity/v1, yet ScopeServiceForPath answers "audit" for them because
  // /identity/v1/platform-audit is one of its prefixes; moving the endpoint means changing that
  // list as well. Parameters use snake case, such as account_id and event_type, and the actor
  // filter is actor, not the actorId of account-events. The window is optional here, so a call
  // without flags is valid, while account-events insists on from and to.
  static const dispatch::Op rows[] = {
      {.Verb = "list",
       .Method = "GET",
       .Path = "/identity/v1/platform-audit",
       .Audience = kOperator,
       .Help = "List platform audit events (Annalix)",
       .Queries =
           {{.Name = "account_id", .Flag = "account-id", .Help = "optional: filter to one account"},
            {.Name = "actor", .Flag = "actor", .Help = "optional: filter to one actor"},
            {.Name = "event_type",
             .Flag = "event-type",
             .Help = "optional: filter to one event type"},
            {.Name = "correlation_id",
             .Flag = "correlation-id",
             .Help = "optional: filter to one correlation id"},
            {.Name = "from", .Flag = "from", .Help = "optional: window start, ISO-8601 instant"},
            {.Name = "to", .Flag = "to", .Help = "optional: window end, ISO-8601 instant"},
            {.Name = "page", .Flag = "page", .Help = "optional: zero-based page number"},
            {.Name = "size", .Flag = "size", .Help = "optional: page size"}}},
      {.Verb = "get",
       .Method = "GET",
       .Path = "/identity/v1/platform-audit/{event}",
       .Audience = kOperator,
       .IDs = {"event"},
       .Help = "Get one platform audit event (Annalix)"},
  };
  return rows;
}

// platform-residency
std::span<const dispatch::Op> grpPlatformResidency() {
  // list is a POST like the two writes, so tenant_id and limit go in its body and not in query
  // flags. No row has an ID: the body of revoke points to a consent by tenant, source region and
  // target region. record stores a consent that the tenant gave elsewhere, together with its
  // evidence, and does not grant one. Each verb needs a permission of its own, Record, Revoke or
  // Read, so being allowed one does not imply the others.
  static const dispatch::Op rows[] = {
      {.Verb = "record",
       .Method = "POST",
       .Path = "/residency/v1/consent/record",
       .Audience = kOperator,
       .Body = true,
       .Help =
           "Record a consent the TENANT granted elsewhere, from its signed artifact (PDP "
           "residency:Consent:Record). The operator never GRANTS one — Pelmo#729 ruling. Body: "
           "tenant_id, from_region, to_region, scope, purpose, granted_by, expires_at, evidence"},
      {.Verb = "revoke",
       .Method = "POST",
       .Path = "/residency/v1/consent/revoke",
       .Audience = kOperator,
       .Body = true,
       .Help = "Revoke a live residency consent (PDP residency:Consent:Revoke). Body: tenant_id, "
               "from_region, to_region"},
      {.Verb = "list",
       .Method = "POST",
       .Path = "/residency/v1/consent/list",
       .Audience = kOperator,
       .Body = true,
       .Help = "List residency consents (PDP residency:Consent:Read — the read-only operator's "
               "verb). Body: tenant_id, limit"},
  };
  return rows;
}

// platform-home-region
std::span<const dispatch::Op> grpPlatformHomeRegion() {
  // Binding is a one-way step: the help calls it set-once and the table has no verb to change or
  // undo it, so a wrong region cannot be corrected from here. The service enforces that rule as
  // well as the operator restriction; the row merely describes the request. Both the account and
  // the region travel in the body, hence no IDs.
  static const dispatch::Op rows[] = {
      {.Verb = "bind",
       .Method = "POST",
       .Path = "/home-region/v1/bind",
       .Audience = kOperator,
       .Body = true,
       .Help = "Bind a tenant's home region — SET-ONCE and operator-only, both enforced in the "
               "service. Body: account_id, home_region (a region the platform serves, or it is "
               "refused). PLT-0089 D2 / Pelmo#879"},
  };
  return rows;
}

// findIdentityResource returns the first match, so a repeated Name would hide the later entry. Ops
// stores a function's address without calling it, which means that filling this table builds no
// rows. A new resource needs both its function above and an entry here; without the entry the
// function cannot be reached. The order is the one identityResources shows, while identityHelp
// sorts for itself.
const ResourceDef kResources[] = {
    {.Name = "self", .Ops = resSelf},
    {.Name = "inline-policy", .Ops = resInlinePolicy},
    {.Name = "permission-boundary", .Ops = resPermissionBoundary},
    {.Name = "resource-policy", .Ops = resResourcePolicy},
    {.Name = "trust-policy", .Ops = resTrustPolicy},
    {.Name = "access-key", .Ops = resAccessKey},
    {.Name = "root-credential", .Ops = resRootCredential},
    {.Name = "idc-user", .Ops = resIdcUser},
    {.Name = "workforce-invite", .Ops = resWorkforceInvite},
    {.Name = "group", .Ops = resGroup},
    {.Name = "permission-set", .Ops = resPermissionSet},
    {.Name = "assignment", .Ops = resAssignment},
    {.Name = "ou-assignment", .Ops = resOuAssignment},
    {.Name = "delegation", .Ops = resDelegation},
    {.Name = "authorize", .Ops = resAuthorize},
    {.Name = "service-user", .Ops = resServiceUser},
    {.Name = "service-user-credential-policy", .Ops = resServiceUserCredentialPolicy},
    {.Name = "workload-identity", .Ops = resWorkloadIdentity},
    {.Name = "policy", .Ops = resPolicy},
    {.Name = "credential", .Ops = resCredential},
    {.Name = "sign-in", .Ops = resSignIn},
    {.Name = "sts", .Ops = resSts},
    {.Name = "role", .Ops = resRole},
};

// Groups reached directly by their own name, as in "vorn org get"; the identity group is absent
// because its second word selects from kResources. Names and aliases draw on one pool of command
// words, so a new alias must not repeat a name or alias already used. C++20 requires the
// designators in the order the struct declares them: Name, Aliases, Short, Ops. The alias lists
// live as long as this table, since their arrays take its lifetime.
const GroupDef kFlatGroups[] = {
    {.Name = "account",
     .Aliases = {"accounts"},
     .Short = "Account control-plane commands.",
     .Ops = grpAccount},
    {.Name = "org",
     .Aliases = {"orgs", "organization", "organizations"},
     .Short = "Organization control-plane commands.",
     .Ops = grpOrg},
    {.Name = "quota", .Aliases = {}, .Short = "Quota read/request commands.", .Ops = grpQuota},
    {.Name = "audit", .Aliases = {}, .Short = "Audit read commands.", .Ops = grpAudit},
    {.Name = "developer",
     .Aliases = {"dev"},
     .Short = "Developer service registration commands.",
     .Ops = grpDeveloper},
    {.Name = "service-catalog",
     .Aliases = {"catalog"},
     .Short = "Service catalog discovery/install commands.",
     .Ops = grpServiceCatalog},
    {.Name = "wayfold",
     .Aliases = {},
     .Short = "Wayfold application launch commands.",
     .Ops = grpWayfold},
    {.Name = "directory",
     .Aliases = {},
     .Short = "Cross-org account-directory search (Contract 4 counterparty picker).",
     .Ops = grpDirectory},
    {.Name = "platform-assignment",
     .Aliases = {},
     .Short = "Platform-scope permission-set assignments (platform operator).",
     .Ops = grpPlatformAssignment},
    {.Name = "platform-group",
     .Aliases = {},
     .Short = "Org-less platform group membership (platform operator).",
     .Ops = grpPlatformGroup},
    {.Name = "platform-provisioning-jobs",
     .Aliases = {},
     .Short = "Platform provisioning job read + retry (platform operator).",
     .Ops = grpPlatformProvisioningJobs},
    {.Name = "platform-organizations",
     .Aliases = {},
     .Short = "Platform organization lifecycle (platform operator).",
     .Ops = grpPlatformOrganizations},
    {.Name = "platform-admins",
     .Aliases = {},
     .Short = "Platform administrator MFA reset (platform operator).",
     .Ops = grpPlatformAdmins},
    {.Name = "service-registration-review",
     .Aliases = {},
     .Short = "Platform service-registration review queue (platform operator).",
     .Ops = grpServiceRegistrationReview},
    {.Name = "managed-scps",
     .Aliases = {},
     .Short = "Platform-managed SCP templates (platform operator).",
     .Ops = grpManagedScps},
    {.Name = "audit-verify-chain",
     .Aliases = {},
     .Short = "Audit hash-chain verification (platform operator).",
     .Ops = grpAuditVerifyChain},
    {.Name = "platform-accounts",
     .Aliases = {},
     .Short = "Platform account lifecycle (platform operator).",
     .Ops = grpPlatformAccounts},
    {.Name = "platform-audit",
     .Aliases = {},
     .Short = "Platform audit event queries (platform operator).",
     .Ops = grpPlatformAudit},
    {.Name = "platform-residency",
     .Aliases = {},
     .Short = "Residency consent control plane (platform operator).",
     .Ops = grpPlatformResidency},
    {.Name = "platform-home-region",
     .Aliases = {},
     .Short = "Tenant home-region binding (platform operator).",
     .Ops = grpPlatformHomeRegion},
};

}  // namespace

// Gives callers the whole resource table, in declaration order and with no audience filter, so
// they can walk it without knowing kResources, which is private to this namespace.
std::span<const ResourceDef> identityResources() {
  // The view stays valid for the whole run, because kResources has static storage and is const.
  return kResources;
}

// The match is exact and case-sensitive, and resources have no aliases: "policy" is found, while
// "policies" and "Policy" are not. A linear scan is enough for a table this short. Finding an
// entry does not build its rows; that happens when the caller invokes Ops on the result.
const ResourceDef* findIdentityResource(std::string_view name) {
  // r has to be a reference. With a copy, &r would point at a loop variable that is gone once the
  // function returns, instead of at the table entry.
  for (const ResourceDef& r : kResources) {
    if (r.Name == name) return &r;
  }
  // Null is the normal answer for an unknown or empty word, so callers must test for it before
  // using the pointer; unknownResourceMessage supplies text for that case.
  return nullptr;
}

// Gives out the whole group table, operator groups included. The view points into static storage,
// so entries and the names in them may be kept for the life of the program.
std::span<const GroupDef> pelmoFlatGroups() {
  return kFlatGroups;
}

// The caller chooses which names appear, so resources it leaves out are absent from the help. The
// vector is taken by value so that it can be sorted here without disturbing the caller's order. It
// holds views, so the text behind the names must stay alive during the call. For {"sts", "role"}
// the part after the header is "  role\n  sts\n\n".
std::string identityHelp(std::vector<std::string_view> resourceNames) {
  // Sorting compares plain characters, so the listing does not depend on the order of kResources:
  // "group" comes before "idc-user", and "service-user" before "service-user-credential-policy"
  // because a shorter prefix sorts first.
  std::sort(resourceNames.begin(), resourceNames.end());
  std::string out(kIdentityHelpHeader);
  // Names are printed as given: a name passed twice shows up twice, and with an empty vector the
  // header is followed directly by the closing blank line.
  for (std::string_view name : resourceNames) {
    out += "  ";
    out += name;
    out += '\n';
  }
  // This second newline leaves a blank line after the list, so text the caller adds starts as a
  // separate paragraph.
  out += '\n';
  return out;
}

// Pairs with a null result from findIdentityResource. The word goes through text::quote, which
// marks where the user's input begins and ends inside the sentence. The two newlines at the end
// leave a blank line before whatever is printed next, so a caller should not add its own.
std::string unknownResourceMessage(std::string_view word) {
  return "vorn identity: unknown resource " + text::quote(word) + "\n\n";
}

// Builds the command prefix shown to the user: "identity" and "policy" give "vorn identity
// policy". The verb is not part of it and there is no trailing space, so a caller that appends one
// must add the separator. An empty resourceName would leave a space at the end.
std::string resourceLabel(std::string_view groupName, std::string_view resourceName) {
  std::string label = "vorn ";
  label += groupName;
  label += ' ';
  label += resourceName;
  return label;
}

// Puts the resource name in front of an error found elsewhere, so that the message tells which
// table it concerns. error is copied into a std::string because C++20 has no + operator between a
// string and a string_view.
std::string resourceViolation(std::string_view resourceName, std::string_view error) {
  return "identity resource " + text::quote(resourceName) + ": " + std::string(error);
}

// Builds the flag part of a row's help line. The parts come in a fixed order: required query
// flags, required headers, body flags, then the optional query flags in one bracket. Any result
// that is not empty starts with a space, so it can be appended straight after the verb. IDs are
// not included and have to be shown by the caller. For provision-batch the result is "
// --idempotency-key <value> [--body <json> | --body-file <path>]".
std::string pelmoHelpFlags(const dispatch::Op& op) {
  std::string required;
  // Optional flags are held back here because they may be declared before a required one, yet must
  // be printed after the headers and body flags.
  std::vector<std::string> optional;
  for (const dispatch::QueryFlag& q : op.Queries) {
    // Required flags are written as "<value>" and optional ones as "<v>". The entry's Flag is
    // printed, not its Name, since Flag is what the user types.
    if (q.Required) {
      required += " --" + std::string(q.Flag) + " <value>";
    } else {
      // Stored without a leading space, unlike the required flags, because the join below puts the
      // separators between entries.
      optional.push_back("--" + std::string(q.Flag) + " <v>");
    }
  }
  for (const dispatch::HeaderFlag& h : op.Headers) {
    // Only required headers are printed; one that is not required adds nothing to the synopsis.
    if (h.Required) required += " --" + std::string(h.Flag) + " <value>";
  }
  // The body flags join the required text although they stand in brackets, which keeps them ahead
  // of the optional flags. The bar shows that the JSON is given either inline or as a file.
  if (op.Body) required += " [--body <json> | --body-file <path>]";
  // Returning here avoids an empty " []" at the end. A row with no flags, headers or body gives an
  // empty string.
  if (optional.empty()) return required;
  // The leading space belongs to the bracket, so it is right whether or not anything precedes it:
  // with no required part, the state filter of platform-assignment list becomes " [--state <v>]".
  std::string out = required + " [";
  for (size_t i = 0; i < optional.size(); ++i) {
    // A separator goes before each entry but the first, so no space is left inside either bracket.
    // For platform-accounts list this gives " [--status <v> --q <v>]".
    if (i > 0) out += ' ';
    out += optional[i];
  }
  out += ']';
  return out;
}

// Replaces the usual error text for one endpoint. An empty string means the special case does not
// apply, and the caller should use its normal message. Callers must therefore test for empty text
// before printing it.
std::string renderOneTimePasswordError(std::string_view pathTemplate,
                                       std::optional<int> apiStatus) {
  // The comparison is with the template as written in the table, placeholders included, so a path
  // with real IDs filled in would not match. A change to the row's Path needs the same change in
  // the constant, or the special text stops appearing. The status is optional: without one there
  // is no HTTP answer to describe, and the result is empty.
  if (pathTemplate != kOneTimePasswordPath || !apiStatus) return {};
  // The text holds the status and nothing else, for example "pelmo request failed: HTTP 409". The
  // reply body is not passed to this function, so none of its content can end up in the message;
  // keep it that way when adding detail, since this endpoint deals in passwords. Dereferencing
  // apiStatus is valid because the check above has already returned when it is empty.
  return "pelmo request failed: HTTP " + std::to_string(*apiStatus);
}

}  // namespace vorn::tiers::pelmo

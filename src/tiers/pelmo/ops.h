// Operation tables of the identity tier: the resource-structured `identity`
// group and the flat command groups, plus the constants and small pure helpers
// the identity dispatcher configuration and group help are built from.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/op.h"
#include "tiers/group_def.h"

namespace vorn::tiers::pelmo {

// One resource of the `identity` group: `vorn identity <Name> <verb> ...`.
struct ResourceDef {
  std::string_view Name;
  std::span<const dispatch::Op> (*Ops)();  // built on first call, see GroupDef
};

// The 23 resources of the `identity` group in declaration order (help lists
// them sorted; see identityHelp).
std::span<const ResourceDef> identityResources();
// The resource of that exact name, or nullptr.
const ResourceDef* findIdentityResource(std::string_view name);

// The flat groups in registration order; the `identity` group is registered
// after them.
std::span<const GroupDef> pelmoFlatGroups();

// ---- the `identity` group ----------------------------------------------------

inline constexpr std::string_view kIdentityGroupName = "identity";
inline constexpr std::string_view kIdentityGroupAlias = "id";
inline constexpr std::string_view kIdentityGroupShort =
    "Identity control-plane commands (service users, workforce users, groups, roles, policies, "
    "credentials, IdC, STS).";
inline constexpr std::string_view kIdentityHelpHeader =
    "VORN Pelmo identity\n\nUsage:\n  vorn identity <resource> <subcommand> [flags]\n"
    "  vorn identity <resource> help\n\nResources:\n";

// The group help: the header, one "  <name>\n" line per resource in ascending
// byte order, then an empty line.
std::string identityHelp(std::vector<std::string_view> resourceNames);

// "vorn identity: unknown resource %q\n\n"; the group help follows it on the
// error stream (status 2).
std::string unknownResourceMessage(std::string_view word);

// Dispatcher label of one resource: "vorn identity inline-policy".
std::string resourceLabel(std::string_view groupName, std::string_view resourceName);

// The audience-violation line of an identity resource whose table failed the filter.
std::string resourceViolation(std::string_view resourceName, std::string_view error);

// ---- dispatcher configuration shared by every identity group -----------------

struct DispatchSettings {
  int IdempotencyMode;  // 0: no row is offered --idempotency-key
  std::string_view IdempotencyHelp;
  bool StatusFlag;
  std::string_view StatusHelp;
  std::string_view BodyFileHelp;
  int VerbWidth;
};

inline constexpr DispatchSettings kDispatchSettings{
    .IdempotencyMode = 0,
    .IdempotencyHelp = "",
    .StatusFlag = false,
    .StatusHelp = "",
    .BodyFileHelp = "path to a file containing the raw JSON request body ('-' for stdin)",
    .VerbWidth = 22,
};

// Flag synopsis of one row for the group help: required query and header flags
// as " --flag <value>", then the body choice, then the optional query flags in
// brackets. Optional header flags and body-merge fields are not shown.
std::string pelmoHelpFlags(const dispatch::Op& op);

// ---- failed one-time-password calls ------------------------------------------

// The one row whose failures are reported without the response body.
inline constexpr std::string_view kOneTimePasswordPath =
    "/identity/v1/organizations/{org}/identity-center/users/{user}/one-time-password";

// Replacement error text for a failed call: "pelmo request failed: HTTP <status>"
// when the row is the one-time-password row and the error is (or wraps) an
// identity API error, whose status is passed as apiStatus; empty otherwise, so
// the dispatcher prints its default line.
std::string renderOneTimePasswordError(std::string_view pathTemplate, std::optional<int> apiStatus);

}  // namespace vorn::tiers::pelmo

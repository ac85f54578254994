// The identity tier (pelmo): its client signs every request with the
// identity variant of the signature, carries the caller's account id and
// must answer JSON; its flat command groups and the `identity` group of
// resources share one set of dispatcher settings.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tiers/client.h"
#include "tiers/module.h"

namespace vorn::tiers::pelmo {

// One line from the platform's JSON error body {timestamp, status, error,
// message}: "HTTP <code>: <message>", "HTTP <code> <error>: <message>" or
// "HTTP <code> <error>", with code the body's status when non-zero, else
// httpStatus. Empty text when the body is not such an object or has neither
// error nor message. The flag is false when the object has any other key.
std::pair<std::string, bool> renderErrorBody(std::string_view body, int httpStatus);
// The rendered JSON error body (plus a "raw body:" line when the body has keys
// beyond the known four), or "HTTP <status>[: <body>]" when the body is blank
// or cannot be rendered.
std::string errorDetail(int status, const std::string& body);
// "audit" for paths under the audit API, "identity" for everything else.
std::string scopeServiceForPath(std::string_view path);

inline constexpr TierPolicy kTier{
    .Name = "pelmo",
    .MessageWord = "Pelmo",
    .UserAgent = "vorn-cli",
    .Signature = Signature::Identity,
    .DefaultService = "identity",
    .ServiceForPath = scopeServiceForPath,
    .Bearer = false,
    .SigningStarts = SigningStarts::Always,
    .IncompleteCredential =
        "no signed credential configured: run `vorn configure` with service-user AK/SK or "
        "workforce STS credentials",
    .TemporaryWithoutToken = "",
    .TokenWithoutTemporary = "",
    .ExtraHeaders = ExtraHeaders::All,
    .AccountHeader = true,
    .AnswersJSON = true,
    .ErrorDetail = errorDetail,
};

// Flag synopsis of one row for the group help: required query and header flags
// as " --flag <value>", then the body choice, then the optional query flags in
// brackets. Optional header flags and body-merge fields are not shown.
std::string helpFlags(const dispatch::Op& op);

// No row is offered --idempotency-key.
inline constexpr dispatch::TierSettings kSettings{
    .Idempotency = dispatch::IdempotencyMode::None,
    .IdempotencyHelp = "",
    .StatusFlag = false,
    .StatusHelp = "",
    .BodyFileHelp = "path to a file containing the raw JSON request body ('-' for stdin)",
    .VerbWidth = 22,
    .HelpFlags = helpFlags,
};

// The `identity` group: `vorn identity <resource> <verb> ...`, registered
// after the flat groups.
inline constexpr std::string_view kIdentityGroupName = "identity";
inline constexpr std::string_view kIdentityGroupAlias = "id";

// The one row whose failures are reported without the response body.
inline constexpr std::string_view kOneTimePasswordPath =
    "/identity/v1/organizations/{org}/identity-center/users/{user}/one-time-password";

// Replacement error text for a failed call: "pelmo request failed: HTTP <status>"
// when the row is the one-time-password row and the error is (or wraps) an
// identity API error; empty otherwise, so the dispatcher prints its default
// line.
std::string renderOneTimePasswordError(std::string_view pathTemplate, const util::Error& error);

// The groups in registration order (the flat groups, then `identity`), rows
// unfiltered by audience, and the module.
std::span<const GroupDef> groups();
// The 23 resources of the `identity` group in declaration order.
std::span<const ResourceDef> identityResources();
extern const TierModule kModule;

}  // namespace vorn::tiers::pelmo

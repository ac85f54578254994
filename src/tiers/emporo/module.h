// The marketplace tier (emporo): its client signs with the plain signature,
// or sends the bearer token when no access key id is configured; its ten
// command groups share one set of dispatcher settings.
#pragma once

#include <string>

#include "tiers/client.h"
#include "tiers/module.h"

namespace vorn::tiers::emporo {

inline constexpr TierPolicy kTier{
    .Name = "emporo",
    .MessageWord = "emporo",
    .UserAgent = "vorn-emporo-cli",
    .Signature = Signature::Plain,
    .DefaultService = "emporo",
    .ServiceForPath = nullptr,
    .Bearer = true,
    .SigningStarts = SigningStarts::WithAccessKeyID,
    .IncompleteCredential = "emporo signed credential is missing its secret access key",
    .TemporaryWithoutToken = "emporo workforce STS credential requires a session token",
    .TokenWithoutTemporary = "emporo session token requires an ASIA access key",
    .ExtraHeaders = ExtraHeaders::SkipBlankValue,
    .AccountHeader = false,
    .AnswersJSON = false,
    .ErrorDetail = plainErrorDetail,
};

// Synopsis appended to a row's line in the group help: each query flag, then
// each body-merge flag (" --f <v>" when required, " [--f <v>]" otherwise),
// then the body flags when the row takes a body. Header flags are not shown.
std::string helpFlags(const dispatch::Op& op);

// Every POST, PUT, PATCH and DELETE row offers --idempotency-key, with or
// without a body.
inline constexpr dispatch::TierSettings kSettings{
    .Idempotency = dispatch::IdempotencyMode::Writes,
    .IdempotencyHelp =
        "Idempotency-Key header (required by some writes, e.g. licensing request-decision and "
        "inventory reclaim); a random key is generated if omitted",
    .StatusFlag = false,
    .StatusHelp = "",
    .BodyFileHelp = "",  // the dispatcher's default text
    .VerbWidth = 30,
    .HelpFlags = helpFlags,
};

// Unset or empty, the client signs for "emporo".
inline constexpr std::string_view kScopeEnv = "VORN_EMPORO_SCOPE";

// The groups, rows unfiltered by audience, and the module.
std::span<const GroupDef> groups();
extern const TierModule kModule;

}  // namespace vorn::tiers::emporo

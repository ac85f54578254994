// The device-platform tier (vellumark): its client signs with the nonce
// signature whenever any part of an access key is configured and never
// sends a bearer token; its seventeen command groups share one set of
// dispatcher settings.
#pragma once

#include <string>

#include "tiers/client.h"
#include "tiers/module.h"

namespace vorn::tiers::vellumark {

inline constexpr TierPolicy kTier{
    .Name = "vellumark",
    .MessageWord = "vellumark",
    .UserAgent = "vorn-vellumark-cli",
    .Signature = Signature::Nonce,
    .DefaultService = "fabrion",
    .ServiceForPath = nullptr,
    .Bearer = false,
    .SigningStarts = SigningStarts::WithAnyKeyPart,
    .IncompleteCredential = "access key id and secret access key are required for signed CLI auth",
    .TemporaryWithoutToken = "session token is required for workforce STS credentials",
    .TokenWithoutTemporary = "session token requires an ASIA workforce STS access key id",
    .ExtraHeaders = ExtraHeaders::SkipBlankNameOrValue,
    .AccountHeader = false,
    .AnswersJSON = false,
    .ErrorDetail = plainErrorDetail,
};

// Synopsis appended to a row's line in the group help: the body flags first
// when the row takes a body, then each query flag and each header flag
// (" --f <v>" when required, " [--f <v>]" otherwise).
std::string helpFlags(const dispatch::Op& op);

// Exactly the rows that take a body offer --idempotency-key.
inline constexpr dispatch::TierSettings kSettings{
    .Idempotency = dispatch::IdempotencyMode::BodyOps,
    .IdempotencyHelp =
        "Idempotency-Key header (required by governance/write routes, e.g. things-annihilate, "
        "per RFC 9529 + ADR-0026 G-4); a random key is generated if omitted",
    .StatusFlag = false,
    .StatusHelp = "",
    .BodyFileHelp = "",  // the dispatcher's default text
    .VerbWidth = 26,
    .HelpFlags = helpFlags,
};

// Unset or empty, the client signs for "fabrion".
inline constexpr std::string_view kScopeEnv = "VORN_VELLUMARK_SCOPE";

// A row of this tier: its identifiers, its body (POST, PUT and PATCH rows
// take one) and its help (method and path) follow from its method and path.
constexpr dispatch::Op deviceRow(std::string_view verb, std::string_view method,
                                 std::string_view path, dispatch::Audience audience,
                                 std::span<const dispatch::QueryFlag> queries = {},
                                 std::span<const dispatch::HeaderFlag> headers = {}) {
  return dispatch::Op{.Verb = verb,
                      .Method = method,
                      .Path = path,
                      .Audience = audience,
                      .Body = dispatch::carriesBody(method),
                      .Queries = queries,
                      .Headers = headers};
}

// The groups, rows unfiltered by audience, and the module.
std::span<const GroupDef> groups();
extern const TierModule kModule;

}  // namespace vorn::tiers::vellumark

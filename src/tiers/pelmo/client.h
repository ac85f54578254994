// HTTP client of the identity tier: every request is signed (identity variant
// of VORN-HMAC-SHA256), carries the caller's account id, and must answer JSON.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "tiers/client_common.h"

namespace vorn::pelmo {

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
std::string ScopeServiceForPath(std::string_view path);

inline constexpr tiers::TierPolicy kTier{
    .name = "pelmo",
    .messageWord = "Pelmo",
    .userAgent = "vorn-cli",
    .signature = tiers::Signature::Identity,
    .defaultService = "identity",
    .serviceForPath = ScopeServiceForPath,
    .bearer = false,
    .signingStarts = tiers::SigningStarts::Always,
    .incompleteCredential =
        "no signed credential configured: run `vorn configure` with service-user AK/SK or "
        "workforce STS credentials",
    .temporaryWithoutToken = "",
    .tokenWithoutTemporary = "",
    .extraHeaders = tiers::ExtraHeaders::All,
    .accountHeader = true,
    .answersJSON = true,
    .errorDetail = errorDetail,
};

using Client = tiers::Client<kTier>;

}  // namespace vorn::pelmo

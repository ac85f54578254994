// HTTP client of the marketplace tier: the plain signature, or the bearer
// token when no access key id is configured.
#pragma once

#include <string>

#include "tiers/client_common.h"

namespace vorn::emporo {

inline constexpr tiers::TierPolicy kTier{
    .name = "emporo",
    .messageWord = "emporo",
    .userAgent = "vorn-emporo-cli",
    .signature = tiers::Signature::Plain,
    .defaultService = "emporo",
    .serviceForPath = nullptr,
    .bearer = true,
    .signingStarts = tiers::SigningStarts::WithAccessKeyID,
    .incompleteCredential = "emporo signed credential is missing its secret access key",
    .temporaryWithoutToken = "emporo workforce STS credential requires a session token",
    .tokenWithoutTemporary = "emporo session token requires an ASIA access key",
    .extraHeaders = tiers::ExtraHeaders::SkipBlankValue,
    .accountHeader = false,
    .answersJSON = false,
    .errorDetail = tiers::plainErrorDetail,
};

using Client = tiers::Client<kTier>;

}  // namespace vorn::emporo

// HTTP client of the device-platform tier: the nonce signature whenever any
// part of an access key is configured; it never sends a bearer token.
#pragma once

#include <string>

#include "tiers/client_common.h"

namespace vorn::vellumark {

inline constexpr tiers::TierPolicy kTier{
    .name = "vellumark",
    .messageWord = "vellumark",
    .userAgent = "vorn-vellumark-cli",
    .signature = tiers::Signature::Nonce,
    .defaultService = "fabrion",
    .serviceForPath = nullptr,
    .bearer = false,
    .signingStarts = tiers::SigningStarts::WithAnyKeyPart,
    .incompleteCredential = "access key id and secret access key are required for signed CLI auth",
    .temporaryWithoutToken = "session token is required for workforce STS credentials",
    .tokenWithoutTemporary = "session token requires an ASIA workforce STS access key id",
    .extraHeaders = tiers::ExtraHeaders::SkipBlankNameOrValue,
    .accountHeader = false,
    .answersJSON = false,
    .errorDetail = tiers::plainErrorDetail,
};

using Client = tiers::Client<kTier>;

}  // namespace vorn::vellumark

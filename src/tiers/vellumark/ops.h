// The device-platform tier (vellumark): its seventeen command groups as static
// operation tables, the flag synopsis its group help shows per row, and the
// dispatcher settings every device-platform group shares.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "dispatch/op.h"
#include "tiers/group_def.h"

namespace vorn::tiers::vellumark {

// The groups in registration order, rows unfiltered by audience.
std::span<const GroupDef> vellumarkGroups();

// Synopsis appended to a row's line in the group help: the body flags first
// when the row takes a body, then each query flag and each header flag
// (" --f <v>" when required, " [--f <v>]" otherwise).
std::string vellumarkHelpFlags(const dispatch::Op& op);

// Dispatcher settings of every device-platform group.
// Idempotency mode 1 (body rows): exactly the rows that take a body offer
// --idempotency-key.
inline constexpr int kIdempotencyMode = 1;
inline constexpr std::string_view kIdempotencyHelp =
    "Idempotency-Key header (required by governance/write routes, e.g. things-annihilate, per RFC "
    "9529 + ADR-0026 G-4); a random key is generated if omitted";
inline constexpr bool kStatusFlag = false;
inline constexpr std::string_view kStatusHelp = "";
inline constexpr std::string_view kBodyFileHelp = "";  // empty: the dispatcher's default text
inline constexpr int kVerbWidth = 26;

// Environment variable naming the service of the credential scope; unset or
// empty, the client signs for "fabrion".
inline constexpr std::string_view kScopeEnv = "VORN_VELLUMARK_SCOPE";

}  // namespace vorn::tiers::vellumark

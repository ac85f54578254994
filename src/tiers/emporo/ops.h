// The marketplace tier (emporo): its ten command groups as static operation
// tables, the flag synopsis its group help shows per row, and the dispatcher
// settings every marketplace group shares.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "dispatch/op.h"
#include "tiers/group_def.h"

namespace vorn::tiers::emporo {

// The groups in registration order, rows unfiltered by audience.
std::span<const GroupDef> emporoGroups();

// Synopsis appended to a row's line in the group help: each query flag, then
// each body-merge flag (" --f <v>" when required, " [--f <v>]" otherwise),
// then the body flags when the row takes a body. Header flags are not shown.
std::string emporoHelpFlags(const dispatch::Op& op);

// Dispatcher settings of every marketplace group.
// Idempotency mode 2 (writes): every POST, PUT, PATCH and DELETE row offers
// --idempotency-key, with or without a body.
inline constexpr int kIdempotencyMode = 2;
inline constexpr std::string_view kIdempotencyHelp =
    "Idempotency-Key header (required by some writes, e.g. licensing request-decision and "
    "inventory reclaim); a random key is generated if omitted";
inline constexpr bool kStatusFlag = false;
inline constexpr std::string_view kStatusHelp = "";
inline constexpr std::string_view kBodyFileHelp = "";  // empty: the dispatcher's default text
inline constexpr int kVerbWidth = 30;

// Environment variable naming the service of the credential scope; unset or
// empty, the client signs for "emporo".
inline constexpr std::string_view kScopeEnv = "VORN_EMPORO_SCOPE";

}  // namespace vorn::tiers::emporo

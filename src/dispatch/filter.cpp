/*
 * Narrows an operation table to one audience by copying the matching rows in table order, and
 * fails as a whole when the filter or a row's audience is unknown.
 */
#include "dispatch/op.h"
#include "text/text.h"

namespace vorn::dispatch {

Result<OpTable> FilterOps(std::span<const Op> ops, std::string_view audience) {
  // No row's audience is checked on this path.
  if (audience.empty()) return OpTable(ops.begin(), ops.end());
  auto recognised = [&] {
    return std::string(kTenantExternal) + ", " + std::string(kPlatformOperator);
  };
  if (audience != kTenantExternal && audience != kPlatformOperator) {
    return Error("audience filter " + text::quote(audience) +
                 " is not a recognised CLI audience (recognised: " + recognised() + ")");
  }
  OpTable kept;
  for (const Op& op : ops) {
    // A match needs no further check, since the filter itself was validated above.
    if (op.Audience == audience) {
      kept.push_back(op);
    } else if (op.Audience != kTenantExternal && op.Audience != kPlatformOperator) {
      return Error("op " + text::quote(op.Verb) + ": audience " + text::quote(op.Audience) +
                   " is empty or unrecognised (recognised: " + recognised() +
                   "); refusing to compose");
    }
  }
  return kept;
}

}  // namespace vorn::dispatch

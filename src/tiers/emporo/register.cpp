/*
 * Connects the marketplace tier's operation tables to its signed client and registers the groups.
 */
#include "tiers/emporo/register.h"

#include "tiers/emporo/client.h"
#include "tiers/emporo/ops.h"
#include "tiers/flat_group.h"

namespace vorn::tiers::emporo {

dispatch::DispatchConfig dispatchConfig(const ext::Runtime& rt) {
  auto c = baseConfig({kIdempotencyMode, kIdempotencyHelp, kStatusFlag, kStatusHelp, kBodyFileHelp,
                       kVerbWidth, emporoHelpFlags},
                      rt);
  // The client is rebuilt on each call, so the scope variable is read then; data() is
  // null-terminated because kScopeEnv views a string literal.
  c.Request =
      tiers::clientFromRuntime<vorn::emporo::kTier>(rt, envOrEmpty(kScopeEnv.data())).requestFunc();
  return c;
}

void Register(dispatch::GroupSink& reg) {
  registerFlatGroups(reg, emporoGroups(), dispatchConfig);
}

}  // namespace vorn::tiers::emporo

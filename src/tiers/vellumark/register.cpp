/*
 * Builds the dispatcher configuration of the device-platform groups from this tier's constants and
 * client, and passes its builder with the group tables to the shared flat-group registration.
 */
#include "tiers/vellumark/register.h"

#include "tiers/flat_group.h"
#include "tiers/vellumark/client.h"
#include "tiers/vellumark/ops.h"

namespace vorn::tiers::vellumark {

dispatch::DispatchConfig dispatchConfig(const ext::Runtime& rt) {
  auto c = baseConfig({kIdempotencyMode, kIdempotencyHelp, kStatusFlag, kStatusHelp, kBodyFileHelp,
                       kVerbWidth, vellumarkHelpFlags},
                      rt);
  // kScopeEnv views a string literal, so data() ends in the NUL getenv needs.
  c.Request = tiers::clientFromRuntime<vorn::vellumark::kTier>(rt, envOrEmpty(kScopeEnv.data()))
                  .requestFunc();
  return c;
}

void Register(dispatch::GroupSink& reg) {
  registerFlatGroups(reg, vellumarkGroups(), dispatchConfig);
}

}  // namespace vorn::tiers::vellumark

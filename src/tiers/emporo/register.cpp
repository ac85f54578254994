#include "tiers/emporo/register.h"

#include "tiers/emporo/client.h"
#include "tiers/emporo/ops.h"
#include "tiers/flat_group.h"

namespace vorn::tiers::emporo {

dispatch::DispatchConfig dispatchConfig(const ext::Runtime& rt) {
  dispatch::DispatchConfig c;
  c.IdempotencyMode = kIdempotencyMode;
  c.IdempotencyHelp = kIdempotencyHelp;
  c.StatusFlag = kStatusFlag;
  c.StatusHelp = kStatusHelp;
  c.BodyFileHelp = kBodyFileHelp;
  c.VerbWidth = kVerbWidth;
  c.HelpFlags = emporoHelpFlags;
  c.Request = vorn::emporo::clientFromRuntime(rt, envOrEmpty(kScopeEnv.data())).requestFunc();
  return c;
}

void Register(frontend::Registry& reg) { registerFlatGroups(reg, emporoGroups(), dispatchConfig); }

}  // namespace vorn::tiers::emporo

#include "tiers/vellumark/register.h"

#include "tiers/vellumark/client.h"
#include "tiers/vellumark/ops.h"
#include "tiers/flat_group.h"

namespace vorn::tiers::vellumark {

dispatch::DispatchConfig dispatchConfig(const ext::Runtime& rt) {
  dispatch::DispatchConfig c;
  c.IdempotencyMode = kIdempotencyMode;
  c.IdempotencyHelp = kIdempotencyHelp;
  c.StatusFlag = kStatusFlag;
  c.StatusHelp = kStatusHelp;
  c.BodyFileHelp = kBodyFileHelp;
  c.VerbWidth = kVerbWidth;
  c.HelpFlags = vellumarkHelpFlags;
  c.Request = vorn::vellumark::clientFromRuntime(rt, envOrEmpty(kScopeEnv.data())).requestFunc();
  return c;
}

void Register(frontend::Registry& reg) { registerFlatGroups(reg, vellumarkGroups(), dispatchConfig); }

}  // namespace vorn::tiers::vellumark

/*
 * Hands out the tier modules in the order pelmo, vellumark, emporo through a view of one
 * constant-initialised static array.
 */
#include "tiers/emporo/module.h"
#include "tiers/module.h"
#include "tiers/pelmo/module.h"
#include "tiers/vellumark/module.h"

namespace vorn::tiers {

namespace {
constinit const TierModule* const kModules[] = {&pelmo::kModule, &vellumark::kModule,
                                                &emporo::kModule};
}  // namespace

std::span<const TierModule* const> modules() {
  return kModules;
}

}  // namespace vorn::tiers

/*
 * Hands one sink to the pelmo, vellumark and emporo registrations in turn.
 */
#include "tiers/register.h"

#include "tiers/emporo/register.h"
#include "tiers/pelmo/register.h"
#include "tiers/vellumark/register.h"

namespace vorn::tiers {

void registerAll(dispatch::GroupSink& reg) {
  pelmo::Register(reg);
  vellumark::Register(reg);
  emporo::Register(reg);
}

}  // namespace vorn::tiers

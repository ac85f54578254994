// Registration of the three tiers' command groups, in the fixed order
// identity (pelmo), device platform (vellumark), marketplace (emporo).
#pragma once

#include "dispatch/command_group.h"

namespace vorn::tiers {
void registerAll(dispatch::GroupSink& reg);
}  // namespace vorn::tiers

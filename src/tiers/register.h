// Registration of the three tiers' command groups, in the fixed order
// identity (pelmo), device platform (vellumark), marketplace (emporo).
#pragma once

#include "frontend/registry.h"

namespace vorn::tiers {
void registerAll(frontend::Registry& reg);
}  // namespace vorn::tiers

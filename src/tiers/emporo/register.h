// The marketplace tier's command groups.
#pragma once

#include "dispatch/dispatch.h"
#include "frontend/registry.h"

namespace vorn::tiers::emporo {
dispatch::DispatchConfig dispatchConfig(const ext::Runtime& rt);
void Register(frontend::Registry& reg);
}  // namespace vorn::tiers::emporo

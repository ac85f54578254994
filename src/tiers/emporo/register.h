// The marketplace tier's command groups.
#pragma once

#include "dispatch/command_group.h"
#include "dispatch/dispatch.h"

namespace vorn::tiers::emporo {
dispatch::DispatchConfig dispatchConfig(const ext::Runtime& rt);
void Register(dispatch::GroupSink& reg);
}  // namespace vorn::tiers::emporo

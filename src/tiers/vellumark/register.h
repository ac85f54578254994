// The device-platform tier's command groups.
#pragma once

#include "dispatch/command_group.h"
#include "dispatch/dispatch.h"

namespace vorn::tiers::vellumark {
dispatch::DispatchConfig dispatchConfig(const ext::Runtime& rt);
void Register(dispatch::GroupSink& reg);
}  // namespace vorn::tiers::vellumark

// The foundation commands: version, profiles, configure, auth and sts.
#pragma once

#include <span>

#include "app/registry.h"

namespace vorn::frontend {

// In the order completion and the generated pages list them.
std::span<const FoundationCommand> foundationCommands();

}  // namespace vorn::frontend

// The foundation commands: version, profiles, configure, auth and sts.
#pragma once

#include <ostream>
#include <span>

#include "app/registry.h"

namespace vorn::app {

// In the order completion and the generated pages list them.
std::span<const FoundationCommand> foundationCommands();

// Runs a foundation command on the words after its name, routed by its
// nodes; returns the exit status. `outputIsTerminal`: standard output is a
// terminal, where what a command prints as received is escaped.
int runFoundationCommand(const FoundationCommand& command, config::Words args, bool json,
                         std::ostream& out, std::ostream& err, bool outputIsTerminal);

}  // namespace vorn::app

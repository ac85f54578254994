// The face of a tier command group as the program's registry runs it.
#pragma once

#include <string>
#include <vector>

#include "credentials/runtime.h"
#include "util/deadline.h"
#include "util/streams.h"
#include "util/result.h"

namespace vorn::dispatch {

using Words = std::vector<std::string>;

class CommandGroup {
 public:
  virtual ~CommandGroup() = default;
  virtual std::vector<std::string> Aliases() const = 0;
  virtual std::string HelpShort() const = 0;
  virtual std::string Name() const = 0;
  // Runs one invocation on the words after the group's name; what fails
  // comes back for the registry to render.
  virtual Status Run(Deadline ctx, const Words& args, const ext::Runtime& runtime, Streams io) = 0;
};

}  // namespace vorn::dispatch

// The face of a tier command group, and where groups are registered. Tiers
// build their groups against this; the program's registry (above them)
// collects them, claims their names and routes to them.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "credentials/runtime.h"
#include "util/deadline.h"

namespace vorn::dispatch {

using Words = std::vector<std::string>;

class CommandGroup {
 public:
  virtual ~CommandGroup() = default;
  virtual std::vector<std::string> Aliases() const = 0;
  virtual std::string HelpShort() const = 0;
  virtual std::string Name() const = 0;
  virtual int Run(Deadline ctx, const Words& args, const ext::Runtime& runtime, std::ostream& out,
                  std::ostream& err) = 0;
};

// Receives the groups of the tiers. The audience filter decides which rows a
// group keeps; a table the filter refuses is recorded, not registered.
class GroupSink {
 public:
  virtual ~GroupSink() = default;
  virtual void Register(std::shared_ptr<CommandGroup> group) = 0;
  virtual const std::string& AudienceFilter() const = 0;
  virtual void RecordAudienceViolation(std::string message) = 0;
};

}  // namespace vorn::dispatch

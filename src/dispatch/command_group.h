// The face of a tier command group as the program's registry runs it.
#pragma once

#include <string>
#include <vector>

#include "credentials/tier_runtime.h"
#include "dispatch/answer.h"
#include "util/deadline.h"
#include "util/result.h"
#include "util/streams.h"

namespace vorn::dispatch {

using Words = std::vector<std::string>;

// One invocation of a tier command group: what it signs with and sends
// through, how it shows its answer, and its streams.
struct TierCall {
  util::Deadline Ctx;
  const credentials::Runtime& Runtime;
  OutputOptions Output;
  bool ProgressOnStderr = false;  // see DispatchConfig
  util::Streams IO;
};

class CommandGroup {
 public:
  virtual ~CommandGroup() = default;
  virtual std::vector<std::string> aliases() const = 0;
  virtual std::string helpShort() const = 0;
  virtual std::string name() const = 0;
  // Runs one invocation on the words after the group's name; what fails
  // comes back for the registry to render.
  virtual util::Status run(const Words& args, const TierCall& call) = 0;
};

}  // namespace vorn::dispatch

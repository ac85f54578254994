// Foundation verbs run in-process the way the router runs them: with the
// verb's own flag rows, a note behind its label, and its result rendered
// behind that label.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "auth/context.h"

namespace vorn::support {

struct VerbOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the foundation verb at `path` (its command's name and the words that
// lead to it, such as {"auth", "workforce", "login"}; {"configure"} for the
// verb of a command that has no verb words) on `args`, with `input` as
// standard input. `prepare` completes the context before the verb runs: the
// HTTP client, the stores, what the test injects.
VerbOutcome runVerb(const std::vector<std::string>& path, const std::vector<std::string>& args,
                    bool json, const std::function<void(auth::CommandContext&)>& prepare = {},
                    const std::string& input = "");

}  // namespace vorn::support

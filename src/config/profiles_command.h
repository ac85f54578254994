// The `profiles` command (also reached as `profile`): the built-in profiles
// listed, or one shown.
#pragma once

#include "config/verb_context.h"
#include "util/result.h"

namespace vorn::config {

// `profiles list`; further words are ignored.
util::Status runProfilesList(const Words& args, const VerbContext& ctx);
// `profiles show NAME`: the name is the first word; an unavailable profile
// is shown too.
util::Status runProfilesShow(const Words& args, const VerbContext& ctx);

}  // namespace vorn::config

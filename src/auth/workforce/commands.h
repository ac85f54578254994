// `auth workforce login|renew`: a sign-in through the device-authorization
// flow, and the unconditional renewal of its credential.
#pragma once

#include "auth/context.h"
#include "util/result.h"

namespace vorn::auth::workforce {

// On the words after the verb, with the HTTP client, the credential store and
// the renewal secret store of the context; CI detection, the terminal, waiting
// and the clocks as the context has them.
util::Status runLogin(const Words& args, const CommandContext& ctx);
util::Status runRenew(const Words& args, const CommandContext& ctx);

}  // namespace vorn::auth::workforce

// The remote part of `auth logout` for a workforce credential: ending the STS
// and OAuth sessions, then deleting the renewal secret.
#pragma once

#include <string>

#include "auth/context.h"
#include "config/flags.h"
#include "credentials/credential.h"
#include "util/result.h"

namespace vorn::auth::workforce {

// What `auth logout` worked out from its arguments.
struct LogoutRequest {
  std::string Name;           // --name trimmed, or "default"
  bool Force = false;         // --force given as "true"
  config::ParsedFlags Flags;  // the parsed arguments (for --api-base-url)
};

// Runs the remote revocation of `credential` (a "workforce-sts" record read
// from the context's store) and then deletes its renewal secret, noting each
// failure. Returns whether both succeeded, for the caller to delete the local
// credential; or the error that ends the logout with the credential kept: a
// refused --api-base-url, or (unforced) a remote part that failed, after the
// JSON refusal was written.
util::Result<bool> logoutWorkforce(const LogoutRequest& request,
                                   const credentials::Credential& credential,
                                   const CommandContext& ctx);

}  // namespace vorn::auth::workforce

// The remote part of `auth logout` for a workforce credential: ending the STS
// and OAuth sessions, then deleting the renewal secret.
#pragma once

#include <ostream>
#include <string>

#include "auth/workforce/secret_store.h"
#include "config/flags.h"
#include "credentials/credential.h"
#include "credentials/store.h"
#include "net/http.h"

namespace vorn::auth::workforce {

// What `auth logout` worked out from its arguments.
struct LogoutRequest {
  std::string name;             // --name trimmed, or "default"
  bool force = false;           // --force given as "true"
  frontend::ParsedFlags flags;  // the parsed arguments (for --api-base-url)
  bool json = false;            // JSON output switch
};

// Returned by logoutWorkforce when the command goes on to delete the
// credential from the credentials file.
constexpr int kLogoutContinue = -1;

// Runs the remote revocation of `credential` (a "workforce-sts" record read
// from `store`) and then deletes its renewal secret. Returns kLogoutContinue
// to let the caller delete the local credential, with remoteRevoked set to
// false when the revocation or the secret deletion failed; otherwise returns
// the exit status the command ends with (2 for a bad --api-base-url, 1 when
// the credential is kept for a retry), having written its own output.
int logoutWorkforce(const LogoutRequest& request, const Credential& credential, std::ostream& out,
                    std::ostream& err, net::HttpClient& http, const Store& store,
                    RenewalSecretStore& secrets, bool& remoteRevoked);

}  // namespace vorn::auth::workforce

// The workforce step of runtime resolution for tier commands: refuse the
// credential in CI, otherwise renew it when it is close to expiry.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "auth/workforce/renew.h"
#include "auth/workforce/secret_store.h"
#include "credentials/credential.h"
#include "credentials/store.h"
#include "net/http.h"

namespace vorn::auth::workforce {

// Writes the refusal of a workforce credential in CI and returns 2 when
// running in CI; returns 0 otherwise.
int refuseWorkforceInCI(std::ostream& err,
                        const std::function<const char*(const char*)>& getenv = nullptr);

// For a "workforce-sts" credential: writes the CI refusal and returns 2, or
// renews it when needed (45-second deadline; apiBaseURL is the selected
// profile's, before any --api-base-url override), replacing `credential`
// with the one to use; a failed renewal is written and returns 1. Any other
// credential is left alone. Returns 0 when resolution may go on.
int prepareRuntimeCredential(Credential& credential, const std::string& apiBaseURL,
                             const Store& store, std::ostream& err, net::HttpClient& http,
                             RenewalSecretStore& secrets,
                             const std::function<const char*(const char*)>& getenv = nullptr,
                             const RenewalOptions& options = {});

}  // namespace vorn::auth::workforce

// The workforce step of runtime resolution for tier commands: refuse the
// credential in CI, otherwise renew it when it is close to expiry.
#pragma once

#include <functional>
#include <string>

#include "auth/workforce/renew.h"
#include "auth/workforce/secret_store.h"
#include "credentials/credential.h"
#include "credentials/store.h"
#include "net/http.h"
#include "util/result.h"

namespace vorn::auth::workforce {

// A workforce credential is refused in CI (ErrorKind::Config): renewing it
// needs the person who signed in, and a pipeline should use workload
// identity federation instead.
util::Status refuseWorkforceInCI(const std::function<const char*(const char*)>& getenv = nullptr);

// For a "workforce-sts" credential: the CI refusal above, or a renewal when
// it is needed (45-second deadline; apiBaseURL is the selected profile's,
// before any --api-base-url override) that replaces `credential` with the one
// to use. A failed renewal is a plain error. Any other credential is left
// alone.
util::Status prepareRuntimeCredential(
    credentials::Credential& credential, const std::string& apiBaseURL,
    const credentials::Store& store, net::HttpClient& http, RenewalSecretStore& secrets,
    const std::function<const char*(const char*)>& getenv = nullptr,
    const RenewalOptions& options = {});

}  // namespace vorn::auth::workforce

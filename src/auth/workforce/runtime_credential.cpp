/*
 * Decides whether a command may go on with its stored credential, and with which one: a workforce
 * credential is refused in CI, elsewhere exchanged for a fresh one if needed.
 */
#include "auth/workforce/runtime_credential.h"

#include <chrono>

#include "auth/workforce/device.h"

namespace vorn::auth::workforce {

util::Status refuseWorkforceInCI(const std::function<const char*(const char*)>& getenv) {
  if (!isCIEnvironment(getenv)) return {};
  return util::Error(
      "workforce renewal credentials are not accepted in CI; use workload identity federation",
      util::ErrorKind::Config);
}

util::Status prepareRuntimeCredential(credentials::Credential& credential,
                                      const std::string& apiBaseURL,
                                      const credentials::Store& store, net::HttpClient& http,
                                      RenewalSecretStore& secrets,
                                      const std::function<const char*(const char*)>& getenv,
                                      const RenewalOptions& options) {
  // The kind is tested first, so a CI run with any other credential never meets the refusal.
  if (!(credential.Kind == credentials::CredentialKind::WorkforceSTS)) return {};
  if (util::Status refused = refuseWorkforceInCI(getenv); !refused.ok()) return refused;
  // The deadline starts here, after the CI check. Only the message of a failure is carried on
  // below, so callers cannot tell causes apart by error kind.
  auto fresh = ensureFreshWorkforceCredential(util::Deadline::in(std::chrono::seconds(45)), http,
                                              apiBaseURL, store, secrets, credential, options);
  // A failed renewal is a failed command whatever its cause: a plain error.
  if (!fresh.ok()) return util::Error("workforce session renewal failed: " + fresh.error().Message);
  // The caller's object is overwritten in place and only on success.
  credential = std::move(fresh).value();
  return {};
}

}  // namespace vorn::auth::workforce

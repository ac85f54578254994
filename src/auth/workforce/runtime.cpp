/*
 * Settles a stored credential before a command uses it: any kind but workforce passes at once, a
 * workforce one is turned away in CI and otherwise renewed when due.
 */
#include "auth/workforce/runtime.h"

#include <chrono>

#include "auth/workforce/device.h"

namespace vorn::auth::workforce {

Status refuseWorkforceInCI(const std::function<const char*(const char*)>& getenv) {
  if (!IsCIEnvironment(getenv)) return Status::Ok();
  return Error(
      "workforce renewal credentials are not accepted in CI; use workload identity federation",
      ErrorKind::Config);
}

Status prepareRuntimeCredential(Credential& credential, const std::string& apiBaseURL,
                                const Store& store, net::HttpClient& http,
                                RenewalSecretStore& secrets,
                                const std::function<const char*(const char*)>& getenv,
                                const RenewalOptions& options) {
  if (!(credential.Kind == CredentialKind::WorkforceSTS)) return Status::Ok();
  // Checked before any renewal, so a refused CI run leaves the stored session alone and returns
  // the Config error as it came.
  if (Status refused = refuseWorkforceInCI(getenv); !refused.ok()) return refused;
  auto fresh = EnsureFreshWorkforceCredential(Deadline::in(std::chrono::seconds(45)), http,
                                              apiBaseURL, store, secrets, credential, options);
  // A failed renewal is a failed command whatever its cause: a plain error.
  if (!fresh.ok()) return Error("workforce session renewal failed: " + fresh.error().message);
  // Reached only after success; on every error path above, the caller's credential keeps its old
  // value.
  credential = std::move(fresh).value();
  return Status::Ok();
}

}  // namespace vorn::auth::workforce

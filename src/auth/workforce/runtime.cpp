#include "auth/workforce/runtime.h"

#include <chrono>

#include "auth/workforce/device.h"

namespace vorn::auth::workforce {

int refuseWorkforceInCI(std::ostream& err, const std::function<const char*(const char*)>& getenv) {
  if (!IsCIEnvironment(getenv)) return 0;
  err << "vorn: workforce renewal credentials are not accepted in CI; use workload identity "
         "federation\n";
  return exitCode(ExitStatus::Usage);
}

int prepareRuntimeCredential(Credential& credential, const std::string& apiBaseURL,
                             const Store& store, std::ostream& err, net::HttpClient& http,
                             RenewalSecretStore& secrets,
                             const std::function<const char*(const char*)>& getenv,
                             const RenewalOptions& options) {
  if (credential.Kind != "workforce-sts") return 0;
  if (int st = refuseWorkforceInCI(err, getenv); st != 0) return st;
  auto fresh = EnsureFreshWorkforceCredential(Deadline::in(std::chrono::seconds(45)), http,
                                              apiBaseURL, store, secrets, credential, options);
  if (!fresh.ok()) {
    err << "vorn: workforce session renewal failed: " << fresh.error().message << "\n";
    return exitCode(ExitStatus::Failure);
  }
  credential = std::move(fresh).value();
  return 0;
}

}  // namespace vorn::auth::workforce

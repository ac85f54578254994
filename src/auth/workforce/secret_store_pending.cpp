// Placeholder secret store until the Secret Service backend is built.
#include "auth/workforce/secret_store.h"

namespace vorn::auth::workforce {
namespace {
class Unavailable : public RenewalSecretStore {
 public:
  Status Delete(const std::string&) override { return Error("secret store not available"); }
  Result<std::string> Get(const std::string&) override {
    return Error("secret store not available");
  }
  Status Set(const std::string&, const std::string&) override {
    return Error("secret store not available");
  }
};
}  // namespace

RenewalSecretStore& KeyringRenewalSecretStore() {
  static Unavailable s;
  return s;
}

}  // namespace vorn::auth::workforce

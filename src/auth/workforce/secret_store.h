// One secret string (the OAuth refresh token) per workforce credential name.
#pragma once

#include <string>

#include "util/result.h"

namespace vorn::auth::workforce {

class RenewalSecretStore {
 public:
  virtual ~RenewalSecretStore() = default;
  // Deleting a secret that does not exist succeeds.
  virtual Status Delete(const std::string& name) = 0;
  virtual Result<std::string> Get(const std::string& name) = 0;
  // Replaces any secret already stored under that name.
  virtual Status Set(const std::string& name, const std::string& secret) = 0;
};

// The operating system's secret store (Secret Service over D-Bus, libsecret
// loaded on first use).
RenewalSecretStore& KeyringRenewalSecretStore();

}  // namespace vorn::auth::workforce

// One secret string (the OAuth refresh token) per workforce credential name.
#pragma once

#include <memory>
#include <string>

#include "util/result.h"

namespace vorn::auth::workforce {

class RenewalSecretStore {
 public:
  virtual ~RenewalSecretStore() = default;
  // Deleting a secret that does not exist succeeds.
  virtual util::Status deleteSecret(const std::string& name) = 0;
  virtual util::Result<std::string> get(const std::string& name) = 0;
  // Replaces any secret already stored under that name.
  virtual util::Status set(const std::string& name, const std::string& secret) = 0;
  // Makes sure that the next set() of `name` cannot fail for lack of space. A
  // renewal asks before it redeems a refresh token, which the issuer then
  // replaces: a new one that could not be kept would end the sign-in.
  // release() gives back what no set() used. Stores that need no room do nothing.
  virtual util::Status reserve(const std::string& name) {
    (void)name;
    return {};
  }
  virtual void release() {}
  // Whether the store answers at all. A sign-in asks before it starts, so
  // that nobody approves a device whose renewal secret could not be kept.
  // Cheap, and stores nothing.
  virtual util::Status check() { return {}; }
};

// The operating system's secret store (Secret Service over D-Bus, libsecret
// loaded on first use).
RenewalSecretStore& keyringRenewalSecretStore();

// The store VORN_SECRET_STORE selects; `selection` is its value (nullptr when
// unset). Unset or empty: the operating system's secret store. "file": the
// private file beside the credentials file at credentialsPath. Any other
// value: a store that refuses every operation with an error of kind
// ErrorKind::Config naming the variable.
std::unique_ptr<RenewalSecretStore> selectRenewalSecretStore(const std::string& credentialsPath,
                                                             const char* selection);

// The same, with VORN_SECRET_STORE read from the process environment.
std::unique_ptr<RenewalSecretStore> selectRenewalSecretStore(const std::string& credentialsPath);

}  // namespace vorn::auth::workforce

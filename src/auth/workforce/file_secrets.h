// Renewal secrets in a private file beside the credentials file, for hosts
// without a desktop Secret Service (VORN_SECRET_STORE=file). The file holds
// the same items the Secret Service would (service "vorn-cli-workforce-renewal",
// account = credential name) as plain text, protected only by its mode (0600)
// and its directory's (0700).
#pragma once

#include <chrono>
#include <string>

#include "auth/workforce/secret_store.h"

namespace vorn::auth::workforce {

inline constexpr const char* kRenewalSecretsFile = "renewal-secrets.json";

// The renewal secrets file in the directory of the credentials file.
std::string renewalSecretsPath(const std::string& credentialsPath);

class FileSecretStore : public RenewalSecretStore {
 public:
  // lockTimeout bounds the wait for another process's change of the file.
  explicit FileSecretStore(std::string path,
                           std::chrono::milliseconds lockTimeout = std::chrono::seconds(10));

  Status Delete(const std::string& name) override;
  Result<std::string> Get(const std::string& name) override;
  Status Set(const std::string& name, const std::string& secret) override;
  // The file can be read and parsed (a missing file is fine).
  Status Check() override;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::chrono::milliseconds lockTimeout_;
};

}  // namespace vorn::auth::workforce

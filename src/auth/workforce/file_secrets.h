// Renewal secrets in a private file beside the credentials file, for hosts
// without a desktop Secret Service (VORN_SECRET_STORE=file). The file holds
// the same items the Secret Service would (service "vorn-cli-workforce-renewal",
// account = credential name) as plain text, protected only by its mode (0600)
// and its directory's (0700).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "auth/workforce/secret_store.h"

namespace vorn::auth::workforce {

inline constexpr const char* kRenewalSecretsFile = "renewal-secrets.json";
// Room reserved for the secret of a set() beyond what the file holds: refresh
// tokens are at most a few KiB.
inline constexpr size_t kSecretRoom = size_t{64} << 10;

// The renewal secrets file in the directory of the credentials file.
std::string renewalSecretsPath(const std::string& credentialsPath);

class FileSecretStore : public RenewalSecretStore {
 public:
  // lockTimeout bounds the wait for another process's change of the file.
  explicit FileSecretStore(std::string path,
                           std::chrono::milliseconds lockTimeout = std::chrono::seconds(10));
  ~FileSecretStore() override;
  FileSecretStore(const FileSecretStore&) = delete;
  FileSecretStore& operator=(const FileSecretStore&) = delete;

  util::Status deleteSecret(const std::string& name) override;
  util::Result<std::string> get(const std::string& name) override;
  util::Status set(const std::string& name, const std::string& secret) override;
  // Creates the temporary file of the next set() and allocates it with room
  // for any new secret (kSecretRoom more than the file holds now).
  util::Status reserve(const std::string& name) override;
  void release() override;
  // The file can be read and parsed (a missing file is fine).
  util::Status check() override;

  const std::string& path() const { return path_; }

 private:
  struct Reserved;

  std::string path_;
  std::chrono::milliseconds lockTimeout_;
  std::unique_ptr<Reserved> reserved_;
};

}  // namespace vorn::auth::workforce

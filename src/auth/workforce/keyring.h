// The renewal secret store over the desktop Secret Service (libsecret, loaded
// with dlopen on first use so that commands which never touch it do not pay
// for glib at start-up).
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "auth/workforce/secret_store.h"

namespace vorn::auth::workforce {

inline constexpr const char* kRenewalService = "vorn-cli-workforce-renewal";
inline constexpr const char* kRenewalNotFound =
    "workforce renewal session is unavailable; run `vorn auth workforce login` again";

class KeyringSecretStore : public RenewalSecretStore {
 public:
  struct Options {
    std::string Library = "libsecret-1.so.0";
    // Bound of one secret-store call, so that a Secret Service that never
    // answers cannot hold a command past its deadline.
    std::chrono::milliseconds Timeout{10000};
  };

  KeyringSecretStore();
  explicit KeyringSecretStore(Options options);
  ~KeyringSecretStore() override;

  util::Status deleteSecret(const std::string& name) override;
  util::Result<std::string> get(const std::string& name) override;
  util::Status set(const std::string& name, const std::string& secret) override;
  // Opens a session with the Secret Service.
  util::Status check() override;

  // The resolved libsecret entry points (opaque outside the backend).
  struct Library;

 private:
  util::Result<const Library*> load();

  Options options_;
  std::unique_ptr<Library> lib_;
  std::mutex loadMu_;
  bool loaded_ = false;
  std::string loadError_;
};

}  // namespace vorn::auth::workforce

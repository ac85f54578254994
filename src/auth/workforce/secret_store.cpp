/*
 * Picks the store that keeps renewal secrets and hands it to the caller as an owned object. The
 * choice rests on one string, normally read from the environment. The keyring lives for the whole
 * process, so a forwarding handle stands in for it, and a bad setting yields a store whose
 * operations answer with the same error.
 */
#include "auth/workforce/secret_store.h"

#include <cstdlib>

#include "auth/workforce/file_secrets.h"
#include "text/text.h"

namespace vorn::auth::workforce {

namespace {

// The process's Secret Service store behind an owning handle.
class KeyringHandle : public RenewalSecretStore {
 public:
  util::Status deleteSecret(const std::string& name) override { return store().deleteSecret(name); }
  util::Result<std::string> get(const std::string& name) override { return store().get(name); }
  util::Status set(const std::string& name, const std::string& secret) override {
    return store().set(name, secret);
  }
  util::Status check() override { return store().check(); }

 private:
  // Looked up on each call, so creating a handle does not touch the keyring, and destroying one
  // leaves the shared store alive.
  static RenewalSecretStore& store() { return keyringRenewalSecretStore(); }
};

// An unknown VORN_SECRET_STORE value: never fall back to another store
// behind the user's back.
class RefusedStore : public RenewalSecretStore {
 public:
  explicit RefusedStore(const std::string& value)
      : error_("VORN_SECRET_STORE " + text::quote(value) +
                   " is not a secret store: set it to \"file\" to keep renewal secrets in a file "
                   "beside the credentials file, or leave it unset for the desktop Secret Service",
               util::ErrorKind::Config) {}
  util::Status deleteSecret(const std::string&) override { return error_; }
  util::Result<std::string> get(const std::string&) override { return error_; }
  util::Status set(const std::string&, const std::string&) override { return error_; }
  // Must be overridden: the base class answers success, which would let a sign-in start with a
  // store that can keep nothing.
  util::Status check() override { return error_; }

 private:
  util::Error error_;
};

}  // namespace

std::unique_ptr<RenewalSecretStore> selectRenewalSecretStore(const std::string& credentialsPath,
                                                             const char* selection) {
  // Building a std::string from a null pointer is undefined, so unset becomes empty here.
  const std::string value = selection ? selection : "";
  if (value.empty()) return std::make_unique<KeyringHandle>();
  // The match is exact: "File" or " file" ends in the refusing store.
  if (value == "file") {
    return std::make_unique<FileSecretStore>(renewalSecretsPath(credentialsPath));
  }
  return std::make_unique<RefusedStore>(value);
}

std::unique_ptr<RenewalSecretStore> selectRenewalSecretStore(const std::string& credentialsPath) {
  return selectRenewalSecretStore(credentialsPath, std::getenv("VORN_SECRET_STORE"));
}

}  // namespace vorn::auth::workforce

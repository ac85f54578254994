// Placeholders for the credential, sign-in and workload-token commands until
// they are built; each answers that the command is not available yet.
#include "auth/commands.h"

namespace vorn::auth {

namespace {
int pending(std::ostream& err, const char* label) {
  err << label << ": not yet available in this build\n";
  return 1;
}
}  // namespace

int runConfigure(const Words&, std::ostream&, std::ostream& err, bool, const Store&) {
  return pending(err, "vorn configure");
}
int runAuth(const Words&, std::ostream&, std::ostream& err, bool, net::HttpClient&, const Store&,
            workforce::RenewalSecretStore&) {
  return pending(err, "vorn auth");
}
int runSts(const Words&, std::ostream&, std::ostream& err, bool, net::HttpClient&) {
  return pending(err, "vorn sts");
}

}  // namespace vorn::auth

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

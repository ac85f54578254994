// Placeholders for the credential commands until they are built.
#include "auth/commands.h"

namespace vorn::auth {

int runConfigure(const Words&, std::ostream&, std::ostream& err, bool, const Store&) {
  err << "vorn configure: not yet available in this build\n";
  return 1;
}
int runAuth(const Words&, std::ostream&, std::ostream& err, bool, net::HttpClient&, const Store&,
            workforce::RenewalSecretStore&) {
  err << "vorn auth: not yet available in this build\n";
  return 1;
}

}  // namespace vorn::auth

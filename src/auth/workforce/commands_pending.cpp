// Placeholder for `auth workforce` (login, renew) until it is built.
#include "auth/commands.h"

namespace vorn::auth {

int runAuthWorkforce(const Words&, std::ostream&, std::ostream& err, bool, net::HttpClient&,
                     const Store&, workforce::RenewalSecretStore&) {
  err << "vorn auth workforce: not available in this build\n";
  return 1;
}

}  // namespace vorn::auth

// Placeholder for the workforce sign-out until it is built: the credential is
// kept, so that the logout can be repeated once the build has it.
#include "auth/workforce/logout.h"

namespace vorn::auth::workforce {

int logoutWorkforce(const LogoutRequest&, const Credential&, std::ostream&, std::ostream& err,
                    net::HttpClient&, const Store&, RenewalSecretStore&, bool& remoteRevoked) {
  remoteRevoked = false;
  err << "vorn auth logout: workforce sign-out is not available in this build\n";
  return 1;
}

}  // namespace vorn::auth::workforce

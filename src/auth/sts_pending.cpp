// Placeholder for the workload-token commands until they are built.
#include "auth/commands.h"

namespace vorn::auth {

int runSts(const Words&, std::ostream&, std::ostream& err, bool, net::HttpClient&) {
  err << "vorn sts: not yet available in this build\n";
  return 1;
}

}  // namespace vorn::auth

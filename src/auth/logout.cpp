// `auth logout`: removes a stored credential; a workforce credential's
// sessions are ended remotely first.
#include <boost/json/object.hpp>

#include "auth/commands.h"
#include "auth/workforce/logout.h"
#include "config/flags.h"
#include "json/json.h"
#include "text/report.h"
#include "text/text.h"

namespace vorn::auth {

int runAuthLogout(const Words& args, std::ostream& out, std::ostream& err, bool json,
                  net::HttpClient& http, const Store& store, workforce::RenewalSecretStore& secrets,
                  const std::function<void(std::ostream&)>& writeUsage) {
  const std::string label = "vorn auth logout";
  workforce::LogoutRequest req;
  req.flags = frontend::parseFlags(args);
  req.json = json;
  if (Status s = frontend::checkFlagWords(req.flags); !s.ok())
    return report(err, label, s.error(), ExitStatus::Usage);
  // A request for help never logs anything out.
  if (req.flags.has("help")) {
    writeUsage(out);
    return exitCode(ExitStatus::Success);
  }
  req.name = frontend::trimmedOr(req.flags, "name", "default");
  req.force = req.flags.get("force") == "true";

  bool remoteRevoked = true;
  if (auto c = store.Get(req.name); c.ok() && c->Kind == CredentialKind::WorkforceSTS) {
    int status = workforce::logoutWorkforce(req, *c, out, err, http, store, secrets, remoteRevoked);
    if (status != workforce::kLogoutContinue) return status;
  }

  auto deleted = store.Delete(req.name);
  if (!deleted.ok()) return report(err, label, deleted.error(), ExitStatus::Failure);
  if (json) {
    boost::json::object o;  // keys in ascending order
    o.emplace("deleted", *deleted);
    o.emplace("name", req.name);
    o.emplace("remote_revoked", remoteRevoked);
    return json::writeDocument(out, o).ok() ? 0 : 1;
  }
  if (*deleted) {
    out << "Logged out credential " << text::quote(req.name) << "\n";
  } else {
    out << "Credential " << text::quote(req.name) << " was not configured\n";
  }
  return remoteRevoked ? 0 : 1;
}

}  // namespace vorn::auth

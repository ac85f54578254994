// `auth logout`: removes a stored credential; a workforce credential's
// sessions are ended remotely first.
#include <boost/json/object.hpp>

#include "auth/commands.h"
#include "auth/workforce/logout.h"
#include "config/flags.h"
#include "json/json.h"
#include "text/text.h"

namespace vorn::auth {

util::Status runAuthLogout(const Words& args, const CommandContext& ctx) {
  workforce::LogoutRequest req;
  req.Flags = ctx.readFlags(args);
  if (util::Status s = config::checkFlagWords(req.Flags); !s.ok()) return s;
  // A request for help never logs anything out.
  if (req.Flags.has("help")) {
    ctx.WriteUsage(ctx.Streams.Out);
    return {};
  }
  req.Name = config::trimmedOr(req.Flags, "name", std::string(credentials::kDefaultCredentialName));
  req.Force = req.Flags.get("force") == "true";

  bool remoteRevoked = true;
  if (auto c = ctx.Store->get(req.Name);
      c.ok() && c->Kind == credentials::CredentialKind::WorkforceSTS) {
    auto revoked = workforce::logoutWorkforce(req, *c, ctx);
    if (!revoked.ok()) return revoked.error();
    remoteRevoked = *revoked;
  }

  auto deleted = ctx.Store->deleteRecord(req.Name);
  if (!deleted.ok()) return deleted.error();
  std::ostream& out = ctx.Streams.Out;
  if (ctx.Json) {
    boost::json::object o;  // keys in ascending order
    o.emplace("deleted", *deleted);
    o.emplace("name", req.Name);
    o.emplace("remote_revoked", remoteRevoked);
    return json::writeDocument(out, o);
  }
  if (*deleted) {
    out << "Logged out credential " << text::quote(req.Name) << "\n";
  } else {
    out << "Credential " << text::quote(req.Name) << " was not configured\n";
  }
  // What failed was noted on the way.
  if (!remoteRevoked) return util::silentFailure();
  return {};
}

}  // namespace vorn::auth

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
  req.flags = ctx.readFlags(args);
  if (util::Status s = config::checkFlagWords(req.flags); !s.ok()) return s;
  // A request for help never logs anything out.
  if (req.flags.has("help")) {
    ctx.writeUsage(ctx.streams.out);
    return {};
  }
  req.name = config::trimmedOr(req.flags, "name", "default");
  req.force = req.flags.get("force") == "true";

  bool remoteRevoked = true;
  if (auto c = ctx.store->Get(req.name);
      c.ok() && c->Kind == credentials::CredentialKind::WorkforceSTS) {
    auto revoked = workforce::logoutWorkforce(req, *c, ctx);
    if (!revoked.ok()) return revoked.error();
    remoteRevoked = *revoked;
  }

  auto deleted = ctx.store->Delete(req.name);
  if (!deleted.ok()) return deleted.error();
  std::ostream& out = ctx.streams.out;
  if (ctx.json) {
    boost::json::object o;  // keys in ascending order
    o.emplace("deleted", *deleted);
    o.emplace("name", req.name);
    o.emplace("remote_revoked", remoteRevoked);
    return json::writeDocument(out, o);
  }
  if (*deleted) {
    out << "Logged out credential " << text::quote(req.name) << "\n";
  } else {
    out << "Credential " << text::quote(req.name) << " was not configured\n";
  }
  // What failed was noted on the way.
  if (!remoteRevoked) return util::silentFailure();
  return {};
}

}  // namespace vorn::auth

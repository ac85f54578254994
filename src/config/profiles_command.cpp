#include "config/profiles_command.h"

#include <boost/json.hpp>

#include "config/profile.h"
#include "json/json.h"
#include "text/text.h"

namespace vorn::config {

util::Status runProfilesList(const Words&, const VerbContext& ctx) {
  std::ostream& out = ctx.streams.out;
  if (ctx.json) {
    boost::json::array arr;
    for (const auto& p : BuiltinProfiles()) arr.push_back(p.toJSON());
    boost::json::object o;
    o["profiles"] = std::move(arr);
    return json::writeDocument(out, o);
  }
  for (const auto& p : BuiltinProfiles()) {
    out << text::padRight(p.Name, 8) << ' ' << (p.Available ? p.APIBaseURL : "(unavailable)")
        << '\n';
  }
  return {};
}

util::Status runProfilesShow(const Words& args, const VerbContext& ctx) {
  if (args.empty()) return util::usageError("profile name is required");
  auto p = LookupProfile(args[0]);
  if (!p.ok()) return p.error();
  std::ostream& out = ctx.streams.out;
  if (ctx.json) return json::writeDocument(out, p->toJSON());
  out << "name: " << p->Name << "\n"
      << "description: " << p->Description << "\n"
      << "available: " << (p->Available ? "true" : "false") << "\n";
  if (!p->UnavailableReason.empty()) out << "unavailable_reason: " << p->UnavailableReason << "\n";
  out << "api_base_url: " << p->APIBaseURL << "\n"
      << "auth_base_url: " << p->AuthBaseURL << "\n"
      << "docs_url: " << p->DocsURL << "\n";
  return {};
}

}  // namespace vorn::config

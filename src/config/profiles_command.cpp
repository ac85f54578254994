/*
 * Prints the built-in profiles, either as a list or one in full, as JSON or plain text depending
 * on the context's Json flag.
 */
#include "config/profiles_command.h"

#include <boost/json.hpp>

#include "config/profile.h"
#include "json/json.h"
#include "text/text.h"

namespace vorn::config {

util::Status runProfilesList(const Words&, const VerbContext& ctx) {
  std::ostream& out = ctx.Streams.Out;
  if (ctx.Json) {
    boost::json::array arr;
    for (const auto& p : builtinProfiles()) arr.push_back(p.toJSON());
    boost::json::object o;
    o["profiles"] = std::move(arr);
    return json::writeDocument(out, o);
  }
  for (const auto& p : builtinProfiles()) {
    // Width 8 fits the longest name, "prod-cn" with seven characters, and keeps the second column
    // aligned.
    out << text::padRight(p.Name, 8) << ' ' << (p.Available ? p.APIBaseURL : "(unavailable)")
        << '\n';
  }
  return {};
}

util::Status runProfilesShow(const Words& args, const VerbContext& ctx) {
  // Guards args[0] below, which would be undefined on an empty vector.
  if (args.empty()) return util::usageError("profile name is required");
  auto p = lookupProfile(args[0]);
  if (!p.ok()) return p.error();
  std::ostream& out = ctx.Streams.Out;
  if (ctx.Json) return json::writeDocument(out, p->toJSON());
  out << "name: " << p->Name << "\n"
      << "description: " << p->Description << "\n"
      << "available: " << (p->Available ? "true" : "false") << "\n";
  // Only the reason is conditional here: the URL lines are printed even when empty, whereas the
  // JSON form drops empty URLs.
  if (!p->UnavailableReason.empty()) out << "unavailable_reason: " << p->UnavailableReason << "\n";
  out << "api_base_url: " << p->APIBaseURL << "\n"
      << "auth_base_url: " << p->AuthBaseURL << "\n"
      << "docs_url: " << p->DocsURL << "\n";
  return {};
}

}  // namespace vorn::config

// Runtime resolution of a tier command: framework flags, profile, overrides.
// Credential loading arrives with the credentials file.
#include "frontend/flags.h"
#include "frontend/profile.h"
#include "frontend/registry.h"
#include "text/text.h"

namespace vorn::frontend {

namespace {
ext::Profile toProfile(const Profile& p) {
  return ext::Profile{p.Name, p.Description, p.APIBaseURL, p.AuthBaseURL, p.DocsURL, p.Region,
                      p.Production};
}
}  // namespace

int Registry::resolveRuntime(const Words& args, std::ostream& err, Words& remaining,
                             ext::Runtime& runtime) const {
  auto ff = extractFrameworkFlags(args);
  if (!ff.missing.empty()) {
    err << "vorn: --" << ff.missing << " requires a value\n";
    return 2;
  }
  auto flag = [&](const char* n) {
    auto it = ff.flags.find(n);
    return it == ff.flags.end() ? std::string() : it->second;
  };
  std::string profileName = flag("profile").empty() ? defaultProfile_ : flag("profile");
  auto profile = LookupAvailableProfile(profileName);
  if (!profile.ok()) {
    err << "vorn: " << profile.error().message << "\n";
    return 2;
  }
  runtime.Profile = toProfile(*profile);
  runtime.HTTP = &net::processClient();
  if (auto v = std::string(text::trimSpace(flag("api-base-url"))); !v.empty()) {
    runtime.Profile.APIBaseURL = v;
  }
  if (auto v = std::string(text::trimSpace(flag("context-id"))); !v.empty()) {
    runtime.Credential.SessionContextID = v;
  }
  if (auto v = std::string(text::trimSpace(flag("region"))); !v.empty()) {
    runtime.Profile.Region = v;
  }
  remaining = std::move(ff.remaining);
  return 0;
}

}  // namespace vorn::frontend

/*
 * Holds the built-in profiles and resolves names against them. Names typed by a user go through
 * lookupProfile, or lookupAvailableProfile when the profile must be deployed. lookupStoredProfile
 * serves names saved earlier and is the one lookup that follows a deprecated alias instead of
 * refusing it. The tables do not change after they are built.
 */
#include "config/profile.h"

#include <boost/json.hpp>

#include "build_config.h"
#include "text/text.h"

namespace vorn::config {
namespace {

struct Alias {
  const char* Name;
  const char* Replacement;
};
constexpr Alias kDeprecated[] = {{"prod-intl", "prod"}};

// Reason is a std::string because one entry is joined at run time from devDomain().
struct Retired {
  const char* Name;
  std::string Reason;
};

// Built on the first call, which avoids relying on initialisation order between source files.
const std::vector<Retired>& retired() {
  static const std::vector<Retired> kRetired = {
      {"dev", "the local workstation lane on " + devDomain() +
                  " was retired on 2026-09-14 and has no replacement"},
      {"dev-intl", "an alias of the retired local workstation lane"},
      {"local", "an alias of the retired local workstation lane"},
      {"localstack", "an alias of the retired local workstation lane"},
  };
  return kRetired;
}

}  // namespace

std::string devDomain() {
  return build::kDevDomain;
}

// Empty URLs and an empty reason are left out of the object, while region and both booleans are
// always written.
boost::json::value Profile::toJSON() const {
  boost::json::object o;
  o["name"] = Name;
  o["description"] = Description;
  if (!APIBaseURL.empty()) o["api_base_url"] = APIBaseURL;
  if (!DocsURL.empty()) o["docs_url"] = DocsURL;
  if (!AuthBaseURL.empty()) o["auth_base_url"] = AuthBaseURL;
  o["region"] = Region;
  o["production"] = Production;
  o["available"] = Available;
  if (!UnavailableReason.empty()) o["unavailable_reason"] = UnavailableReason;
  return o;
}

// Entries are filled by position, so they must follow the field order of Profile; the three empty
// strings of "prod-cn" are its URLs.
const std::vector<Profile>& builtinProfiles() {
  static const std::vector<Profile> kProfiles = {
      {"prod", "AWS production lane in Tokyo", build::kProdAPIBaseURL, build::kProdDocsURL,
       build::kProdAuthBaseURL, "ap-northeast-1", true, true, ""},
      {"prod-cn", "Reserved AWS China production lane in Ningxia (not deployed)", "", "", "",
       "cn-northwest-1", true, false, "AWS China production is reserved but not deployed"},
  };
  return kProfiles;
}

// Tries built-in, deprecated, then retired names, so that a former name gets an explanation
// instead of "unknown profile".
util::Result<Profile> lookupProfile(const std::string& name) {
  for (const auto& p : builtinProfiles()) {
    if (p.Name == name) return p;
  }
  for (const auto& a : kDeprecated) {
    if (name == a.Name) {
      return util::usageError("profile " + text::quote(name) + " is deprecated; use " +
                              text::quote(a.Replacement));
    }
  }
  for (const auto& r : retired()) {
    if (name == r.Name) {
      return util::usageError("profile " + text::quote(name) + " is retired: " + r.Reason +
                              ". Re-run `vorn configure --profile prod`");
    }
  }
  return util::usageError("unknown profile " + text::quote(name));
}

util::Result<Profile> lookupAvailableProfile(const std::string& name) {
  auto p = lookupProfile(name);
  if (!p.ok()) return p.error();
  if (!p->Available) {
    return util::usageError("profile " + text::quote(name) +
                            " is unavailable: " + p->UnavailableReason);
  }
  return p;
}

// "prod-intl" fails the first lookup, matches the alias and returns "prod" with MigratedFrom set
// to "prod-intl". A name that resolves directly leaves MigratedFrom empty.
util::Result<StoredProfile> lookupStoredProfile(const std::string& name) {
  auto p = lookupAvailableProfile(name);
  if (p.ok()) return StoredProfile{"", *p};
  for (const auto& a : kDeprecated) {
    if (name == a.Name) {
      auto r = lookupAvailableProfile(a.Replacement);
      if (r.ok()) return StoredProfile{name, *r};
    }
  }
  // Reports the first lookup's error, so a retired name still gets its reason.
  return p.error();
}

}  // namespace vorn::config

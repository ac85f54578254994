// Built-in environment profiles: where each deployment of the platform lives.
#pragma once

#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "util/result.h"

namespace vorn::config {

// The profile of a command that names none and whose credential names none.
inline constexpr std::string_view kDefaultProfile = "prod";

struct Profile {
  std::string Name;
  std::string Description;
  std::string APIBaseURL;
  std::string DocsURL;
  std::string AuthBaseURL;
  std::string Region;
  bool Production = false;
  bool Available = false;
  std::string UnavailableReason;

  boost::json::value toJSON() const;
};

struct StoredProfile {
  std::string MigratedFrom;  // the deprecated alias that was resolved, if any
  config::Profile Profile;
};

// Sorted by name: "prod", "prod-cn".
const std::vector<Profile>& builtinProfiles();
// A name that is no built-in profile, or no available one, is refused as a
// usage error (ErrorKind::Usage) whose message names it.
util::Result<Profile> lookupProfile(const std::string& name);
util::Result<Profile> lookupAvailableProfile(const std::string& name);
util::Result<StoredProfile> lookupStoredProfile(const std::string& name);

// The development domain quoted in the retired "dev" lane's reason.
std::string devDomain();

}  // namespace vorn::config

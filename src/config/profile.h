// Built-in environment profiles: where each deployment of the platform lives.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "util/result.h"

namespace vorn::frontend {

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
  std::string migratedFrom;  // the deprecated alias that was resolved, if any
  Profile profile;
};

// Sorted by name: "prod", "prod-cn".
const std::vector<Profile>& BuiltinProfiles();
Result<Profile> LookupProfile(const std::string& name);
Result<Profile> LookupAvailableProfile(const std::string& name);
Result<StoredProfile> LookupStoredProfile(const std::string& name);

// The development domain quoted in the retired "dev" lane's reason.
std::string devDomain();

// `profiles list` and `profiles show NAME` (the name is the first of `args`).
int runProfilesList(std::ostream& out, bool json);
int runProfilesShow(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    bool json);

}  // namespace vorn::frontend

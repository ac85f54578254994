// The version command and the build's component list.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vorn::frontend {

struct Component {
  std::string Repo;
  std::string Commit;
};

// Parses a "repo@revision, ..." setting; malformed entries are skipped.
std::vector<Component> parseComponents(const std::string& setting);
std::vector<Component> ComponentList();

// The program name, release, commit and components.
int runVersion(std::ostream& out, bool json);

}  // namespace vorn::frontend

// The version command and the build's component list.
#pragma once

#include <string>
#include <vector>

#include "config/verb_context.h"
#include "util/result.h"

namespace vorn::config {

struct Component {
  std::string Repo;
  std::string Commit;
};

// Parses a "repo@revision, ..." setting; malformed entries are skipped.
std::vector<Component> parseComponents(const std::string& setting);
std::vector<Component> componentList();

// The program name, release, commit and components; the words are ignored.
util::Status runVersion(const Words& args, const VerbContext& ctx);

}  // namespace vorn::config

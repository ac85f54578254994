// The foundation router: version, profiles, configure, auth and sts.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vorn::frontend {

struct FoundationResult {
  bool handled = false;
  int status = 0;
};

FoundationResult RunFoundation(const std::vector<std::string>& args, std::ostream& out,
                               std::ostream& err, const std::string& binaryName);

}  // namespace vorn::frontend

// The flag names no operation row may use: the global flags, which are read
// before a row's flags and so would never reach it.
#pragma once

#include <set>
#include <string>

#include "config/flags.h"

namespace vorn::tests {

inline std::set<std::string> reservedFlagNames() {
  std::set<std::string> out;
  for (const auto& g : config::globalFlags()) out.insert(std::string(g.Flag.Name));
  return out;
}

}  // namespace vorn::tests

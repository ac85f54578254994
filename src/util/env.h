// Reading the environment: an unset variable and an empty one mean the same.
#pragma once

#include <cstdlib>
#include <string>

namespace vorn::util {

// The value of an environment variable, empty when unset.
inline std::string envOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace vorn::util

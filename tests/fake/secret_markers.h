// Marker secrets of the end-to-end suite: every secret the fake platform hands
// out, every secret a test passes to the binary and every secret found in a
// credentials file is recorded here, and every run of the binary is checked
// against the whole set (tests/support/run.cpp).
#pragma once

#include <string>
#include <vector>

namespace vorn::fake {

// Values shorter than this are not recorded: the suite's short dummy values
// ("s", "t") would match ordinary words.
inline constexpr size_t kMinMarkerLength = 12;

void addMarkerSecret(const std::string& value);
std::vector<std::string> markerSecrets();

}  // namespace vorn::fake

/*
 * Keeps a process-wide set of secret strings behind one mutex; addMarkerSecret skips values that
 * are too short, duplicates are stored once, and markerSecrets returns a sorted copy.
 */
#include "fake/secret_markers.h"

#include <mutex>
#include <set>

namespace vorn::fake {
namespace {

std::mutex& markerMutex() {
  static std::mutex mu;
  return mu;
}

std::set<std::string>& markers() {
  static std::set<std::string> s;
  return s;
}

}  // namespace

void addMarkerSecret(const std::string& value) {
  if (value.size() < kMinMarkerLength) return;
  std::lock_guard lock(markerMutex());
  markers().insert(value);
}

std::vector<std::string> markerSecrets() {
  std::lock_guard lock(markerMutex());
  return {markers().begin(), markers().end()};
}

}  // namespace vorn::fake

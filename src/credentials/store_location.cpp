/*
 * Works out where the credentials file lives from the environment and tidies the path. The
 * clean-up handles text only and doesn't look at the file system. VORN_CLI_HOME names the
 * directory itself, while the other two bases get "vorn" appended.
 */
#include <cstdlib>
#include <vector>

#include "credentials/store.h"

namespace vorn::auth {

std::string cleanPath(const std::string& path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string elem = path.substr(i, j - i);
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // A ".." cancels the element before it. With none to cancel it is dropped at the root and
      // kept in a relative path: "/../a" gives "/a", "a/../../b" gives "../b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back("..");
      }
      continue;
    }
    parts.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

Result<Store> DefaultStore() {
  std::string dir;
  const char* home = std::getenv("VORN_CLI_HOME");
  // A variable set to an empty string counts as unset.
  if (home && *home) {
    dir = home;
  } else {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string config;
    if (xdg && *xdg) {
      config = xdg;
      if (config[0] != '/') return Error("path in $XDG_CONFIG_HOME is relative");
    } else {
      const char* h = std::getenv("HOME");
      if (!h || !*h) return Error("neither $XDG_CONFIG_HOME nor $HOME are defined");
      config = std::string(h) + "/.config";
    }
    dir = config + "/vorn";
  }
  return Store{cleanPath(dir + "/credentials.json"), nullptr};
}

}  // namespace vorn::auth

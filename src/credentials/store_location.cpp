#include <cstdlib>

#include "credentials/store.h"
#include "util/files.h"

namespace vorn::credentials {

util::Result<Store> defaultStore() {
  std::string dir;
  const char* home = std::getenv("VORN_CLI_HOME");
  if (home && *home) {
    dir = home;
  } else {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string config;
    if (xdg && *xdg) {
      config = xdg;
      if (config[0] != '/') return util::Error("path in $XDG_CONFIG_HOME is relative");
    } else {
      const char* h = std::getenv("HOME");
      if (!h || !*h) return util::Error("neither $XDG_CONFIG_HOME nor $HOME are defined");
      config = std::string(h) + "/.config";
    }
    dir = config + "/vorn";
  }
  return Store{util::cleanPath(dir + "/credentials.json"), nullptr};
}

}  // namespace vorn::credentials

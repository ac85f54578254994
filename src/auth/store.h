// The credentials file: every stored Credential in one private JSON file.
#pragma once

#include <functional>
#include <string>

#include "text/instant.h"
#include "util/result.h"

namespace vorn::auth {

struct Store {
  std::string path;                       // full path of credentials.json
  std::function<text::Instant()> now;     // clock for timestamps; empty means the system clock

  text::Instant currentTime() const { return now ? now() : text::now(); }
};

// The store at VORN_CLI_HOME, $XDG_CONFIG_HOME/vorn or $HOME/.config/vorn.
Result<Store> DefaultStore();

// Lexical clean-up of a path: repeated and trailing separators dropped, "."
// and ".." elements resolved.
std::string cleanPath(const std::string& path);

}  // namespace vorn::auth

#include "app/invocation.h"

#include "config/flags.h"

namespace vorn::app {

Invocation readInvocation(const vorn::config::Words& args) {
  Invocation inv;
  config::OutputSelection sel = config::parseOutput(args);
  inv.Json = sel.Json;
  config::Hoisted h = config::hoistGlobalFlags(sel.Remaining);
  inv.Hoisted = std::move(h.Pairs);
  inv.MissingValue = std::move(h.Missing);
  inv.Words = std::move(h.Remaining);
  return inv;
}

vorn::config::Words Invocation::commandWords() const {
  vorn::config::Words out(Words.begin() + (Words.empty() ? 0 : 1), Words.end());
  for (const auto& [flag, value] : Hoisted) {
    out.push_back(flag);
    // A switch is the word alone.
    std::string_view name = std::string_view(flag).substr(2);
    if (!config::isValuelessGlobalFlag(name.substr(0, name.find('=')))) out.push_back(value);
  }
  return out;
}

}  // namespace vorn::app

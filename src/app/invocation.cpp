#include "app/invocation.h"

#include "config/flags.h"

namespace vorn::frontend {

Invocation readInvocation(const vorn::frontend::Words& args) {
  Invocation inv;
  OutputSelection sel = parseOutput(args);
  inv.Json = sel.json;
  Hoisted h = HoistGlobalFlags(sel.remaining);
  inv.Hoisted = std::move(h.pairs);
  inv.MissingValue = std::move(h.missing);
  inv.Words = std::move(h.remaining);
  return inv;
}

vorn::frontend::Words Invocation::commandWords() const {
  vorn::frontend::Words out(Words.begin() + (Words.empty() ? 0 : 1), Words.end());
  for (const auto& [flag, value] : Hoisted) {
    out.push_back(flag);
    // A switch is the word alone.
    std::string_view name = std::string_view(flag).substr(2);
    if (!isValuelessGlobalFlag(name.substr(0, name.find('=')))) out.push_back(value);
  }
  return out;
}

}  // namespace vorn::frontend

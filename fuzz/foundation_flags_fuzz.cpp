// The foundation flag grammar: output-switch stripping, global-flag hoisting,
// parseFlags, and Registry::run on the commands that need neither network nor
// the credentials file.
#include <algorithm>
#include <sstream>

#include "app/registry.h"
#include "common.h"
#include "config/flags.h"
#include "config/profile.h"
#include "text/text.h"

namespace {
bool isOutputSwitch(const std::vector<std::string>& w, size_t i) {
  return w[i] == "--json" || w[i] == "--output=json";
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::config;
  auto words = vorn::fuzz::splitWords(vorn::fuzz::asText(data, size));

  auto sel = parseOutput(words);
  if (sel.Remaining.size() > words.size()) vorn::fuzz::fail("parseOutput grew the words");
  for (size_t i = 0; i < sel.Remaining.size(); ++i) {
    if (isOutputSwitch(sel.Remaining, i)) vorn::fuzz::fail("output switch left", sel.Remaining[i]);
  }
  bool hadSwitch = false;
  for (size_t i = 0; i < words.size(); ++i) hadSwitch = hadSwitch || isOutputSwitch(words, i);
  if (hadSwitch && !sel.Json) vorn::fuzz::fail("--json not seen");

  auto hoisted = hoistGlobalFlags(sel.Remaining);
  if (hoisted.Missing.empty()) {
    // Each pair came from one word ("--auth=x") or two ("--auth x").
    size_t total = hoisted.Remaining.size() + 2 * hoisted.Pairs.size();
    if (total > sel.Remaining.size() + hoisted.Pairs.size())
      vorn::fuzz::fail("hoisting grew the words");
    // A switch keeps its word as written ("--paginate=x" is hoisted whole,
    // for the command's parser to refuse the value); its name is what
    // stands before any "=".
    for (const auto& [flag, value] : hoisted.Pairs) {
      std::string name = flag.substr(0, flag.find('='));
      if (name.rfind("--", 0) != 0 || !isGlobalFlag(name.substr(2)))
        vorn::fuzz::fail("hoisted a non-global flag", flag);
    }
  }

  auto parsed = parseFlags(sel.Remaining);
  const bool refused = !checkFlagWords(parsed).ok();
  if (refused != (!parsed.Positionals.empty() || !parsed.MissingValue.empty()))
    vorn::fuzz::fail("checkFlagWords disagrees");
  if (auto url = apiBaseURLOf(parsed, Profile{});
      url.ok() && vorn::text::endsWith(*url, "/") && !parsed.get("api-base-url").empty())
    vorn::fuzz::fail("a base URL kept a trailing slash", *url);

  // Whole invocations: only the words that stay inside this process (no
  // credentials file, no network).
  bool offline = std::none_of(words.begin(), words.end(), [](const std::string& w) {
    return w == "configure" || w == "auth" || w == "sts";
  });
  if (offline) {
    vorn::app::Registry reg;
    std::ostringstream out, err2;
    int status = reg.run(words, out, err2);
    if (status < 0 || status > 2) vorn::fuzz::fail("exit status out of range");
  }
  return 0;
}

// The tier flag parser: words split at NUL; the first word picks which flags
// are defined.
#include "common.h"
#include "dispatch/flagset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto words = vorn::fuzz::splitWords(vorn::fuzz::asText(data, size));
  vorn::dispatch::FlagSet fs("vorn fuzz verb");
  // Flag names come from the first word (split at ','), so the fuzzer can
  // reach the defined-flag paths, including odd names.
  std::string_view names = words.front();
  size_t start = 0;
  while (start <= names.size()) {
    size_t comma = names.find(',', start);
    std::string_view n = names.substr(start, comma == names.npos ? names.npos : comma - start);
    if (!n.empty()) fs.define(n, "help text");
    if (comma == names.npos) break;
    start = comma + 1;
  }
  words.erase(words.begin());
  vorn::util::Status outcome = fs.parse(words);
  if (outcome.ok()) {
    if (fs.rest().size() > words.size()) vorn::fuzz::fail("rest longer than input");
    // The rest is a suffix of the words.
    for (size_t i = 0; i < fs.rest().size(); ++i) {
      if (fs.rest()[i] != words[words.size() - fs.rest().size() + i])
        vorn::fuzz::fail("rest is not a suffix", fs.rest()[i]);
    }
  } else if (!outcome.error().is(vorn::util::ErrorKind::Usage) ||
             outcome.error().After.find("Usage of vorn fuzz verb:\n") == std::string::npos) {
    vorn::fuzz::fail("error or help without usage", outcome.error().After);
  }
  return 0;
}

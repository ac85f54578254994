// An invocation of the program, its words read once: the output switch, the
// global flags written in front of the command word, the command word and
// what follows it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vorn::app {

using Words = std::vector<std::string>;

struct Invocation {
  bool Json = false;  // --json, --output json or --output=json, wherever it stood
  // The leading global flags, ("--name", value), in the order given; a pair
  // whose flag is given again after the command word is dropped (the later
  // one wins).
  std::vector<std::pair<std::string, std::string>> Hoisted;
  // A leading global flag written without its value; empty when none.
  std::string MissingValue;
  // The words from the command word on, output switch and hoisted flags
  // taken out.
  vorn::app::Words Words;

  bool empty() const { return Words.empty(); }
  const std::string& command() const { return Words.front(); }
  // The words a command reads: those after the command word, then the
  // hoisted flags, as if they had been written after the command.
  vorn::app::Words commandWords() const;
};

Invocation readInvocation(const vorn::app::Words& args);

}  // namespace vorn::app

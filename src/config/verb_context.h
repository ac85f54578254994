// What a foundation verb runs with besides its words: where it writes, in
// which form, the flag rows its words are read by, and how it notes a line on
// standard error behind the command's label.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "config/flags.h"
#include "util/streams.h"

namespace vorn::config {

// Writes "<label>: <line>\n" on standard error, the line's terminal controls
// escaped. The label is the router's: a verb never spells its own.
using NoteFn = std::function<void(std::string_view line)>;

struct VerbContext {
  util::Streams Streams;
  bool Json = false;                     // JSON output was asked for (--json, --output json)
  bool OutputIsTerminal = false;         // standard output is a terminal
  std::span<const FlagSpec> Flags = {};  // the verb's flag rows
  NoteFn Note;

  // The verb's words read by its flag rows (parseFlags).
  ParsedFlags readFlags(const Words& args) const { return parseFlags(args, Flags); }
};

}  // namespace vorn::config

// The flag parser of tier subcommands: string flags only, written with one or
// two dashes, the value after "=" or as the next word; "--" ends the flags and
// the first word that is not a flag ends parsing.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace vorn::dispatch {

class FlagSet {
 public:
  // name is the command path shown in "Usage of <name>:".
  explicit FlagSet(std::string name) : name_(std::move(name)) {}

  // Defines a string flag with an empty default; false (and no change) when
  // the name is taken already.
  bool define(std::string_view name, std::string_view help);
  bool defined(std::string_view name) const { return flags_.count(name) != 0; }

  // Parses the words. A malformed or unknown flag, a flag without its value
  // and a request for help (-h, --help) are usage errors whose text is the
  // parser's message (none for help) followed by the usage.
  util::Status parse(const std::vector<std::string>& words);

  // The value of a defined flag ("" when not given).
  const std::string& value(std::string_view name) const;
  // The words left after parsing stopped.
  const std::vector<std::string>& rest() const { return rest_; }

  // The usage: the global flags, then every defined flag and its help.
  std::string usage() const;

 private:
  struct Flag {
    std::string Help;
    std::string Value;
  };
  util::Error fail(std::string message) const;

  std::string name_;
  std::map<std::string, Flag, std::less<>> flags_;
  std::vector<std::string> rest_;
};

}  // namespace vorn::dispatch

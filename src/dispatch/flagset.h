// The flag parser of tier subcommands: string flags only, written with one or
// two dashes, the value after "=" or as the next word; "--" ends the flags and
// the first word that is not a flag ends parsing.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::dispatch {

class FlagSet {
 public:
  // name is the command path shown in "Usage of <name>:"; messages and the
  // usage go to err.
  FlagSet(std::string name, std::ostream& err) : name_(std::move(name)), err_(err) {}

  // Defines a string flag with an empty default; false (and no change) when
  // the name is taken already.
  bool define(std::string_view name, std::string_view help);
  bool defined(std::string_view name) const { return flags_.count(name) != 0; }

  enum class Outcome { Ok, Error, Help };
  // Parses the words; on Error and Help the message and usage are written.
  Outcome parse(const std::vector<std::string>& words);

  // The value of a defined flag ("" when not given).
  const std::string& value(std::string_view name) const;
  // The words left after parsing stopped.
  const std::vector<std::string>& rest() const { return rest_; }

  void writeUsage() const;

 private:
  struct Flag {
    std::string help;
    std::string value;
  };
  Outcome fail(const std::string& message);

  std::string name_;
  std::ostream& err_;
  std::map<std::string, Flag, std::less<>> flags_;
  std::vector<std::string> rest_;
};

}  // namespace vorn::dispatch

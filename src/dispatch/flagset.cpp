/*
 * Parses string flags against a set declared beforehand. define fills the map, parse stores values
 * in it and leaves the remaining words in rest_, and value reads the results back. Malformed or
 * unknown flags go through fail, which writes the message and the usage to err_.
 */
#include "dispatch/flagset.h"

namespace vorn::dispatch {

bool FlagSet::define(std::string_view name, std::string_view help) {
  return flags_.emplace(std::string(name), Flag{std::string(help), {}}).second;
}

const std::string& FlagSet::value(std::string_view name) const {
  // Static, so the reference returned for an undefined name stays valid after the call.
  static const std::string empty;
  auto it = flags_.find(name);
  return it == flags_.end() ? empty : it->second.value;
}

FlagSet::Outcome FlagSet::fail(const std::string& message) {
  err_ << message << '\n';
  writeUsage();
  return Outcome::Error;
}

FlagSet::Outcome FlagSet::parse(const std::vector<std::string>& words) {
  size_t i = 0;
  for (; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.size() < 2 || w[0] != '-') break;  // not a flag: parsing stops here
    size_t dashes = 1;
    if (w[1] == '-') {
      dashes = 2;
      if (w.size() == 2) {  // "--" ends the flags
        ++i;
        break;
      }
    }
    std::string_view name = std::string_view(w).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + w);

    bool hasValue = false;
    std::string_view value;
    // Splits at the first "=", so "--q=a=b" sets q to "a=b", and "--q=" sets an empty value
    // without taking the next word.
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    auto it = flags_.find(name);
    if (it == flags_.end()) {
      // Tested only after the lookup fails, so a defined flag named "help" or "h" takes
      // precedence.
      if (name == "help" || name == "h") {
        writeUsage();
        return Outcome::Help;
      }
      return fail("flag provided but not defined: -" + std::string(name));
    }
    if (!hasValue) {
      if (i + 1 >= words.size()) return fail("flag needs an argument: -" + std::string(name));
      value = words[++i];  // taken even when it begins with a dash
    }
    // Overwrites, so the last occurrence of a repeated flag counts.
    it->second.value = std::string(value);
  }
  rest_.assign(words.begin() + static_cast<ptrdiff_t>(i), words.end());
  return Outcome::Ok;
}

void FlagSet::writeUsage() const {
  err_ << "Global flags (every tier command): --auth NAME, --profile NAME, --api-base-url URL, "
          "--json\n"
       << "  A command reporting \"no signed credential\" needs --auth <name> \xE2\x80\x94 see "
          "`vorn auth status`.\n"
       << "Usage of " << name_ << ":\n";
  for (const auto& [name, flag] : flags_) {
    err_ << "  -" << name << " string\n    \t" << flag.help << '\n';
  }
}

}  // namespace vorn::dispatch

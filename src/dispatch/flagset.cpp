/*
 * Turns the words of a tier command into string values held in a map sorted by name, and builds
 * the usage text from that same map. Flags must be defined before parse, which looks each one up
 * and stores its value in place; value and rest are read afterwards. A refusal goes through fail,
 * which attaches the usage to the error.
 */
#include "dispatch/flagset.h"

#include "config/flags.h"

namespace vorn::dispatch {

bool FlagSet::define(std::string_view name, std::string_view help) {
  return flags_.emplace(std::string(name), Flag{std::string(help), {}}).second;
}

const std::string& FlagSet::value(std::string_view name) const {
  // Static because the function returns a reference, which for an undefined name must outlive the
  // call.
  static const std::string kEmpty;
  auto it = flags_.find(name);
  return it == flags_.end() ? kEmpty : it->second.Value;
}

util::Error FlagSet::fail(std::string message) const {
  util::Error e = util::usageError(std::move(message));
  e.After = usage();
  return e;
}

util::Status FlagSet::parse(const std::vector<std::string>& words) {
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
    // Only the first "=" splits: "--filter=a=b" sets "filter" to "a=b", and "--filter=" sets it to
    // "" without taking the next word.
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    auto it = flags_.find(name);
    if (it == flags_.end()) {
      // Reached only after the lookup failed, so a defined flag named "help" or "h" takes a value
      // like the others.
      if (name == "help" || name == "h") return fail("");
      return fail("flag provided but not defined: -" + std::string(name));
    }
    if (!hasValue) {
      if (i + 1 >= words.size()) return fail("flag needs an argument: -" + std::string(name));
      value = words[++i];  // taken even when it begins with a dash
    }
    // A repeated flag overwrites its earlier value.
    it->second.Value = std::string(value);
  }
  rest_.assign(words.begin() + static_cast<ptrdiff_t>(i), words.end());
  return {};
}

std::string FlagSet::usage() const {
  std::string u = "Global flags (every tier command): ";
  bool first = true;
  for (const auto& g : config::globalFlags()) {
    if (g.RootUsage.empty()) continue;
    if (!first) u += ", ";
    u += g.RootUsage;
    first = false;
  }
  u += "\n  A command reporting \"no signed credential\" needs --auth <name> \xE2\x80\x94 see "
       "`vorn auth status`.\nUsage of ";
  u += name_;
  u += ":\n";
  for (const auto& [name, flag] : flags_) {
    u += "  -" + name + " string\n    \t" + flag.Help + '\n';
  }
  return u;
}

}  // namespace vorn::dispatch

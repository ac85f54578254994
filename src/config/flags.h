// The flag grammar of the foundation commands and the placement rule for
// global flags written in front of the command word.
#pragma once

#include <map>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/profile.h"

namespace vorn::config {

using Words = std::vector<std::string>;

// The name every usage line and generated page gives the program.
inline constexpr std::string_view kProgramName = "vorn-admin";

// How a shell completes a flag's value.
enum class FlagValue { None, Text, File, Credential, Profile, Choice };

// A flag as completion, the manual page and the reference describe it.
struct FlagSpec {
  std::string_view Name;  // without dashes
  std::string_view Help;
  FlagValue Value = FlagValue::Text;
  std::string_view Choice = {};  // the one value of a FlagValue::Choice flag
};

// A flag that every command accepts.
struct GlobalFlag {
  FlagSpec Flag;
  // May stand in front of the command word, which it then follows
  // (hoistGlobalFlags): a flag with its value, or a switch (FlagValue::None).
  bool Hoisted = false;
  // The root help's line ("--auth NAME", its meaning); no line when empty.
  std::string_view RootUsage = {};
  std::string_view RootHelp = {};
  // Shapes a tier command's answer (--output, --query, --paginate): it
  // belongs to one command, never to a batch of them.
  bool ShapesAnswer = false;
};

// In the order root help and the generated pages list them.
std::span<const GlobalFlag> globalFlags();

// "help", "-h" or "--help": a command's first word that asks for its usage.
bool isHelpWord(std::string_view word);

// A global flag that may stand in front of the command word: "auth",
// "profile", "api-base-url", "context-id", "region", and the output flags of
// tier commands, "output", "query" and the switch "paginate".
bool isGlobalFlag(std::string_view name);
// A global flag of those that takes no value ("paginate").
bool isValuelessGlobalFlag(std::string_view name);

struct ParsedFlags {
  std::map<std::string, std::string> Flags;  // last value wins
  Words Positionals;
  std::string MissingValue;  // first non-valueless flag written without a value

  // The flag's value, or "" when absent.
  std::string get(const std::string& name) const;
  bool has(const std::string& name) const { return Flags.count(name) != 0; }
};

struct Hoisted {
  Words Remaining;  // command word first
  // ("--name", value); a switch as (its word as written, "")
  std::vector<std::pair<std::string, std::string>> Pairs;
  std::string Missing;  // leading global flag lacking its value
};

struct OutputSelection {
  Words Remaining;
  bool Json = false;
};

// Removes "--json", "--output json" and "--output=json" wherever they stand.
OutputSelection parseOutput(const Words& args);
Hoisted hoistGlobalFlags(const Words& args);
// Reads a foundation verb's words by its flag rows: "json", "force" and
// "help", and every flag of the rows that takes no value (FlagValue::None),
// may stand without a value and then read "true". Flags the rows do not name
// are read like any other.
ParsedFlags parseFlags(const Words& args, std::span<const FlagSpec> rows = {});
// What a foundation command refuses before anything else, as a usage error:
// a positional argument, then a flag written without its value.
util::Status checkFlagWords(const ParsedFlags& parsed);
// Refuses the first flag word (in the order written) naming a flag that is
// neither among `read` nor a global flag nor "help": for a command that must
// not go on when a flag was mistyped (a usage error). Commands otherwise
// ignore such flags.
util::Status refuseUnknownFlags(const Words& args, std::span<const FlagSpec> read);
// The flag's value without surrounding spaces, or `fallback` when blank.
std::string trimmedOr(const ParsedFlags& parsed, const std::string& flag, std::string fallback);
// The --api-base-url flag validated as an absolute http(s) URL without
// trailing slashes, or the profile's base URL when the flag is blank. A
// refused value is a usage error.
util::Result<std::string> apiBaseURLOf(const ParsedFlags& parsed, const Profile& profile);
// Refuses a base URL (the trimmed --api-base-url value) that carries a query
// or a fragment: every path joined to it would land in the query, or be cut
// off with the fragment, and the request would go to the base path itself.
util::Status checkBaseURLPath(std::string_view url);

}  // namespace vorn::config

/*
 * Turns command-line words into flags, positionals and errors. One table of global flags drives
 * both the placement rule and the check for unknown names. hoistGlobalFlags takes global flags off
 * the front, leaving the command word first, and parseFlags reads a verb's words into a map that
 * the later helpers query. parseFlags itself does not fail: it records stray words and missing
 * values, which checkFlagWords then turns into usage errors.
 */
#include "config/flags.h"

#include <algorithm>

#include "net/url.h"
#include "text/text.h"

namespace vorn::config {

namespace {
// The bool after each flag's braces is Hoisted. It is false for "json", so hoistGlobalFlags stops
// at that word, while refuseUnknownFlags still knows the name. Rows with empty usage text get no
// line in the root help.
constexpr GlobalFlag kGlobalFlags[] = {
    {{"auth", "stored credential to sign with", FlagValue::Credential},
     true,
     "--auth NAME",
     "Stored credential to use (default: \"default\")."},
    {{"profile", "environment profile", FlagValue::Profile},
     true,
     "--profile NAME",
     "Environment profile: dev | prod | prod-cn (reserved)."},
    {{"api-base-url", "API gateway base URL overriding the profile's"},
     true,
     "--api-base-url URL",
     "Override the API gateway base URL (e.g. staging)."},
    {{"context-id", "session context id overriding the credential's"}, true},
    {{"region", "region overriding the profile's"}, true},
    {{"json", "JSON output (also --output json)", FlagValue::None},
     false,
     "--json",
     "Emit foundation-command output as JSON."},
    {{"output",
      "output format: json (the same as --json); for tier commands also text (tab-separated "
      "rows) or table",
      FlagValue::Choice, "json text table"},
     true,
     {},
     {},
     true},
    {{"query", "JMESPath expression applied to a tier command's answer"}, true, {}, {}, true},
    {{"paginate", "follow next_cursor and print every page's items as one document",
      FlagValue::None},
     true,
     {},
     {},
     true},
};
}  // namespace

std::span<const GlobalFlag> globalFlags() {
  return kGlobalFlags;
}

bool isHelpWord(std::string_view w) {
  return w == "-h" || w == "help" || w == "--help";
}

bool isValuelessGlobalFlag(std::string_view n) {
  for (const auto& g : kGlobalFlags) {
    // The Hoisted test keeps "json" out although it takes no value.
    if (g.Hoisted && g.Flag.Name == n) return g.Flag.Value == FlagValue::None;
  }
  return false;
}

bool isGlobalFlag(std::string_view n) {
  for (const auto& g : kGlobalFlags) {
    if (g.Hoisted && g.Flag.Name == n) return true;
  }
  return false;
}

namespace {
// These names need no row: parseFlags accepts them bare for every verb.
bool isValuelessFlag(std::string_view n) {
  return n == "json" || n == "force" || n == "help";
}
bool isDashed(const std::string& w) {
  return text::startsWith(w, "--");
}

// A word after the command that sets the given "--name" flag.
bool postCommandHasFlag(const Words& words, const std::string& flagWord) {
  // Word 0 is the command itself, so the search starts behind it.
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    // The "=" is part of the prefix so that "--region" does not match a longer name such as
    // "--regions=x".
    if (w == flagWord || text::startsWith(w, flagWord + "=")) return true;
  }
  return false;
}
}  // namespace

// Uses find, not operator[], which would insert an empty entry and make has() true.
std::string ParsedFlags::get(const std::string& name) const {
  auto it = Flags.find(name);
  return it == Flags.end() ? std::string() : it->second;
}

// Other formats stay in place for later parsing: "--output table" passes through as two words, and
// so does a final "--output" with nothing behind it.
OutputSelection parseOutput(const Words& args) {
  OutputSelection out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& w = args[i];
    if (w == "--json" || w == "--output=json") {
      out.Json = true;
    } else if (w == "--output" && i + 1 < args.size() && args[i + 1] == "json") {
      out.Json = true;
      ++i;
    } else {
      out.Remaining.push_back(w);
    }
  }
  return out;
}

// Consumes words from the front until one is not a hoistable flag. For "--region r1 list --json",
// Pairs gets ("--region", "r1") and Remaining is "list --json".
Hoisted hoistGlobalFlags(const Words& args) {
  Hoisted h;
  size_t i = 0;
  while (i < args.size()) {
    const std::string& w = args[i];
    if (!isDashed(w) || w == "--") break;
    std::string body = w.substr(2);
    auto eq = body.find('=');
    // Without "=", eq is npos and substr yields the whole body.
    std::string name = body.substr(0, eq);
    if (!isGlobalFlag(name)) break;
    // Tested before the "=" and next-word cases, so that "--paginate list" does not swallow the
    // command word as a value.
    if (isValuelessGlobalFlag(name)) {  // a switch: the word alone
      h.Pairs.emplace_back(w, "");
      ++i;
      continue;
    }
    if (eq != std::string::npos) {
      h.Pairs.emplace_back("--" + name, body.substr(eq + 1));
      ++i;
      continue;
    }
    // A single dash does not count as dashed, so "-1" is accepted as a value.
    if (i + 1 < args.size() && !isDashed(args[i + 1])) {
      h.Pairs.emplace_back(w, args[i + 1]);
      i += 2;
      continue;
    }
    // Returns with Remaining empty, so callers have to look at Missing before they look for a
    // command word.
    h.Missing = name;
    return h;
  }
  h.Remaining.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  // A flag repeated after the command wins over the one in front: "--region a list --region b"
  // drops the pair holding "a". With fewer than two words nothing can follow the command, so the
  // pairs stay as they are.
  if (h.Remaining.size() >= 2) {
    std::vector<std::pair<std::string, std::string>> kept;
    for (auto& p : h.Pairs) {
      if (!postCommandHasFlag(h.Remaining, p.first)) kept.push_back(p);
    }
    h.Pairs = std::move(kept);
  }
  return h;
}

ParsedFlags parseFlags(const Words& args, std::span<const FlagSpec> rows) {
  // A name may stand bare if it is built in or if a row gives it FlagValue::None.
  auto valueless = [rows](std::string_view name) {
    return isValuelessFlag(name) || std::any_of(rows.begin(), rows.end(), [name](const auto& f) {
             return f.Value == FlagValue::None && f.Name == name;
           });
  };
  ParsedFlags p;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& w = args[i];
    if (!isDashed(w)) {
      p.Positionals.push_back(w);
      continue;
    }
    // Skipped without ending flag parsing: dashed words behind it are still read as flags.
    if (w == "--") continue;
    std::string body = w.substr(2);
    // Splits at the first "=", so "--query=a=b" stores "a=b". "--name=" stores an empty value,
    // which has() counts as present.
    if (auto eq = body.find('='); eq != std::string::npos) {
      p.Flags[body.substr(0, eq)] = body.substr(eq + 1);
      continue;
    }
    // Comes before the valueless test, so a bare switch reads "true" only when a dashed word or
    // the end follows it.
    if (i + 1 < args.size() && !isDashed(args[i + 1])) {
      p.Flags[body] = args[++i];
      continue;
    }
    if (valueless(body)) {
      p.Flags[body] = "true";
    } else if (p.MissingValue.empty()) {
      p.MissingValue = body;
    }
  }
  return p;
}

util::Status checkFlagWords(const ParsedFlags& parsed) {
  if (!parsed.Positionals.empty())
    return util::usageError("unexpected argument " + text::quote(parsed.Positionals.front()));
  if (!parsed.MissingValue.empty())
    return util::usageError("--" + parsed.MissingValue + " requires a value");
  return {};
}

// Works on the raw words because the parsed map is sorted by name and has lost the order in which
// flags were written.
util::Status refuseUnknownFlags(const Words& args, std::span<const FlagSpec> read) {
  auto known = [&](std::string_view name) {
    if (name == "help") return true;
    for (const auto& f : read) {
      if (f.Name == name) return true;
    }
    for (const auto& g : kGlobalFlags) {
      if (g.Flag.Name == name) return true;
    }
    return false;
  };
  // A value never begins with "--" (parseFlags), so every such word names a flag.
  for (const std::string& w : args) {
    if (!isDashed(w) || w == "--") continue;
    std::string_view name = std::string_view(w).substr(2);
    // Cuts "name=value" down to the name; without "=", the npos length keeps all of it.
    name = name.substr(0, name.find('='));
    if (!known(name)) return util::usageError("unknown flag --" + std::string(name));
  }
  return {};
}

std::string trimmedOr(const ParsedFlags& parsed, const std::string& flag, std::string fallback) {
  std::string v(text::trimSpace(parsed.get(flag)));
  return v.empty() ? fallback : v;
}

util::Status checkBaseURLPath(std::string_view url) {
  const size_t fragment = url.find('#');
  const size_t query = url.substr(0, fragment).find('?');
  if (query == std::string_view::npos && fragment == std::string_view::npos) return {};
  const bool isQuery = query != std::string_view::npos;
  std::string_view part = isQuery ? url.substr(query, fragment - query) : url.substr(fragment);
  return util::usageError(std::string("--api-base-url must not carry a ") +
                          (isQuery ? "query" : "fragment") + " (" + text::quote(part) + "), got " +
                          text::quote(url));
}

util::Result<std::string> apiBaseURLOf(const ParsedFlags& parsed, const Profile& profile) {
  std::string raw(text::trimSpace(parsed.get("api-base-url")));
  // The profile's own URL is returned as it stands, without the checks below.
  if (raw.empty()) return profile.APIBaseURL;
  auto u = net::parseURL(raw);
  if (!u.ok() || u->Host.empty() || (u->Scheme != "http" && u->Scheme != "https"))
    return util::usageError("--api-base-url must be an absolute http(s) URL, got " +
                            text::quote(raw));
  if (util::Status s = checkBaseURLPath(raw); !s.ok()) return s.error();
  // Returns the user's text, not one rebuilt from the parsed parts, so only outer spaces and
  // trailing slashes differ from what was typed.
  return std::string(text::trimTrailingSlashes(raw));
}

}  // namespace vorn::config

#include "config/flags.h"

#include <algorithm>

#include "net/url.h"
#include "text/text.h"

namespace vorn::config {

namespace {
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
     true},
    {{"query", "JMESPath expression applied to a tier command's answer"}, true},
    {{"paginate", "follow next_cursor and print every page's items as one document",
      FlagValue::None},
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
    if (g.hoisted && g.flag.name == n) return g.flag.value == FlagValue::None;
  }
  return false;
}

bool isGlobalFlag(std::string_view n) {
  for (const auto& g : kGlobalFlags) {
    if (g.hoisted && g.flag.name == n) return true;
  }
  return false;
}

namespace {
bool isValuelessFlag(std::string_view n) {
  return n == "json" || n == "force" || n == "help";
}
bool isDashed(const std::string& w) {
  return text::startsWith(w, "--");
}

// A word after the command that sets the given "--name" flag.
bool postCommandHasFlag(const Words& words, const std::string& flagWord) {
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == flagWord || text::startsWith(w, flagWord + "=")) return true;
  }
  return false;
}
}  // namespace

std::string ParsedFlags::get(const std::string& name) const {
  auto it = flags.find(name);
  return it == flags.end() ? std::string() : it->second;
}

OutputSelection parseOutput(const Words& args) {
  OutputSelection out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& w = args[i];
    if (w == "--json" || w == "--output=json") {
      out.json = true;
    } else if (w == "--output" && i + 1 < args.size() && args[i + 1] == "json") {
      out.json = true;
      ++i;
    } else {
      out.remaining.push_back(w);
    }
  }
  return out;
}

Hoisted HoistGlobalFlags(const Words& args) {
  Hoisted h;
  size_t i = 0;
  while (i < args.size()) {
    const std::string& w = args[i];
    if (!isDashed(w) || w == "--") break;
    std::string body = w.substr(2);
    auto eq = body.find('=');
    std::string name = body.substr(0, eq);
    if (!isGlobalFlag(name)) break;
    if (isValuelessGlobalFlag(name)) {  // a switch: the word alone
      h.pairs.emplace_back(w, "");
      ++i;
      continue;
    }
    if (eq != std::string::npos) {
      h.pairs.emplace_back("--" + name, body.substr(eq + 1));
      ++i;
      continue;
    }
    if (i + 1 < args.size() && !isDashed(args[i + 1])) {
      h.pairs.emplace_back(w, args[i + 1]);
      i += 2;
      continue;
    }
    h.missing = name;
    return h;
  }
  h.remaining.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  if (h.remaining.size() >= 2) {
    std::vector<std::pair<std::string, std::string>> kept;
    for (auto& p : h.pairs) {
      if (!postCommandHasFlag(h.remaining, p.first)) kept.push_back(p);
    }
    h.pairs = std::move(kept);
  }
  return h;
}

ParsedFlags parseFlags(const Words& args, std::span<const FlagSpec> rows) {
  auto valueless = [rows](std::string_view name) {
    return isValuelessFlag(name) || std::any_of(rows.begin(), rows.end(), [name](const auto& f) {
             return f.value == FlagValue::None && f.name == name;
           });
  };
  ParsedFlags p;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& w = args[i];
    if (!isDashed(w)) {
      p.positionals.push_back(w);
      continue;
    }
    if (w == "--") continue;
    std::string body = w.substr(2);
    if (auto eq = body.find('='); eq != std::string::npos) {
      p.flags[body.substr(0, eq)] = body.substr(eq + 1);
      continue;
    }
    if (i + 1 < args.size() && !isDashed(args[i + 1])) {
      p.flags[body] = args[++i];
      continue;
    }
    if (valueless(body)) {
      p.flags[body] = "true";
    } else if (p.missingValue.empty()) {
      p.missingValue = body;
    }
  }
  return p;
}

util::Status checkFlagWords(const ParsedFlags& parsed) {
  if (!parsed.positionals.empty())
    return util::usageError("unexpected argument " + text::quote(parsed.positionals.front()));
  if (!parsed.missingValue.empty())
    return util::usageError("--" + parsed.missingValue + " requires a value");
  return {};
}

util::Status refuseUnknownFlags(const Words& args, std::span<const FlagSpec> read) {
  auto known = [&](std::string_view name) {
    if (name == "help") return true;
    for (const auto& f : read) {
      if (f.name == name) return true;
    }
    for (const auto& g : kGlobalFlags) {
      if (g.flag.name == name) return true;
    }
    return false;
  };
  // A value never begins with "--" (parseFlags), so every such word names a flag.
  for (const std::string& w : args) {
    if (!isDashed(w) || w == "--") continue;
    std::string_view name = std::string_view(w).substr(2);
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
  if (raw.empty()) return profile.APIBaseURL;
  auto u = net::parseURL(raw);
  if (!u.ok() || u->host.empty() || (u->scheme != "http" && u->scheme != "https"))
    return util::usageError("--api-base-url must be an absolute http(s) URL, got " +
                            text::quote(raw));
  if (util::Status s = checkBaseURLPath(raw); !s.ok()) return s.error();
  return std::string(text::trimTrailingSlashes(raw));
}

}  // namespace vorn::config

/*
 * Turns the words of `vorn api` into one request and the tier that serves it; nothing is sent
 * here. readApiCall sorts the words with readWords, then settles method, path, tier, body and
 * headers in that order and stops at the first refusal, which it returns as a usage error. Without
 * --tier, tierForPath derives the tier from the operation tables. The input stream is handed on
 * only after method, path and tier have passed, so a mistyped call does not consume it.
 */
#include "app/api.h"

#include <map>

#include "dispatch/dispatch.h"
#include "dispatch/pretty.h"
#include "json/document.h"
#include "json/print.h"
#include "signing/canonical.h"
#include "text/text.h"

namespace vorn::app {

namespace {

// Headers the client owns: who signs, where it goes and how the body is
// framed. A caller's copy would be refused by the gateway at best and would
// take over the signature at worst.
bool isClientHeader(std::string_view name) {
  // Header names ignore case, so "HOST" and "X-Vorn-Date" must match as well.
  const std::string n = text::toLower(name);
  return n == "authorization" || n == "host" || n == "content-length" || n == "transfer-encoding" ||
         n.starts_with("x-vorn-");
}

// Compares exactly; readApiCall upper-cases the word first, so "get" is accepted.
bool isMethod(std::string_view m) {
  for (std::string_view known : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
    if (m == known) return true;
  }
  return false;
}

// A path of the API with its query: it begins with "/", carries no
// fragment, no blank or control character, and no "." or ".." segment
// (which a server normalising the path would turn into another resource).
util::Status checkPath(std::string_view target) {
  auto refuse = [&](const std::string& why) {
    return util::usageError("PATH " + text::quote(target) + " " + why);
  };
  if (!target.starts_with('/')) return refuse("must begin with \"/\"");
  // Read as unsigned: where char is signed, bytes from 0x80 up would be negative and be refused as
  // blanks.
  for (unsigned char c : target) {
    if (c <= 0x20 || c == 0x7f) return refuse("must not hold blanks or control characters");
  }
  if (target.find('#') != std::string_view::npos) return refuse("must not carry a fragment");
  std::string_view path = target.substr(0, target.find('?'));
  // Walks the segments of the path without its query. For "/a/../b" it sees "a", then ".." and
  // refuses; a trailing slash gives a last, empty segment, which passes.
  for (size_t at = 1; at <= path.size();) {
    size_t slash = std::min(path.find('/', at), path.size());
    std::string_view segment = path.substr(at, slash - at);
    if (segment == "." || segment == "..") return refuse("must not hold a dot segment");
    at = slash + 1;
  }
  return {};
}

// The words of `api` as flags and positionals; --field and --header may
// repeat. A flag the command does not read is refused.
struct ApiWords {
  std::vector<std::string> Positionals;
  std::map<std::string, std::string> Single;  // --tier, --body, --body-file
  std::vector<std::string> Fields;
  std::vector<std::string> Headers;
};

// Takes "--name=value" or "--name value". In the second form the next word is the value whatever
// it looks like, even another flag. Words with a single dash are positionals, and so is everything
// after "--".
util::Result<ApiWords> readWords(const Words& args) {
  ApiWords w;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") {
      w.Positionals.insert(w.Positionals.end(), args.begin() + static_cast<ptrdiff_t>(i) + 1,
                           args.end());
      break;
    }
    if (!word.starts_with("--") || word.size() == 2) {
      w.Positionals.push_back(word);
      continue;
    }
    std::string name = word.substr(2);
    std::string value;
    // Only the first "=" splits, so "--field=a=b" is the flag field with the value "a=b".
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    } else {
      if (i + 1 >= args.size()) return util::usageError("--" + name + " requires a value");
      value = args[++i];
    }
    if (name == "field") {
      w.Fields.push_back(std::move(value));
    } else if (name == "header") {
      w.Headers.push_back(std::move(value));
    } else if (name == "tier" || name == "body" || name == "body-file") {
      w.Single[name] = std::move(value);
    } else {
      return util::usageError("unknown flag --" + name);
    }
  }
  return w;
}

// The JSON object of the --field flags: NAME=VALUE a string member,
// NAME:=JSON a member of that JSON value; a later field of the same name
// wins.
util::Result<std::string> fieldsBody(const std::vector<std::string>& fields) {
  json::Document doc;
  std::vector<json::Node> members;
  for (const std::string& f : fields) {
    // The first "=" decides the form. In "n:=1" it is at 2 with ":" before it, giving the name "n"
    // and the JSON value 1; in "n=1" the value is the string "1". "=1" is refused here, ":=1"
    // below for its empty name.
    size_t eq = f.find('=');
    if (eq == std::string::npos || eq == 0) {
      return util::usageError("--field " + text::quote(f) + " must be NAME=VALUE or NAME:=JSON");
    }
    bool raw = f[eq - 1] == ':';
    std::string_view name = std::string_view(f).substr(0, raw ? eq - 1 : eq);
    std::string_view value = std::string_view(f).substr(eq + 1);
    if (name.empty()) return util::usageError("--field " + text::quote(f) + " has no name");
    json::Node v = doc.string(value);
    if (raw) {
      auto parsed = doc.parse(doc.copy(value));
      if (!parsed) {
        return util::usageError("--field " + std::string(name) + ":= is not a JSON value");
      }
      v = *parsed;
    }
    members.push_back(doc.string(name));
    members.push_back(v);
  }
  std::string out;
  json::print(out, doc.object(members), {.Indent = false});
  return out;
}

std::string tierNames() {
  std::string out;
  for (const tiers::TierModule* m : tiers::modules()) {
    if (!out.empty()) out += '|';
    out += m->Name;
  }
  return out;
}

}  // namespace

// Matches on the first two segments: "/provisioning/v1/things?x=1" is looked up as
// "/provisioning/v1". Returns null for a path of one segment, for a prefix in no table and for one
// that several tiers share; the caller then asks for --tier.
const tiers::TierModule* tierForPath(std::string_view path) {
  path = path.substr(0, path.find('?'));
  const size_t second = path.find('/', 1);
  if (second == std::string_view::npos) return nullptr;
  const size_t third = path.find('/', second + 1);
  const std::string_view prefix = path.substr(0, third);
  // Cuts a table path the same way as the prefix above; a path of one or two segments is returned
  // whole.
  auto prefixOf = [](std::string_view p) {
    size_t a = p.find('/', 1);
    return a == std::string_view::npos ? p : p.substr(0, p.find('/', a + 1));
  };
  const tiers::TierModule* found = nullptr;
  for (const tiers::TierModule* m : tiers::modules()) {
    auto serves = [&](std::span<const dispatch::Op> ops) {
      for (const dispatch::Op& op : ops) {
        if (prefixOf(op.Path) == prefix) return true;
      }
      return false;
    };
    // Collected over all groups and resources of the tier before counting, so a prefix used many
    // times within one tier is not taken for ambiguous.
    bool here = false;
    for (const tiers::GroupDef& g : m->Groups) {
      here = here || serves(g.Ops);
      for (const tiers::ResourceDef& r : g.Resources) here = here || serves(r.Ops);
    }
    if (!here) continue;
    if (found != nullptr) return nullptr;  // two tiers: the path does not say which
    found = m;
  }
  return found;
}

// The returned Tier points at an entry of tiers::modules(), not at a copy, and is never null on
// success.
util::Result<ApiCall> readApiCall(const Words& args, std::istream& in) {
  auto w = readWords(args);
  if (!w) return w.error();
  if (w->Positionals.size() != 2) {
    return util::usageError(
        "expected METHOD and PATH, as in `vorn api GET /provisioning/v1/things`");
  }
  ApiCall call;
  net::Request& req = call.Request;
  req.Method = text::toUpper(w->Positionals[0]);
  if (!isMethod(req.Method)) {
    return util::usageError("METHOD must be GET, HEAD, POST, PUT, PATCH, DELETE or OPTIONS, got " +
                            text::quote(w->Positionals[0]));
  }
  req.Url = w->Positionals[1];
  if (util::Status st = checkPath(req.Url); !st) return st.error();

  if (auto t = w->Single.find("tier"); t != w->Single.end()) {
    for (const tiers::TierModule* m : tiers::modules()) {
      if (m->Name == t->second) call.Tier = m;
    }
    if (call.Tier == nullptr) {
      return util::usageError("--tier must be one of " + tierNames() + ", got " +
                              text::quote(t->second));
    }
  } else {
    call.Tier = tierForPath(req.Url);
    // The message quotes the path without its query, the part the lookup used.
    if (call.Tier == nullptr) {
      return util::usageError("no operation table holds " +
                              text::quote(req.Url.substr(0, req.Url.find('?'))) +
                              "; name the tier that serves it with --tier " + tierNames());
    }
  }

  const bool bodyFlags = w->Single.count("body") || w->Single.count("body-file");
  // Checked before anything is read, so a conflicting call leaves the input stream untouched.
  if (bodyFlags && !w->Fields.empty()) {
    return util::usageError("--field cannot be used together with --body or --body-file");
  }
  std::optional<std::string> body;
  if (!w->Fields.empty()) {
    auto fields = fieldsBody(w->Fields);
    if (!fields) return fields.error();
    body = std::move(*fields);
  } else if (bodyFlags) {
    // Indexing the map yields an empty string for whichever of the two flags was not given.
    auto read = dispatch::readBody(w->Single["body"], w->Single["body-file"], in);
    if (!read) return read.error().as(util::ErrorKind::Usage);
    body = std::move(*read);
  }
  // An empty body counts as none: HasBody is set only when there are bytes to send.
  if (body && !body->empty()) {
    req.Body = std::move(*body);
    req.HasBody = true;
  }

  std::map<std::string, std::string> headers;  // by name, a later one wins
  for (const std::string& h : w->Headers) {
    // Without a colon the whole word becomes the name; the check below must come before the value
    // is cut, since colon + 1 would wrap round to 0.
    size_t colon = h.find(':');
    std::string name(text::trimSpace(std::string_view(h).substr(0, colon)));
    if (colon == std::string::npos || name.empty()) {
      return util::usageError("--header " + text::quote(h) + " must be 'Name: value'");
    }
    // Tested on the trimmed name, so blanks around "Host" do not get it past the check.
    if (isClientHeader(name)) {
      return util::usageError("--header " + name + " is the client's own: it cannot be given");
    }
    std::string value(text::trimSpace(std::string_view(h).substr(colon + 1)));
    if (text::hasControl(name) || text::hasControl(value)) {
      return util::usageError("--header " + name + " must not hold control characters");
    }
    // Stored under the canonical name, so spellings that share one replace each other instead of
    // being sent twice.
    headers[signing::canonicalHeaderName(name)] = std::move(value);
  }
  // The map hands the headers over sorted by name, whatever order they were given in.
  req.Headers.assign(headers.begin(), headers.end());
  return call;
}

}  // namespace vorn::app

// Build-time generator of the shell completions, the manual page and the
// Markdown command reference. It reads the command groups the program
// registers and their operation tables, so what it writes follows the tables
// and cannot drift from them. Not installed.
//
//   gen_docs OUTDIR   writes OUTDIR/vorn-admin.bash, OUTDIR/_vorn-admin,
//                     OUTDIR/vorn-admin.fish, OUTDIR/vorn-admin.1 and
//                     OUTDIR/reference.md
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "build_config.h"
#include "dispatch/dispatch.h"
#include "frontend/profile.h"
#include "frontend/registry.h"
#include "tiers/emporo/ops.h"
#include "tiers/pelmo/ops.h"
#include "tiers/register.h"
#include "tiers/vellumark/ops.h"

namespace {

using namespace vorn;

// How a flag's value is completed.
enum class Value { None, Text, File, Credential, Profile };

struct Flag {
  std::string name;  // without dashes
  std::string help;
  Value value = Value::Text;
};

struct Verb {
  std::string name;
  std::string method;  // empty for foundation commands
  std::string path;
  std::string help;
  std::vector<Flag> flags;
};

// A command path (one or two words before the verbs) and its verbs.
struct Node {
  std::vector<std::string> words;  // "licensing" or "identity", "service-user"
  std::string help;
  std::vector<Verb> verbs;
};

struct Group {
  std::string name;
  std::vector<std::string> aliases;
  std::string help;
  std::vector<Node> nodes;  // one for a flat group; one per resource for identity
  bool resources = false;
};

struct TierSettings {
  int idempotencyMode;
  std::string idempotencyHelp;
  std::string bodyFileHelp;
};

const std::vector<Flag> kGlobalFlags = {
    {"auth", "stored credential to sign with", Value::Credential},
    {"profile", "environment profile", Value::Profile},
    {"api-base-url", "API gateway base URL overriding the profile's", Value::Text},
    {"context-id", "session context id overriding the credential's", Value::Text},
    {"region", "region overriding the profile's", Value::Text},
    {"json", "JSON output (also --output json)", Value::None},
};

// The foundation commands and their flags, as their usage texts give them.
std::vector<Group> foundationGroups() {
  const std::vector<Flag> keyFlags = {
      {"profile", "environment profile the credential belongs to", Value::Profile},
      {"account-id", "account the key belongs to", Value::Text},
      {"access-key-id", "access key id (AKIA... static, ASIA... temporary)", Value::Text},
      {"secret-access-key", "secret access key", Value::Text},
      {"session-token", "session token of a temporary (ASIA) key", Value::Text},
      {"expiration", "RFC 3339 instant at which a pasted session token expires", Value::Text},
      {"name", "name to store the credential under (default \"default\")", Value::Text},
  };
  std::vector<Flag> configureFlags = keyFlags;
  configureFlags.insert(configureFlags.begin(),
                        {"kind", "credential kind (service-user)", Value::Text});
  const Flag nameFlag{"name", "stored credential (default \"default\")", Value::Credential};
  const Flag json{"json", "JSON output", Value::None};
  auto verb = [](std::string n, std::string help, std::vector<Flag> flags) {
    return Verb{std::move(n), "", "", std::move(help), std::move(flags)};
  };
  std::vector<Group> g;
  g.push_back({"version",
               {"--version", "-v"},
               "Print the release, commit and components.",
               {{{"version"}, "", {}}}});
  g.push_back({"profiles",
               {"profile"},
               "List the built-in environment profiles or show one.",
               {{{"profiles"},
                 "",
                 {verb("list", "List the built-in profiles and their API base URLs.", {json}),
                  verb("show", "Show one profile: profiles show NAME.", {json})}}}});
  g.push_back({"configure",
               {},
               "Store a service-user access key as a credential.",
               {{{"configure"}, "", {}}}});
  g.push_back(
      {"auth",
       {},
       "Credential commands: modes, service-user keys, workforce sign-in, status, logout.",
       {{{"auth"},
         "",
         {verb("modes", "List the credential kinds and their properties.", {json}),
          verb("status", "List the stored credentials, or show one.", {nameFlag, json}),
          verb("logout", "Revoke a workforce session remotely, then delete the stored credential.",
               {nameFlag,
                {"force", "delete locally even when remote revocation fails", Value::None}}),
          verb("service-user", "Service-user keys: configure.", {}),
          verb("workforce", "Workforce sign-in: login, renew.", {})}},
        {{"auth", "service-user"},
         "",
         {verb("configure", "Store a service-user access key as a credential.", keyFlags)}},
        {{"auth", "workforce"},
         "",
         {verb("login", "Sign in through the device-authorization flow of the account's realm.",
               {{"email", "workforce user's email", Value::Text},
                {"account-id", "account to sign in to", Value::Text},
                {"permission-set-id", "permission set of the STS session", Value::Text},
                {"duration-seconds", "STS session duration", Value::Text},
                {"profile", "environment profile", Value::Profile},
                {"name", "name to store the credential under", Value::Text},
                json}),
          verb("renew", "Renew a workforce credential with the stored refresh token.",
               {nameFlag, json})}}}});
  g.push_back(
      {"sts",
       {},
       "Workload tokens: token exchange and role assumption (printed, never stored).",
       {{{"sts"},
         "",
         {verb("exchange-token",
               "Exchange an external OIDC token for a platform workload token (RFC 8693).",
               {{"profile", "environment profile", Value::Profile},
                {"api-base-url", "API gateway base URL", Value::Text},
                {"subject-token", "external OIDC JWT", Value::Text},
                {"subject-token-file", "file holding the external OIDC JWT", Value::File},
                {"audience", "token-exchange audience", Value::Text},
                json}),
          verb("assume-role", "Exchange a workload token for temporary credentials of a role.",
               {{"profile", "environment profile", Value::Profile},
                {"api-base-url", "API gateway base URL", Value::Text},
                {"token", "platform workload token", Value::Text},
                {"token-file", "file holding the workload token", Value::File},
                {"role-vrn", "role to assume", Value::Text},
                {"role-session-name", "session name", Value::Text},
                {"external-id", "external id the role's trust policy asks for", Value::Text},
                {"duration-seconds", "session duration", Value::Text},
                json})}}}});
  // configure takes its flags directly: model it as a node without verbs.
  g[2].nodes[0].verbs.push_back(verb("", "", configureFlags));
  g[0].nodes[0].verbs.push_back(verb("", "", {json}));
  return g;
}

bool isWrite(std::string_view m) {
  return m == "POST" || m == "PUT" || m == "PATCH" || m == "DELETE";
}

// The flags the dispatcher defines for a row, in its order.
Verb verbOf(const dispatch::Op& op, const TierSettings& t) {
  Verb v{
      std::string(op.Verb), std::string(op.Method), std::string(op.Path), std::string(op.Help), {}};
  std::set<std::string> seen;
  auto add = [&](std::string_view name, std::string help, Value value = Value::Text) {
    if (seen.insert(std::string(name)).second)
      v.flags.push_back({std::string(name), std::move(help), value});
  };
  for (std::string_view id : op.IDs) add(id, "required: " + std::string(id) + " identifier");
  if (op.Body) {
    add("body", "raw JSON request body");
    add("body-file",
        t.bodyFileHelp.empty() ? std::string(dispatch::kDefaultBodyFileHelp) : t.bodyFileHelp,
        Value::File);
    if (t.idempotencyMode == dispatch::IdempotencyBodyOps)
      add("idempotency-key", t.idempotencyHelp);
  }
  if (t.idempotencyMode == dispatch::IdempotencyWrites && isWrite(op.Method))
    add("idempotency-key", t.idempotencyHelp);
  auto req = [](bool r, std::string h) { return r ? "required: " + h : h; };
  for (const auto& q : op.Queries)
    add(q.Flag, req(q.Required,
                    q.Help.empty() ? std::string(q.Name) + " query filter" : std::string(q.Help)));
  for (const auto& h : op.Headers)
    add(h.Flag, req(h.Required, std::string(h.Name) + " request header"));
  for (const auto& b : op.BodyMerge)
    add(b.Flag, req(b.Required, "sets body." + std::string(b.JSONKey)));
  return v;
}

std::vector<Verb> verbsOf(std::span<const dispatch::Op> ops, const std::string& audience,
                          const TierSettings& t) {
  auto filtered = dispatch::FilterOps(ops, audience);
  std::vector<Verb> out;
  if (!filtered.ok()) return out;
  for (const auto& op : *filtered) out.push_back(verbOf(op, t));
  return out;
}

std::vector<Group> tierGroups(const frontend::Registry& reg) {
  const TierSettings pelmoT{tiers::pelmo::kDispatchSettings.IdempotencyMode,
                            std::string(tiers::pelmo::kDispatchSettings.IdempotencyHelp),
                            std::string(tiers::pelmo::kDispatchSettings.BodyFileHelp)};
  const TierSettings vellT{tiers::vellumark::kIdempotencyMode,
                           std::string(tiers::vellumark::kIdempotencyHelp),
                           std::string(tiers::vellumark::kBodyFileHelp)};
  const TierSettings empT{tiers::emporo::kIdempotencyMode,
                          std::string(tiers::emporo::kIdempotencyHelp),
                          std::string(tiers::emporo::kBodyFileHelp)};
  std::vector<std::pair<std::span<const tiers::GroupDef>, TierSettings>> tables = {
      {tiers::pelmo::pelmoFlatGroups(), pelmoT},
      {tiers::vellumark::vellumarkGroups(), vellT},
      {tiers::emporo::emporoGroups(), empT}};
  const std::string& audience = reg.AudienceFilter();
  std::vector<Group> out;
  for (const auto& g : reg.groups()) {
    Group grp{g->Name(), g->Aliases(), g->HelpShort(), {}, false};
    if (grp.name == tiers::pelmo::kIdentityGroupName) {
      grp.resources = true;
      std::vector<tiers::pelmo::ResourceDef> res(tiers::pelmo::identityResources().begin(),
                                                 tiers::pelmo::identityResources().end());
      std::sort(res.begin(), res.end(),
                [](const auto& a, const auto& b) { return a.Name < b.Name; });
      for (const auto& r : res) {
        auto verbs = verbsOf(r.Ops(), audience, pelmoT);
        if (!verbs.empty())
          grp.nodes.push_back({{grp.name, std::string(r.Name)}, "", std::move(verbs)});
      }
    } else {
      for (const auto& [defs, settings] : tables) {
        for (const auto& d : defs) {
          if (d.Name == grp.name)
            grp.nodes.push_back({{grp.name}, "", verbsOf(d.Ops(), audience, settings)});
        }
      }
    }
    out.push_back(std::move(grp));
  }
  return out;
}

// ---- completions ---------------------------------------------------------------------

// Every completion key ("" for the first word, "licensing", "identity group",
// "licensing requests-get") and its candidates; a key whose candidates are
// flags is a complete command.
struct Key {
  std::string key;
  std::vector<std::pair<std::string, std::string>> words;  // candidate, description
};

std::string oneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\t') c = ' ';
  return s;
}

std::string join(const std::vector<std::string>& v, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) out += (i ? sep : "") + v[i];
  return out;
}

void addFlags(Key& k, const std::vector<Flag>& flags) {
  for (const auto& f : flags) k.words.push_back({"--" + f.name, f.help});
  for (const auto& f : kGlobalFlags) {
    bool dup =
        std::any_of(flags.begin(), flags.end(), [&](const Flag& x) { return x.name == f.name; });
    if (!dup) k.words.push_back({"--" + f.name, f.help});
  }
}

struct Model {
  std::vector<Group> foundation;
  std::vector<Group> tiers;
  std::vector<Key> keys;
  std::map<std::string, std::string> aliases;  // alias -> name
  std::map<std::string, Value> valueFlags;     // flags whose value is completed specially
  std::set<std::string> switches;              // flags without a value
  std::vector<std::string> profiles;
};

Model buildModel(const frontend::Registry& reg) {
  Model m;
  m.foundation = foundationGroups();
  m.tiers = tierGroups(reg);
  for (const auto& p : frontend::BuiltinProfiles()) m.profiles.push_back(p.Name);
  Key root{"", {}};
  for (const auto* list : {&m.foundation, &m.tiers}) {
    for (const auto& g : *list) {
      root.words.push_back({g.name, oneLine(g.help)});
      for (const auto& a : g.aliases) {
        if (a.rfind("-", 0) == 0) continue;
        root.words.push_back({a, "alias of " + g.name});
        m.aliases[a] = g.name;
      }
      std::map<std::string, Key> byKey;
      std::vector<std::string> order;
      auto keyFor = [&](const std::string& k) -> Key& {
        if (!byKey.count(k)) {
          byKey[k] = Key{k, {}};
          order.push_back(k);
        }
        return byKey[k];
      };
      if (g.resources) {
        Key& top = keyFor(g.name);
        for (const auto& n : g.nodes) top.words.push_back({n.words[1], "resource"});
        top.words.push_back({"help", "list the resources"});
      }
      for (const auto& n : g.nodes) {
        std::string nk = join(n.words, " ");
        for (const auto& v : n.verbs) {
          for (const auto& f : v.flags) {
            if (f.value == Value::None)
              m.switches.insert("--" + f.name);
            else if (f.value != Value::Text)
              m.valueFlags["--" + f.name] = f.value;
          }
          if (v.name.empty()) {
            addFlags(keyFor(nk), v.flags);
            continue;
          }
          Key& parent = keyFor(nk);
          parent.words.push_back(
              {v.name, oneLine(v.method.empty() ? v.help : v.method + " " + v.path)});
          if (list == &m.tiers && n.verbs.size() && &v == &n.verbs.back())
            parent.words.push_back({"help", "list the subcommands"});
          addFlags(keyFor(nk + " " + v.name), v.flags);
        }
      }
      for (const auto& k : order) m.keys.push_back(std::move(byKey[k]));
    }
  }
  m.keys.insert(m.keys.begin(), root);
  // `profiles show` takes the profile's name as its argument.
  for (auto& k : m.keys) {
    if (k.key == "profiles show")
      for (const auto& p : m.profiles) k.words.insert(k.words.begin(), {p, "profile"});
  }
  for (const auto& f : kGlobalFlags) {
    if (f.value == Value::None)
      m.switches.insert("--" + f.name);
    else if (f.value != Value::Text)
      m.valueFlags["--" + f.name] = f.value;
  }
  m.switches.insert("--help");
  m.switches.insert("-h");
  return m;
}

// Single-quoted for POSIX shells and fish alike (no quote occurs in words).
std::string sq(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string fishq(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::vector<std::string> flagsOfKind(const Model& m, Value v) {
  std::vector<std::string> out;
  for (const auto& [f, k] : m.valueFlags)
    if (k == v) out.push_back(f);
  return out;
}

std::string credentialLister() {
  // Names from `auth status --json`: {"credentials": [{"name": ..., ...}, ...]}.
  return "command vorn-admin auth status --json 2>/dev/null | sed -n 's/^      \"name\": "
         "\"\\([^\"]*\\)\".*/\\1/p'";
}

// Shared body of the bash and zsh functions: sets `key` from the words before
// the cursor (flags and their values left out, aliases resolved) and `prev`.
std::string posixKeyScript(const Model& m, const std::string& wordsExpr, const std::string& first,
                           const std::string& last) {
  std::ostringstream s;
  s << "  local key= w i skip=0\n"
    << "  for ((i = " << first << "; i < " << last << "; i++)); do\n"
    << "    w=" << wordsExpr << "\n"
    << "    if ((skip)); then skip=0; continue; fi\n"
    << "    case $w in\n"
    << "      " << join(std::vector<std::string>(m.switches.begin(), m.switches.end()), "|")
    << "|--*=*) ;;\n"
    << "      -*) skip=1 ;;\n"
    << "      *)\n"
    << "        if [[ -z $key ]]; then\n"
    << "          case $w in\n";
  for (const auto& [a, n] : m.aliases) s << "            " << a << ") w=" << n << " ;;\n";
  s << "          esac\n"
    << "          key=$w\n"
    << "        else\n"
    << "          key=\"$key $w\"\n"
    << "        fi ;;\n"
    << "    esac\n"
    << "  done\n";
  return s.str();
}

std::string posixCandidates(const Model& m) {
  std::ostringstream s;
  s << "  case $key in\n";
  for (const auto& k : m.keys) {
    std::vector<std::string> w;
    for (const auto& [c, d] : k.words) w.push_back(c);
    s << "    " << sq(k.key) << ") cands=" << sq(join(w, " ")) << " ;;\n";
  }
  s << "    *) cands= ;;\n  esac\n";
  return s.str();
}

// The flags without a value, joined for a case pattern.
std::string switchPattern(const Model& m, const std::string& sep) {
  return join(std::vector<std::string>(m.switches.begin(), m.switches.end()), sep);
}

std::string bashScript(const Model& m) {
  std::ostringstream s;
  s << "# bash completion for vorn-admin (generated from the command tables)\n\n"
    << "_vorn_admin_credentials() {\n  " << credentialLister() << "\n}\n\n"
    << "_vorn_admin() {\n"
    << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} cands\n"
    << "  COMPREPLY=()\n"
    << "  case $prev in\n";
  if (auto f = flagsOfKind(m, Value::Credential); !f.empty())
    s << "    " << join(f, "|")
      << ") COMPREPLY=($(compgen -W \"$(_vorn_admin_credentials)\" -- \"$cur\")); return 0 ;;\n";
  if (auto f = flagsOfKind(m, Value::Profile); !f.empty())
    s << "    " << join(f, "|") << ") COMPREPLY=($(compgen -W " << sq(join(m.profiles, " "))
      << " -- \"$cur\")); return 0 ;;\n";
  if (auto f = flagsOfKind(m, Value::File); !f.empty())
    s << "    " << join(f, "|") << ") COMPREPLY=($(compgen -f -- \"$cur\")); return 0 ;;\n";
  s << "    " << switchPattern(m, "|") << "|--*=*) ;;\n"
    << "    -*) [[ $cur == -* ]] || return 0 ;;\n"
    << "  esac\n"
    << posixKeyScript(m, "${COMP_WORDS[i]}", "1", "COMP_CWORD") << posixCandidates(m)
    << "  COMPREPLY=($(compgen -W \"$cands\" -- \"$cur\"))\n"
    << "}\n\n"
    << "complete -F _vorn_admin vorn-admin\n";
  return s.str();
}

std::string zshScript(const Model& m) {
  std::ostringstream s;
  s << "#compdef vorn-admin\n# zsh completion for vorn-admin (generated from the command "
       "tables)\n\n"
    << "_vorn_admin_credentials() {\n  " << credentialLister() << "\n}\n\n"
    << "_vorn-admin() {\n"
    << "  local cur=${words[CURRENT]} prev=${words[CURRENT-1]} cands\n"
    << "  case $prev in\n";
  if (auto f = flagsOfKind(m, Value::Credential); !f.empty())
    s << "    " << join(f, "|")
      << ") local -a names; names=(${(f)\"$(_vorn_admin_credentials)\"}); "
         "compadd -a names; return ;;\n";
  if (auto f = flagsOfKind(m, Value::Profile); !f.empty())
    s << "    " << join(f, "|") << ") compadd -- " << join(m.profiles, " ") << "; return ;;\n";
  if (auto f = flagsOfKind(m, Value::File); !f.empty())
    s << "    " << join(f, "|") << ") _files; return ;;\n";
  s << "    " << switchPattern(m, "|") << "|--*=*) ;;\n"
    << "    -*) [[ $cur == -* ]] || return 1 ;;\n"
    << "  esac\n"
    << posixKeyScript(m, "${words[i]}", "2", "CURRENT") << posixCandidates(m)
    << "  compadd -- ${=cands}\n"
    << "}\n\n"
    << "if [[ $zsh_eval_context[-1] == loadautofunc ]]; then\n"
    << "  _vorn-admin \"$@\"\nelse\n  compdef _vorn-admin vorn-admin\nfi\n";
  return s.str();
}

std::string fishScript(const Model& m) {
  std::ostringstream s;
  s << "# fish completion for vorn-admin (generated from the command tables)\n\n"
    << "function __vorn_admin_key\n"
    << "    set -l words (commandline -opc)\n"
    << "    set -e words[1]\n"
    << "    set -l key\n    set -l skip 0\n"
    << "    for w in $words\n"
    << "        if test $skip = 1\n            set skip 0\n            continue\n        end\n"
    << "        switch $w\n"
    << "            case "
    << join(std::vector<std::string>(m.switches.begin(), m.switches.end()), " ") << " '--*=*'\n"
    << "            case '-*'\n                set skip 1\n"
    << "            case '*'\n"
    << "                if test (count $key) = 0\n"
    << "                    switch $w\n";
  for (const auto& [a, n] : m.aliases)
    s << "                        case " << fishq(a) << "\n                            set w " << n
      << "\n";
  s << "                    end\n"
    << "                end\n"
    << "                set -a key $w\n"
    << "        end\n"
    << "    end\n"
    << "    string join ' ' -- $key\n"
    << "end\n\n"
    << "function __vorn_admin_prev\n"
    << "    set -l words (commandline -opc)\n"
    << "    echo -- $words[-1]\n"
    << "end\n\n"
    << "function __vorn_admin_candidates\n"
    << "    switch (__vorn_admin_prev)\n";
  if (auto f = flagsOfKind(m, Value::Credential); !f.empty())
    s << "        case " << join(f, " ") << "\n            " << credentialLister()
      << "\n            return\n";
  if (auto f = flagsOfKind(m, Value::Profile); !f.empty())
    s << "        case " << join(f, " ") << "\n            printf '%s\\n' " << join(m.profiles, " ")
      << "\n            return\n";
  if (auto f = flagsOfKind(m, Value::File); !f.empty())
    s << "        case " << join(f, " ") << "\n            __fish_complete_path (commandline -ct)"
      << "\n            return\n";
  s << "        case " << switchPattern(m, " ") << " '--*=*'\n"
    << "        case '-*'\n"
    << "            string match -q -- '-*' (commandline -ct); or return\n"
    << "    end\n"
    << "    switch (__vorn_admin_key)\n";
  for (const auto& k : m.keys) {
    s << "        case " << fishq(k.key) << "\n            printf '%s\\n'";
    for (const auto& [c, d] : k.words) s << " " << fishq(c + "\t" + d);
    s << "\n";
  }
  s << "    end\n"
    << "end\n\n"
    << "complete -c vorn-admin -f -a '(__vorn_admin_candidates)'\n";
  return s.str();
}

// ---- manual page and reference ----------------------------------------------------------

struct Section {
  std::string title;
  std::vector<std::string> paragraphs;
  std::vector<std::pair<std::string, std::string>> items;  // term, description
};

std::vector<Section> handWritten() {
  return {
      {"CREDENTIALS",
       {"Every platform call is signed with a stored access key. Credentials live in "
        "credentials.json in the configuration directory (VORN_CLI_HOME, else "
        "XDG_CONFIG_HOME/vorn, else HOME/.config/vorn), a file readable by its owner only and "
        "replaced atomically on every change.",
        "A service-user credential is a static AKIA access key, or a temporary ASIA key with its "
        "session token, stored with configure or auth service-user configure. auth status lists "
        "the stored credentials without their secrets; auth modes lists the credential kinds. "
        "Select one for a command with --auth NAME; without it the credential named default is "
        "used.",
        "The process marks itself non-dumpable as it starts: a crash writes no core dump, and "
        "no other process of the same user can attach a debugger to it or read its memory, so "
        "the credentials it holds stay in the process."},
       {}},
      {"WORKFORCE SIGN-IN",
       {"auth workforce login signs a workforce user in through the OAuth device-authorization "
        "flow (RFC 8628) of the sign-in realm that the identity service names for the email: it "
        "prints a verification URL and a user code, waits for approval in a browser, and stores "
        "a temporary workforce-sts credential. The refresh token is kept in the operating "
        "system's secret store (the Secret Service on Linux), never in the credentials file.",
        "A workforce credential near expiry is renewed silently before a command runs; auth "
        "workforce renew renews it on demand. auth logout revokes the STS session and the OAuth "
        "session before deleting anything locally; --force deletes locally even when revocation "
        "fails. Interactive sign-in is refused in CI."},
       {}},
      {"WORKLOAD TOKENS",
       {"sts exchange-token exchanges an external OIDC token of a CI workload for a platform "
        "workload token (RFC 8693); sts assume-role exchanges a workload token for temporary "
        "credentials of a role. Both print their result and store nothing; pipe the --json "
        "output of assume-role into configure to use the credentials for commands."},
       {}},
      {"ENVIRONMENT",
       {},
       {{"VORN_CLI_HOME",
         "Directory of the credentials file, overriding XDG_CONFIG_HOME and HOME."},
        {"XDG_CONFIG_HOME, HOME", "Where the configuration directory is found otherwise."},
        {"VORN_EMPORO_SCOPE",
         "Service name the marketplace tier's signatures are scoped to "
         "(default emporo)."},
        {"VORN_VELLUMARK_SCOPE",
         "Service name the device-platform tier's signatures are scoped "
         "to (default fabrion)."},
        {"VORN_CA_BUNDLE",
         "A PEM file of trusted certificate authorities used instead of the "
         "system trust store, for example behind a TLS-inspecting corporate "
         "proxy."},
        {"HTTPS_PROXY, HTTP_PROXY, NO_PROXY",
         "Proxy for https and http requests and the hosts "
         "reached directly; the upper-case names are read "
         "before the lower-case ones. A proxy URL may carry "
         "user:password for basic authentication."},
        {"VORN_DEBUG",
         "When exactly 1, a wire trace of every request and answer (method, URL, "
         "status, time, headers, bodies cut to 2 KiB) is written to standard "
         "error. Nothing secret is shown: user information in URLs, the value of "
         "every header not known to carry none (only Accept, Accept-Encoding, "
         "Accept-Language, Age, Cache-Control, Connection, Content-Encoding, "
         "Content-Language, Content-Length, Content-Location, Content-Type, Date, ETag, "
         "Expires, Host, Idempotency-Key, If-Match, If-Modified-Since, If-None-Match, "
         "If-Unmodified-Since, Keep-Alive, Last-Modified, Location, Pragma, Retry-After, "
         "Server, Transfer-Encoding, User-Agent, Vary, X-Account-Id, X-Correlation-Id, "
         "X-Expected-Version, X-Request-Id, X-VORN-Content-SHA256, X-VORN-Date and "
         "X-VORN-Nonce are shown), and query, form and JSON fields whose name "
         "(ignoring case, - and _) contains token, secret, password, passwd, "
         "passphrase, refresh, assertion, privatekey, apikey, authorization, "
         "credential, session or cookie, or is code or device_code, are replaced by "
         "[redacted]; names ending in type or endpoint or holding expires stay "
         "visible. Bodies are otherwise shown as sent."},
        {"CI, GITHUB_ACTIONS",
         "When either is true (in any letter case), interactive workforce sign-in is refused: use "
         "service-"
         "user keys or workload tokens in CI."}}},
      {"EXIT STATUS",
       {},
       {{"0", "Success, including help that was asked for."},
        {"1",
         "A valid command whose work failed: a platform call, the credentials file, the "
         "secret store, a renewal, writing the output (a reader that closes the pipe early "
         "ends the command quietly), or a start-up conflict."},
        {"2", "A usage or validation error found before any remote call or store change."}}},
  };
}

// Text safe in a roff line: backslashes escaped, no control line start.
// Non-ASCII characters become groff's \[uXXXX] escapes.
std::string roff(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      int len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
      unsigned cp = len == 1 ? c : c & (0x7f >> len);
      for (int k = 1; k < len && i + 1 < s.size(); ++k) cp = (cp << 6) | (s[++i] & 0x3f);
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\[u%04X]", cp);
      out += buf;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

// A URL path with a break point after every slash, so long paths wrap.
std::string roffPath(const std::string& p) {
  std::string out;
  for (char c : roff(p)) {
    out += c;
    if (c == '/') out += "\\:";
  }
  return out;
}

std::string flagSynopsisRoff(const Flag& f) {
  return "\\fB\\-\\-" + roff(f.name) + "\\fR" + (f.value == Value::None ? "" : " \\fIvalue\\fR");
}

std::string manPage(const Model& m) {
  std::ostringstream s;
  s << ".\\\" Generated from the command tables; do not edit.\n"
    << ".TH VORN\\-ADMIN 1 \"\" \"vorn\\-admin " << roff(build::kVersion)
    << "\" \"User Commands\"\n.ad l\n.nh\n"
    << ".SH NAME\nvorn\\-admin \\- administer the platform from the command line\n"
    << ".SH SYNOPSIS\n.B vorn\\-admin\n[\\fIglobal flags\\fR] \\fIcommand\\fR [\\fIsubcommand\\fR] "
       "[\\fIflags\\fR]\n.br\n.B vorn\\-admin\n\\fIgroup\\fR \\fIverb\\fR [\\fIflags\\fR]\n"
    << ".SH DESCRIPTION\nvorn\\-admin calls the platform's REST operations, each a verb of a "
       "command group, signing every request with a stored access key, and prints the JSON "
       "answer re\\-indented.\nIt also stores and lists credentials, signs workforce users in, "
       "and mints workload tokens for CI.\n"
    << ".SH GLOBAL FLAGS\n";
  for (const auto& f : kGlobalFlags)
    s << ".TP\n" << flagSynopsisRoff(f) << "\n" << roff(f.help) << "\n";
  s << ".SH FOUNDATION COMMANDS\n";
  for (const auto& g : m.foundation) {
    s << ".SS " << roff(g.name) << "\n" << roff(g.help) << "\n";
    for (const auto& n : g.nodes) {
      for (const auto& v : n.verbs) {
        std::string path = join(n.words, " ") + (v.name.empty() ? "" : " " + v.name);
        s << ".TP\n.B " << roff(path) << "\n" << roff(v.help.empty() ? g.help : v.help) << "\n";
        for (const auto& f : v.flags)
          s << ".br\n" << flagSynopsisRoff(f) << "  " << roff(f.help) << "\n";
      }
    }
  }
  s << ".SH COMMAND GROUPS\n";
  for (const auto& g : m.tiers) {
    s << ".SS " << roff(g.name);
    if (!g.aliases.empty()) s << " (" << roff(join(g.aliases, ", ")) << ")";
    s << "\n" << roff(g.help) << "\n";
    for (const auto& n : g.nodes) {
      for (const auto& v : n.verbs) {
        std::vector<std::string> rest(n.words.begin() + 1, n.words.end());
        rest.push_back(v.name);
        s << ".TP\n.B " << roff(join(rest, " ")) << "\n"
          << roff(v.method) << " \\f(CW" << roffPath(v.path) << "\\fR\n.br\n"
          << roff(v.help) << "\n";
        for (const auto& f : v.flags)
          s << ".br\n" << flagSynopsisRoff(f) << "  " << roff(f.help) << "\n";
      }
    }
  }
  for (const auto& sec : handWritten()) {
    s << ".SH " << sec.title << "\n";
    for (size_t i = 0; i < sec.paragraphs.size(); ++i)
      s << (i ? ".PP\n" : "") << roff(sec.paragraphs[i]) << "\n";
    for (const auto& [t, d] : sec.items) s << ".TP\n.B " << roff(t) << "\n" << roff(d) << "\n";
  }
  s << ".SH SEE ALSO\nThe Markdown command reference installed with the program "
       "(reference.md).\n";
  return s.str();
}

std::string mdEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '|' || c == '*' || c == '_' || c == '<' || c == '>') out += '\\';
    out += c;
  }
  return out;
}

std::string title(std::string t) {
  for (size_t i = 1; i < t.size(); ++i)
    if (t[i - 1] != ' ') t[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
  return t;
}

std::string markdown(const Model& m) {
  std::ostringstream s;
  s << "# vorn-admin command reference\n\n"
    << "Generated from the command tables of vorn-admin " << build::kVersion
    << "; do not edit.\n\n## Global flags\n\n| Flag | Meaning |\n| --- | --- |\n";
  for (const auto& f : kGlobalFlags) s << "| `--" << f.name << "` | " << mdEscape(f.help) << " |\n";
  s << "\n## Foundation commands\n";
  for (const auto& g : m.foundation) {
    for (const auto& n : g.nodes) {
      for (const auto& v : n.verbs) {
        std::string path = join(n.words, " ") + (v.name.empty() ? "" : " " + v.name);
        s << "\n### `vorn-admin " << path << "`\n\n"
          << mdEscape(v.help.empty() ? g.help : v.help) << "\n";
        if (!v.flags.empty()) {
          s << "\n| Flag | Meaning |\n| --- | --- |\n";
          for (const auto& f : v.flags)
            s << "| `--" << f.name << "` | " << mdEscape(f.help) << " |\n";
        }
      }
    }
  }
  s << "\n## Command groups\n";
  for (const auto& g : m.tiers) {
    s << "\n### " << g.name;
    if (!g.aliases.empty()) s << " (alias " << join(g.aliases, ", ") << ")";
    s << "\n\n" << mdEscape(g.help) << "\n";
    for (const auto& n : g.nodes) {
      if (g.resources) s << "\n#### " << join(n.words, " ") << "\n";
      s << "\n| Verb | Method | Path | Help | Flags |\n| --- | --- | --- | --- | --- |\n";
      for (const auto& v : n.verbs) {
        std::vector<std::string> flags;
        for (const auto& f : v.flags) flags.push_back("`--" + f.name + "`");
        s << "| `" << v.name << "` | " << v.method << " | `" << v.path << "` | " << mdEscape(v.help)
          << " | " << join(flags, " ") << " |\n";
      }
    }
  }
  for (const auto& sec : handWritten()) {
    s << "\n## " << title(sec.title) << "\n\n";
    for (const auto& p : sec.paragraphs) s << mdEscape(p) << "\n\n";
    for (const auto& [t, d] : sec.items) s << "- **" << t << "**: " << mdEscape(d) << "\n";
  }
  return s.str();
}

bool writeFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
  f.close();
  if (!f) std::cerr << "gen_docs: cannot write " << path << "\n";
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: gen_docs OUTDIR\n";
    return 2;
  }
  frontend::Registry reg;
  reg.SetBinaryName("vorn-admin");
  reg.SetAudienceFilter(VORN_AUDIENCE_FILTER);
  tiers::registerAll(reg);
  if (!reg.Collisions().empty() || !reg.AudienceViolations().empty()) {
    std::cerr << "gen_docs: the command groups do not register cleanly\n";
    return 1;
  }
  Model m = buildModel(reg);
  std::string dir = argv[1];
  bool ok = writeFile(dir + "/vorn-admin.bash", bashScript(m)) &&
            writeFile(dir + "/_vorn-admin", zshScript(m)) &&
            writeFile(dir + "/vorn-admin.fish", fishScript(m)) &&
            writeFile(dir + "/vorn-admin.1", manPage(m)) &&
            writeFile(dir + "/reference.md", markdown(m));
  return ok ? 0 : 1;
}

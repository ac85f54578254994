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

#include "app/registry.h"
#include "build_config.h"
#include "config/profile.h"
#include "dispatch/dispatch.h"
#include "dispatch/row_flags.h"
#include "text/text.h"
#include "tiers/group.h"
#include "tiers/module.h"

namespace {

using namespace vorn;

using Value = frontend::FlagValue;

constexpr std::string_view kPaginate = "paginate";

struct Flag {
  std::string name;  // without dashes
  std::string help;
  Value value = Value::Text;
  std::vector<std::string> choices = {};  // the values of a Value::Choice flag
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

Flag flagOf(const frontend::FlagSpec& f) {
  Flag out{std::string(f.name), std::string(f.help), f.value};
  // The values of a choice, separated by blanks.
  for (size_t at = 0; at < f.choice.size();) {
    size_t blank = std::min(f.choice.find(' ', at), f.choice.size());
    if (blank > at) out.choices.emplace_back(f.choice.substr(at, blank - at));
    at = blank + 1;
  }
  return out;
}

std::vector<Flag> flagsOf(std::span<const frontend::FlagSpec> flags) {
  std::vector<Flag> out;
  for (const auto& f : flags) out.push_back(flagOf(f));
  return out;
}

// The flags every command is offered; --paginate is a flag of the rows that
// page (see verbOf).
std::vector<Flag> globalFlagList() {
  std::vector<Flag> out;
  for (const auto& g : frontend::globalFlags()) {
    if (g.flag.name != kPaginate) out.push_back(flagOf(g.flag));
  }
  return out;
}

const std::vector<Flag> kGlobalFlags = globalFlagList();

std::vector<Group> foundationGroups(const frontend::Registry& reg) {
  std::vector<Group> out;
  for (const auto* c : reg.foundation()) {
    Group g{std::string(c->name), {c->aliases.begin(), c->aliases.end()}, std::string(c->help), {}};
    for (const auto& n : c->nodes) {
      Node node{{n.words.begin(), n.words.end()}, "", {}};
      for (const auto& v : n.verbs)
        node.verbs.push_back({std::string(v.name), "", "", std::string(v.help), flagsOf(v.flags)});
      g.nodes.push_back(std::move(node));
    }
    out.push_back(std::move(g));
  }
  return out;
}

// A row as the dispatcher offers it: its flags by the one rule.
Verb verbOf(const dispatch::Op& op, const dispatch::TierSettings& t) {
  Verb v{
      std::string(op.Verb), std::string(op.Method), std::string(op.Path), dispatch::helpOf(op), {}};
  for (const auto& f : dispatch::rowFlags(op, t)) {
    if (f.Shadowed) continue;
    Value value = f.Kind == dispatch::RowFlagKind::BodyFile ? Value::File : Value::Text;
    v.flags.push_back({std::string(f.Name), f.Help, value});
  }
  if (dispatch::pagesByCursor(op, t)) {
    for (const auto& g : frontend::globalFlags()) {
      if (g.flag.name == kPaginate) v.flags.push_back(flagOf(g.flag));
    }
  }
  return v;
}

std::vector<Verb> verbsOf(std::span<const dispatch::Op> ops, const std::string& audience,
                          const dispatch::TierSettings& t) {
  auto filtered = tiers::rowsUnder(ops, audience);
  std::vector<Verb> out;
  if (!filtered.ok()) return out;
  for (const auto& op : *filtered) out.push_back(verbOf(op, t));
  return out;
}

// The groups of every tier module, in registration order, with the rows the
// audience filter keeps.
std::vector<Group> tierGroups(const std::string& audience) {
  std::vector<Group> out;
  for (const tiers::TierModule* m : tiers::modules()) {
    for (const tiers::GroupDef& g : m->Groups) {
      if (!tiers::registeredUnder(g, audience)) continue;
      Group grp{std::string(g.Name),
                {g.Aliases.begin(), g.Aliases.end()},
                std::string(g.Short),
                {},
                !g.Resources.empty()};
      std::vector<const tiers::ResourceDef*> res;
      for (const auto& r : g.Resources) res.push_back(&r);
      std::sort(res.begin(), res.end(),
                [](const auto* a, const auto* b) { return a->Name < b->Name; });
      for (const auto* r : res) {
        auto verbs = verbsOf(r->Ops, audience, m->Settings);
        if (!verbs.empty())
          grp.nodes.push_back({{grp.name, std::string(r->Name)}, "", std::move(verbs)});
      }
      if (!grp.resources)
        grp.nodes.push_back({{grp.name}, "", verbsOf(g.Ops, audience, m->Settings)});
      out.push_back(std::move(grp));
    }
  }
  return out;
}

// ---- completions ---------------------------------------------------------------------

// Every completion key ("" for the first word, "licensing", "identity group",
// "licensing requests-get") and its candidates: the words that may follow
// (subcommands, resources, profile names) and the flags of a complete command.
struct Key {
  std::string key;
  std::vector<std::pair<std::string, std::string>> subs;   // word, description
  std::vector<std::pair<std::string, std::string>> flags;  // "--flag", description
  bool command = false;  // a complete command: the global flags follow its own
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
  for (const auto& f : flags) k.flags.push_back({"--" + f.name, oneLine(f.help)});
  k.command = true;
}

// How the value of a flag is completed; flags with free text are not listed.
struct FlagValue {
  Value kind;
  std::vector<std::string> choices;  // Value::Choice
};

struct Model {
  std::vector<Group> foundation;
  std::vector<Group> tiers;
  std::vector<Key> keys;
  std::map<std::string, std::string> aliases;  // alias -> name
  std::map<std::string, FlagValue> valueFlags;
  std::set<std::string> switches;  // flags without a value
  std::vector<std::string> profiles;
};

void noteFlag(Model& m, const Flag& f) {
  if (f.value == Value::None)
    m.switches.insert("--" + f.name);
  else if (f.value != Value::Text)
    m.valueFlags.emplace("--" + f.name, FlagValue{f.value, f.choices});
}

Model buildModel(const frontend::Registry& reg) {
  Model m;
  m.foundation = foundationGroups(reg);
  m.tiers = tierGroups(reg.AudienceFilter());
  for (const auto& p : frontend::BuiltinProfiles()) m.profiles.push_back(p.Name);
  Key root{"", {}, {}, true};
  for (const auto* list : {&m.foundation, &m.tiers}) {
    for (const auto& g : *list) {
      root.subs.push_back({g.name, oneLine(g.help)});
      for (const auto& a : g.aliases) {
        if (a.rfind("-", 0) == 0) continue;
        root.subs.push_back({a, "alias of " + g.name});
        m.aliases[a] = g.name;
      }
      std::map<std::string, Key> byKey;
      std::vector<std::string> order;
      auto keyFor = [&](const std::string& k) -> Key& {
        if (!byKey.count(k)) {
          byKey[k] = Key{k, {}, {}, false};
          order.push_back(k);
        }
        return byKey[k];
      };
      if (g.resources) {
        Key& top = keyFor(g.name);
        for (const auto& n : g.nodes)
          top.subs.push_back(
              {n.words[1], "identity resource, " + std::to_string(n.verbs.size()) +
                               (n.verbs.size() == 1 ? " operation" : " operations")});
        top.subs.push_back({"help", "list the resources"});
      }
      for (const auto& n : g.nodes) {
        std::string nk = join(n.words, " ");
        for (const auto& v : n.verbs) {
          for (const auto& f : v.flags) noteFlag(m, f);
          if (v.name.empty()) {
            addFlags(keyFor(nk), v.flags);
            continue;
          }
          Key& parent = keyFor(nk);
          std::string help = v.help.empty() ? v.method + " " + v.path : v.help;
          parent.subs.push_back({v.name, oneLine(help)});
          if (list == &m.tiers && &v == &n.verbs.back())
            parent.subs.push_back({"help", "list the subcommands"});
          // A foundation word without flags only leads to further words.
          if (list == &m.tiers || !v.flags.empty()) addFlags(keyFor(nk + " " + v.name), v.flags);
        }
      }
      for (const auto& k : order) m.keys.push_back(std::move(byKey[k]));
    }
  }
  m.keys.insert(m.keys.begin(), root);
  // `profiles show` takes the profile's name as its argument.
  for (auto& k : m.keys) {
    if (k.key != "profiles show") continue;
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& p : m.profiles) names.push_back({p, "environment profile"});
    k.subs.insert(k.subs.begin(), names.begin(), names.end());
  }
  for (const auto& f : kGlobalFlags) noteFlag(m, f);
  m.switches.insert("--help");
  m.switches.insert("-h");
  return m;
}

// Single-quoted for POSIX shells.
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

// A "word:description" entry of zsh's _describe (a colon in the word escaped).
std::string zshEntry(const std::string& word, const std::string& desc) {
  std::string w;
  for (char c : word) {
    if (c == ':') w += '\\';
    w += c;
  }
  return sq(w + ":" + desc);
}

std::vector<std::string> flagsOfKind(const Model& m, Value v) {
  std::vector<std::string> out;
  for (const auto& [f, fv] : m.valueFlags)
    if (fv.kind == v) out.push_back(f);
  return out;
}

std::string credentialLister() {
  // Names from `auth status --json`: {"credentials": [{"name": ..., ...}, ...]}.
  return "command vorn-admin auth status --json 2>/dev/null | sed -n 's/^      \"name\": "
         "\"\\([^\"]*\\)\".*/\\1/p'";
}

std::vector<std::string> wordsOf(const std::vector<std::pair<std::string, std::string>>& v) {
  std::vector<std::string> out;
  for (const auto& [w, d] : v) out.push_back(w);
  return out;
}

std::vector<std::string> globalFlagWords() {
  std::vector<std::string> out;
  for (const auto& f : kGlobalFlags) out.push_back("--" + f.name);
  return out;
}

// The flags without a value, joined for a case pattern.
std::string switchPattern(const Model& m, const std::string& sep) {
  return join(std::vector<std::string>(m.switches.begin(), m.switches.end()), sep);
}

// Shared loop of the bash and zsh functions over the words before the one
// completed (from `first` to `end` - 1): sets `key` (the command words, flags
// and their values left out, aliases resolved), `given` (the flags already
// written, as --name) and `skip` (1 when the last word is a flag that awaits
// its value). A lone "=" is bash's word for the "=" of --flag=value.
std::string posixKeyScript(const Model& m, const std::string& wordsExpr, const std::string& first) {
  std::ostringstream s;
  s << "  local key= w i skip=0\n"
    << "  local -a given=()\n"
    << "  for ((i = " << first << "; i < end; i++)); do\n"
    << "    w=" << wordsExpr << "\n"
    << "    if ((skip)); then\n"
    << "      skip=0\n"
    << "      [[ $w == = ]] && skip=1\n"
    << "      continue\n"
    << "    fi\n"
    << "    case $w in\n"
    << "      =) skip=1 ;;\n"
    << "      --*=*) given+=(\"${w%%=*}\") ;;\n"
    << "      " << switchPattern(m, "|") << ") given+=(\"$w\") ;;\n"
    << "      -*)\n"
    << "        w=${w#-}\n"
    << "        given+=(\"--${w#-}\")\n"
    << "        skip=1 ;;\n"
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

std::string bashScript(const Model& m) {
  std::ostringstream s;
  s << "# bash completion for vorn-admin (generated from the command tables)\n\n"
    << "_vorn_admin_credentials() {\n  " << credentialLister() << "\n}\n\n"
    << "_vorn_admin() {\n"
    << "  local cur=${COMP_WORDS[COMP_CWORD]} end=$COMP_CWORD flag= prefix= eq=0\n"
    << "  COMPREPLY=()\n"
    << "  # --flag=VALUE is three words (--flag, =, VALUE) when \"=\" is a word break,\n"
    << "  # as it is by default, and one word otherwise.\n"
    << "  if [[ $cur == = ]] && ((COMP_CWORD > 1)); then\n"
    << "    flag=${COMP_WORDS[COMP_CWORD-1]} cur= end=$((COMP_CWORD - 1)) eq=1\n"
    << "  elif ((COMP_CWORD > 2)) && [[ ${COMP_WORDS[COMP_CWORD-1]} == = ]]; then\n"
    << "    flag=${COMP_WORDS[COMP_CWORD-2]} end=$((COMP_CWORD - 2)) eq=1\n"
    << "  elif [[ $cur == --?*=* ]]; then\n"
    << "    flag=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=} eq=1\n"
    << "  fi\n"
    << posixKeyScript(m, "${COMP_WORDS[i]}", "1")
    << "  ((eq || !skip)) || flag=${COMP_WORDS[end-1]}\n"
    << "  if [[ -n $flag ]]; then\n"
    << "    local values= v\n"
    << "    case $flag in\n";
  if (auto f = flagsOfKind(m, Value::Credential); !f.empty())
    s << "      " << join(f, "|") << ") values=$(_vorn_admin_credentials) ;;\n";
  if (auto f = flagsOfKind(m, Value::Profile); !f.empty())
    s << "      " << join(f, "|") << ") values=" << sq(join(m.profiles, " ")) << " ;;\n";
  for (const auto& [f, fv] : m.valueFlags)
    if (fv.kind == Value::Choice)
      s << "      " << f << ") values=" << sq(join(fv.choices, " ")) << " ;;\n";
  if (auto f = flagsOfKind(m, Value::File); !f.empty())
    s << "      " << join(f, "|") << ")\n"
      << "        # Readline's own file name completion, unless \"=\" is no word break.\n"
      << "        if [[ -z $prefix ]]; then\n"
      << "          compopt -o default 2>/dev/null\n"
      << "        else\n"
      << "          local IFS=$'\\n'\n"
      << "          COMPREPLY=($(compgen -f -P \"$prefix\" -- \"$cur\"))\n"
      << "        fi\n"
      << "        return 0 ;;\n";
  s << "      *)\n"
    << "        # A free value: nothing to offer, unless a flag is started instead.\n"
    << "        if ((eq)) || [[ $cur != -* ]]; then return 0; fi\n"
    << "        flag= ;;\n"
    << "    esac\n"
    << "    if [[ -n $flag ]]; then\n"
    << "      for v in $values; do [[ $v == \"$cur\"* ]] && COMPREPLY+=(\"$prefix$v\"); done\n"
    << "      return 0\n"
    << "    fi\n"
    << "  fi\n"
    << "  local cands= command=0\n"
    << "  case $key in\n";
  for (const auto& k : m.keys) {
    std::vector<std::string> w = wordsOf(k.subs);
    for (const auto& f : wordsOf(k.flags)) w.push_back(f);
    s << "    " << sq(k.key) << ") cands=" << sq(join(w, " ")) << (k.command ? " command=1" : "")
      << " ;;\n";
  }
  s << "  esac\n"
    << "  if ((command)); then\n"
    << "    for w in " << join(globalFlagWords(), " ") << "; do\n"
    << "      [[ \" $cands \" == *\" $w \"* ]] || cands+=\" $w\"\n"
    << "    done\n"
    << "  fi\n"
    << "  for w in $cands; do\n"
    << "    [[ $w == \"$cur\"* ]] || continue\n"
    << "    [[ $w == -* && \" ${given[*]} \" == *\" $w \"* ]] && continue\n"
    << "    COMPREPLY+=(\"$w\")\n"
    << "  done\n"
    << "  return 0\n"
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
    << "  local cur=${words[CURRENT]} end=$CURRENT flag=\n"
    << "  local -a subs flags\n"
    << "  if [[ $cur == --?*=* ]]; then\n"
    << "    flag=${cur%%=*}\n"
    << "    compset -P '*='\n"
    << "  fi\n"
    << posixKeyScript(m, "${words[i]}", "2")
    << "  [[ -n $flag ]] || ((!skip)) || flag=${words[CURRENT-1]}\n"
    << "  if [[ -n $flag ]]; then\n"
    << "    case $flag in\n";
  if (auto f = flagsOfKind(m, Value::Credential); !f.empty())
    s << "      " << join(f, "|")
      << ") local -a names; names=(${(f)\"$(_vorn_admin_credentials)\"}); "
         "compadd -a names; return ;;\n";
  if (auto f = flagsOfKind(m, Value::Profile); !f.empty())
    s << "      " << join(f, "|") << ") compadd -- " << join(m.profiles, " ") << "; return ;;\n";
  for (const auto& [f, fv] : m.valueFlags)
    if (fv.kind == Value::Choice)
      s << "      " << f << ") compadd -- " << join(fv.choices, " ") << "; return ;;\n";
  if (auto f = flagsOfKind(m, Value::File); !f.empty())
    s << "      " << join(f, "|") << ") _files; return ;;\n";
  s << "      *) [[ $cur == -* && $cur != --?*=* ]] || return 1 ;;\n"
    << "    esac\n"
    << "  fi\n"
    << "  local command=0\n"
    << "  case $key in\n";
  for (const auto& k : m.keys) {
    s << "    " << sq(k.key) << ")";
    if (!k.subs.empty()) {
      s << " subs=(";
      for (const auto& [w, d] : k.subs) s << " " << zshEntry(w, d);
      s << " )";
    }
    if (!k.flags.empty()) {
      s << " flags=(";
      for (const auto& [w, d] : k.flags) s << " " << zshEntry(w, d);
      s << " )";
    }
    s << (k.command ? " command=1" : "") << " ;;\n";
  }
  s << "  esac\n"
    << "  if ((command)); then\n"
    << "    for w in";
  for (const auto& f : kGlobalFlags) s << " " << zshEntry("--" + f.name, oneLine(f.help));
  s << "; do\n"
    << "      ((${flags[(I)${(b)w%%:*}:*]})) || flags+=(\"$w\")\n"
    << "    done\n"
    << "  fi\n"
    << "  for w in $given; do flags=(${flags:#${(b)w}:*}); done\n"
    << "  local ret=1\n"
    << "  ((${#subs})) && _describe -t commands 'command' subs && ret=0\n"
    << "  if [[ $cur == -* ]] || ((!${#subs})); then\n"
    << "    ((${#flags})) && _describe -t options 'flag' flags && ret=0\n"
    << "  fi\n"
    << "  return ret\n"
    << "}\n\n"
    << "if [[ $zsh_eval_context[-1] == loadautofunc ]]; then\n"
    << "  _vorn-admin \"$@\"\nelse\n  compdef _vorn-admin vorn-admin\nfi\n";
  return s.str();
}

// Each value behind the flag's "--flag=" ($prefix, empty unless the value is
// joined to its flag).
std::string fishValues(const std::vector<std::string>& values) {
  std::string out;
  for (const auto& v : values) out += " $prefix" + fishq(v);
  return out;
}

std::string fishScript(const Model& m) {
  std::ostringstream s;
  s << "# fish completion for vorn-admin (generated from the command tables)\n\n"
    << "function __vorn_admin_candidates\n"
    << "    set -l words (commandline -opc)\n"
    << "    set -e words[1]\n"
    << "    set -l tok (commandline -ct)\n"
    << "    # The command words (flags and their values left out, aliases resolved),\n"
    << "    # the flags already written, and whether the last word awaits a value.\n"
    << "    set -l key\n    set -l given\n    set -l skip 0\n"
    << "    for w in $words\n"
    << "        if test $skip = 1\n            set skip 0\n            continue\n        end\n"
    << "        switch $w\n"
    << "            case '--*=*'\n"
    << "                set -a given (string split -m1 = -- $w)[1]\n"
    << "            case " << switchPattern(m, " ") << "\n"
    << "                set -a given $w\n"
    << "            case '-*'\n"
    << "                set -a given --(string trim -l -c - -- $w)\n"
    << "                set skip 1\n"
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
    << "    set -l flag ''\n    set -l prefix ''\n"
    << "    if string match -q -- '--?*=*' $tok\n"
    << "        set flag (string split -m1 = -- $tok)[1]\n"
    << "        set prefix $flag=\n"
    << "    else if test $skip = 1\n"
    << "        set flag $words[-1]\n"
    << "    end\n"
    << "    set -l value (string sub -s (math (string length -- \"$prefix\") + 1) -- $tok)\n"
    << "    if test -n \"$flag\"\n"
    << "        switch $flag\n";
  if (auto f = flagsOfKind(m, Value::Credential); !f.empty())
    s << "            case " << join(f, " ") << "\n                printf '%s\\n' $prefix("
      << credentialLister() << ")\n                return\n";
  if (auto f = flagsOfKind(m, Value::Profile); !f.empty())
    s << "            case " << join(f, " ") << "\n                printf '%s\\n'"
      << fishValues(m.profiles) << "\n                return\n";
  for (const auto& [f, fv] : m.valueFlags)
    if (fv.kind == Value::Choice)
      s << "            case " << f << "\n                printf '%s\\n'" << fishValues(fv.choices)
        << "\n                return\n";
  if (auto f = flagsOfKind(m, Value::File); !f.empty())
    s << "            case " << join(f, " ")
      << "\n                printf '%s\\n' $prefix(__fish_complete_path $value)"
      << "\n                return\n";
  s << "            case '*'\n"
    << "                test -z \"$prefix\"; and string match -q -- '-*' $tok; or return\n"
    << "        end\n"
    << "    end\n"
    << "    set -l cands\n    set -l command 0\n"
    << "    switch \"$key\"\n";
  for (const auto& k : m.keys) {
    s << "        case " << fishq(k.key) << "\n            set cands";
    for (const auto& [c, d] : k.subs) s << " " << fishq(c + "\t" + d);
    for (const auto& [c, d] : k.flags) s << " " << fishq(c + "\t" + d);
    s << "\n";
    if (k.command) s << "            set command 1\n";
  }
  s << "    end\n"
    << "    if test $command = 1\n"
    << "        for g in";
  for (const auto& f : kGlobalFlags) s << " " << fishq("--" + f.name + "\t" + oneLine(f.help));
  s << "\n"
    << "            string match -q -- (string split -f1 \\t -- $g)\\t'*' $cands; or set -a cands "
       "$g\n"
    << "        end\n"
    << "    end\n"
    << "    for g in $given\n"
    << "        set cands (string match -v -- $g\\t'*' $cands)\n"
    << "    end\n"
    << "    printf '%s\\n' $cands\n"
    << "end\n\n"
    << "complete -c vorn-admin -f -a '(__vorn_admin_candidates)'\n";
  return s.str();
}

// ---- manual page and reference ----------------------------------------------------------

struct Section {
  std::string title;
  std::vector<std::string> paragraphs;
  std::vector<std::pair<std::string, std::string>> items;  // term, description
  std::vector<std::string> example;                        // shell lines, after the paragraphs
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
        "Give secrets on standard input, not on the command line, where every local user sees "
        "them in the process list and the shell keeps them in its history: "
        "--secret-access-key-stdin and --session-token-stdin read one line each (its final "
        "newline, or carriage return and newline, removed; nothing else), the secret access key "
        "first when both are given. A flag together with its -stdin form is a usage error. "
        "Stored values must be valid UTF-8, which the JSON file can keep exactly; other values "
        "are refused with status 2, naming the flag. The identifiers (name, account id, access "
        "key id, permission set id, session context id) and the session token must also hold no "
        "control character, since they are sent as header values; the secret access key may "
        "hold any.",
        "The credentials file is used only when it can be trusted, by the rule ssh applies to "
        "its own files: the file and its directory belong to the user running the command or to "
        "root, and neither is writable by group or others. Otherwise every command that reads "
        "it refuses it, before anything is sent or the secret store is read, naming the path and "
        "the chmod or chown that fixes it. A symbolic link in place of the file is followed: the "
        "file it leads to must pass the file checks, the directory holding the link the "
        "directory checks, and a save replaces the file it leads to, in that file's directory, "
        "so the link stays a link. On the way to the directory, and from a link in place of the "
        "file, a symbolic link is followed only when it belongs to the user or to root; a link "
        "of another user is refused, naming it and the chown -h that fixes it. A missing "
        "directory or file is no error; the first configure creates both private, and root "
        "refuses another user's directory instead of writing secrets into it. The file must be a "
        "regular file of at most 64 MiB (about 140,000 "
        "credentials): a FIFO, a device or a larger file is refused at once.",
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
        "Before anything is sent, login checks that the secret store answers, so that nobody "
        "approves a sign-in whose refresh token could not be kept. Where no Secret Service runs "
        "(a server reached over SSH, a container), VORN_SECRET_STORE=file keeps renewal secrets "
        "in renewal-secrets.json beside the credentials file instead: plain text at rest, "
        "protected only by its mode (readable by its owner only, in the owner's private "
        "directory), replaced atomically. It is never chosen without being asked for. Before a "
        "renewal redeems the refresh token, it makes room in that file's directory for the new "
        "one, so that a full disk stops the renewal while the old token is still good; should "
        "keeping the new token still fail, the message says that the sign-in has ended.",
        "On a terminal (standard error a terminal) the login also draws the verification URL as "
        "a QR code in half-block characters under the prompt, so that a phone can open it, and "
        "counts the device code's remaining time down on one status line that is rewritten every "
        "second and erased when the wait ends. The code is drawn black on white with colour "
        "sequences; with NO_COLOR set, or on a dumb terminal (TERM unset, empty or dumb), it is "
        "drawn in plain characters, and a dumb terminal gets no status line and no escape "
        "sequence at all. The code is left out when the terminal is narrower than the code or "
        "when libqrencode (libqrencode.so.4) cannot be loaded; it is loaded only to draw the "
        "code. Redirected or piped, the output is the prompt alone. The verification URL must "
        "be an absolute http or https URL of printable ASCII characters and the user code "
        "printable and at most 64 bytes long; otherwise the login fails before anything is "
        "drawn.",
        "A workforce credential near expiry is renewed silently before a command runs; auth "
        "workforce renew renews it on demand. An issuer that does not rotate refresh tokens "
        "keeps the stored one valid. auth logout revokes the STS session and the OAuth "
        "session before deleting anything locally: the refresh token is revoked at the issuer's "
        "revocation endpoint (RFC 7009) when its discovery document publishes one, and the "
        "end-session endpoint is called as well; --force deletes locally even when revocation "
        "fails. auth logout refuses a flag it does not read (other than the global flags) "
        "before anything is deleted, so that a mistyped --name cannot delete the credential "
        "named default. Interactive sign-in is refused in CI.",
        "Renewal and logout of one credential are serialised across processes by a lock "
        "directory next to the credentials file (.workforce-renew-HASH.lock), in which the "
        "holder records its process id, start time, boot id and pid namespace. Another process "
        "waits while it is held and takes it over: at once when the holder was a process of the "
        "same machine and boot that no longer runs (killed or crashed); after 120 seconds "
        "whoever holds it, the only rule for a holder that cannot be checked (on another machine "
        "sharing the home directory, or without a readable record); and at once when the lock is "
        "dated more than 60 seconds in the future and its holder is not known to be running. A "
        "holder interrupted with SIGINT or SIGTERM removes its lock before it ends."},
       {}},
      {"TEXT FROM THE NETWORK",
       {"Text that a server or an issuer sends (an error body, an OAuth error description, a "
        "realm message) is written to standard error with every control character other than "
        "newline, tab and the carriage return of a CRLF line end (C0 controls, DEL, C1 controls "
        "U+0080 to U+009F and stray bytes 0x80 to 0x9F) shown as an escape such as \\x1b or "
        "\\u009b, so that it cannot write to the "
        "terminal. A tier answer that is not JSON, and the text output of the sts commands, "
        "are printed as received when standard output is a file or a pipe, and with the same "
        "escapes when it is a terminal."},
       {}},
      {"WORKLOAD TOKENS",
       {"sts exchange-token exchanges an external OIDC token of a CI workload for a platform "
        "workload token (RFC 8693); sts assume-role exchanges a workload token for temporary "
        "credentials of a role. Both print their result and store nothing; pipe the --json "
        "output of assume-role into configure to use the credentials for commands.",
        "--subject-token-file and --token-file may name a pipe or a process substitution; "
        "at most 1 MiB is read from them. The workload token of assume-role travels in the "
        "Authorization header and may be at most 65,526 bytes long; a longer one is refused. "
        "--body-file of a tier command (a file, a pipe, or - "
        "for standard input) reads at most 64 MiB; a larger input is an error."},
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
         "proxy. It must be a regular file of at most 16 MiB; a FIFO, a device or a larger "
         "file is refused."},
        {"HTTPS_PROXY, HTTP_PROXY, NO_PROXY",
         "Proxy for https and http requests and the hosts "
         "reached directly; the upper-case names are read "
         "before the lower-case ones. A proxy URL may carry "
         "user:password for basic authentication."},
        {"VORN_SECRET_STORE",
         "Where workforce renewal secrets (refresh tokens) are kept. Unset or empty: the "
         "operating system's secret store (the Secret Service over D-Bus). file: "
         "renewal-secrets.json beside the credentials file, as plain text readable by its owner "
         "only. Any other value is refused."},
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
         "credential, session, cookie or verifier, or is code or device_code, are replaced by "
         "[redacted]; names ending in type or endpoint or holding expires stay "
         "visible. Bodies are otherwise shown as sent."},
        {"VORN_QRENCODE_LIBRARY",
         "File name or path of the libqrencode library that draws the device login's QR code "
         "(default libqrencode.so.4); a name that cannot be loaded, such as none, turns the code "
         "off."},
        {"NO_COLOR",
         "When set and not empty, the device login's QR code is drawn without colours."},
        {"TERM",
         "Unset, empty or dumb: the device login writes no escape sequence (no status line, no "
         "colours)."},
        {"CI, GITHUB_ACTIONS",
         "When either is true (in any letter case), interactive workforce sign-in is refused: use "
         "service-"
         "user keys or workload tokens in CI."},
        {"VORN_AUTH",
         "The stored credential of tier commands when --auth is not given (before or after the "
         "command) or is empty; the flag always wins. Credential commands keep their own --name."},
        {"VORN_PROFILE",
         "The environment profile when --profile is not given or is empty, for tier commands "
         "and for configure, auth service-user configure, auth workforce login and the sts "
         "commands; like the flag it wins over a credential's stored profile, and the flag "
         "always wins over it. A refused value is reported after \"VORN_PROFILE: \"."},
        {"VORN_ACCESS_KEY_ID, VORN_SECRET_ACCESS_KEY",
         "Both set: tier commands sign with this key and never read or write the credentials "
         "file (see CREDENTIALS FROM THE ENVIRONMENT)."},
        {"VORN_SESSION_TOKEN, VORN_EXPIRATION, VORN_ACCOUNT_ID",
         "The session token, its expiry (RFC 3339) and the account id of that key; optional."},
        {"VORN_MAX_ATTEMPTS",
         "Attempts of a tier call, 1 to 10 (default 1); see RETRIES, TIMEOUT AND DRY RUN."},
        {"VORN_TIMEOUT", "Seconds allowed for a tier call, all attempts included (default 30)."},
        {"VORN_DRY_RUN",
         "When 1, a tier command prints the request it would send and sends nothing."}}},
      {"CREDENTIALS FROM THE ENVIRONMENT",
       {"When VORN_ACCESS_KEY_ID and VORN_SECRET_ACCESS_KEY are both set, tier commands sign "
        "with that key, with VORN_SESSION_TOKEN, VORN_EXPIRATION and VORN_ACCOUNT_ID when set, "
        "and the credentials file is neither read nor written. The values are held to the rules "
        "of configure and refused with its messages after \"credential from the environment: \" "
        "(status 2); the account id may be left out, since only identity commands send it. "
        "Setting only one of the two keys, or one of the optional three without them, is refused "
        "rather than falling back to a stored credential. A stored credential named with --auth "
        "or VORN_AUTH is used instead. An expired session is refused before anything is sent, "
        "and a failed command whose session has no VORN_EXPIRATION ends with a note, as for a "
        "stored credential. The values are never printed or traced.",
        "In a CI job, mint a session with sts assume-role and export the keys of its JSON output "
        "(access_key_id, secret_access_key, session_token, expiration, account_id) under those "
        "names; with set -e a failed assume-role stops the job:"},
       {},
       {"creds=$(vorn-admin sts assume-role --token-file \"$WORKLOAD_TOKEN_FILE\" "
        "--role-vrn \"$ROLE_VRN\" --role-session-name ci --json)",
        "eval \"$(printf '%s' \"$creds\" | jq -r '@sh \"export "
        "VORN_ACCESS_KEY_ID=\\(.access_key_id) VORN_SECRET_ACCESS_KEY=\\(.secret_access_key) "
        "VORN_SESSION_TOKEN=\\(.session_token) VORN_EXPIRATION=\\(.expiration) "
        "VORN_ACCOUNT_ID=\\(.account_id)\"')\""}},
      {"RETRIES, TIMEOUT AND DRY RUN",
       {"VORN_MAX_ATTEMPTS=N tries a tier call up to N times. Only requests that may safely "
        "arrive twice are repeated: GET and HEAD, and requests that carry an Idempotency-Key "
        "(the same key on every attempt; the commands that offer --idempotency-key generate one "
        "when it is not given). They are repeated when no answer arrived (the connection failed "
        "or closed before answering) or the answer was 429, 502, 503 or 504, after a wait: what "
        "Retry-After asks for (seconds, or an HTTP date in any of its three forms) when the "
        "answer carries one, ending the "
        "retries when it asks for more than 60 seconds; otherwise a random time up to 0.25 "
        "seconds, doubled for each further retry up to 8 seconds. Every attempt is signed "
        "afresh. All attempts and waits share the call's one deadline: a wait that would pass "
        "it ends the retries, and the last answer or error is reported as it would be without "
        "retries. VORN_DEBUG=1 shows each attempt.",
        "VORN_TIMEOUT=SECONDS (above 0, at most 86400, fractions allowed) replaces the "
        "30-second deadline of a tier call. Sign-in, renewal and the sts commands keep their "
        "own deadlines.",
        "VORN_DRY_RUN=1 makes a tier command print the request it would send on standard output "
        "and send nothing, with exit status 0: the request line (method and URL), one "
        "\"Name: value\" line per header in the order they would be sent, and, when there is a "
        "body, an empty line and the body. The request is complete and signed, so the headers "
        "are the real ones; secrets are redacted as in the debug trace, and a body is cut at "
        "2 KiB. The Host and Content-Length headers that the transport adds are not shown. "
        "Checks made before sending fail as they would in a real run. A dry run sends nothing at "
        "all: a workforce session due for renewal is not renewed, and the request is shown "
        "signed with the stored session, with a note on standard error. Foundation commands "
        "that would send or store something (configure, auth service-user, auth workforce, "
        "auth logout, sts) are refused with status 2; the others run as usual. VORN_DRY_RUN=0 "
        "is off.",
        "An invalid value of VORN_MAX_ATTEMPTS, VORN_TIMEOUT or VORN_DRY_RUN is refused with "
        "status 2 before anything is sent. With none of these variables set, a tier call is one "
        "attempt within 30 seconds."},
       {}},
      {"SHELL COMPLETION",
       {"Completions for bash, zsh and fish are generated from the command tables and installed "
        "where each shell looks for them. They complete command groups, aliases, identity "
        "resources, verbs and each verb's flags; zsh shows the help line of every group, verb and "
        "flag, fish the help line of every verb and flag. A flag's value completes after a blank "
        "or after \"=\" (--profile=, --output=, --auth=, file flags), and a flag already on the "
        "line is not offered again. Completion runs no program, except vorn-admin auth status to "
        "list the stored credential names for --auth and --name."},
       {}},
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
    if (!sec.example.empty()) {
      s << ".PP\n.nf\n.ft CW\n";
      for (const auto& line : sec.example) s << roff(line) << "\n";
      s << ".ft R\n.fi\n";
    }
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
    if (!sec.example.empty()) s << "```sh\n" << join(sec.example, "\n") << "\n```\n";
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
  reg.SetAudienceFilter(VORN_AUDIENCE_FILTER);
  reg.UseModules(tiers::modules());
  // The program itself does not check its constant tables at start-up: the
  // build does, here.
  if (const auto c = reg.Collisions(); !c.empty()) {
    std::cerr << "gen_docs: fatal command namespace collision across tiers: " << text::formatList(c)
              << "\n";
    return 1;
  }
  if (const auto v = reg.AudienceViolations(); !v.empty()) {
    std::cerr << "gen_docs: fatal audience violations: " << text::formatList(v) << "\n";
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

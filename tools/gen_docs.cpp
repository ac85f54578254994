// Build-time generator of the shell completions, the manual page and the
// Markdown command reference. It reads the command groups the program
// registers and their operation tables, so what it writes follows the tables
// and cannot drift from them, and the hand-written sections of the manual
// page and the reference from the Markdown files of docs/. Not installed.
//
//   gen_docs DOCSDIR OUTDIR   reads DOCSDIR/README.md and the section files it
//                             lists; writes OUTDIR/vorn-admin.bash,
//                             OUTDIR/_vorn-admin, OUTDIR/vorn-admin.fish,
//                             OUTDIR/vorn-admin.1 and OUTDIR/reference.md
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/registry.h"
#include "build_config.h"
#include "config/profile.h"
#include "dispatch/dispatch.h"
#include "dispatch/row_flags.h"
#include "text/text.h"
#include "tiers/group.h"
#include "tiers/module.h"
#include "util/result.h"

namespace {

using namespace vorn;

using Value = config::FlagValue;

constexpr std::string_view kPaginate = "paginate";

struct Flag {
  std::string Name;  // without dashes
  std::string Help;
  config::FlagValue Value = config::FlagValue::Text;
  std::vector<std::string> Choices = {};  // the values of a Value::Choice flag
};

struct Verb {
  std::string Name;
  std::string Method;  // empty for foundation commands
  std::string Path;
  std::string Help;
  std::vector<Flag> Flags;
};

// A command path (one or two words before the verbs) and its verbs.
struct Node {
  std::vector<std::string> Words;  // "licensing" or "identity", "service-user"
  std::string Help;
  std::vector<Verb> Verbs;
};

struct Group {
  std::string Name;
  std::vector<std::string> Aliases;
  std::string Help;
  std::vector<Node> Nodes;  // one for a flat group; one per resource for identity
  bool Resources = false;
};

Flag flagOf(const config::FlagSpec& f) {
  Flag out{std::string(f.Name), std::string(f.Help), f.Value};
  // The values of a choice, separated by blanks.
  for (size_t at = 0; at < f.Choice.size();) {
    size_t blank = std::min(f.Choice.find(' ', at), f.Choice.size());
    if (blank > at) out.Choices.emplace_back(f.Choice.substr(at, blank - at));
    at = blank + 1;
  }
  return out;
}

std::vector<Flag> flagsOf(std::span<const config::FlagSpec> flags) {
  std::vector<Flag> out;
  for (const auto& f : flags) out.push_back(flagOf(f));
  return out;
}

// The flags every command is offered; --paginate is a flag of the rows that
// page (see verbOf).
std::vector<Flag> globalFlagList() {
  std::vector<Flag> out;
  for (const auto& g : config::globalFlags()) {
    if (g.Flag.Name != kPaginate) out.push_back(flagOf(g.Flag));
  }
  return out;
}

const std::vector<Flag> kGlobalFlags = globalFlagList();

std::vector<Group> foundationGroups(const app::Registry& reg) {
  std::vector<Group> out;
  for (const auto* c : reg.foundation()) {
    Group g{std::string(c->Name), {c->Aliases.begin(), c->Aliases.end()}, std::string(c->Help), {}};
    for (const auto& n : c->Nodes) {
      Node node{{n.Words.begin(), n.Words.end()}, "", {}};
      for (const auto& v : n.Verbs)
        node.Verbs.push_back({std::string(v.Name), "", "", std::string(v.Help), flagsOf(v.Flags)});
      g.Nodes.push_back(std::move(node));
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
    v.Flags.push_back({std::string(f.Name), f.Help, value});
  }
  if (dispatch::pagesByCursor(op, t)) {
    for (const auto& g : config::globalFlags()) {
      if (g.Flag.Name == kPaginate) v.Flags.push_back(flagOf(g.Flag));
    }
  }
  return v;
}

std::vector<Verb> verbsOf(std::span<const dispatch::Op> ops, const std::string& audience,
                          const dispatch::TierSettings& t) {
  auto filtered = dispatch::filterOps(ops, audience);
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
          grp.Nodes.push_back({{grp.Name, std::string(r->Name)}, "", std::move(verbs)});
      }
      if (!grp.Resources)
        grp.Nodes.push_back({{grp.Name}, "", verbsOf(g.Ops, audience, m->Settings)});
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
  std::string Key;
  std::vector<std::pair<std::string, std::string>> Subs;   // word, description
  std::vector<std::pair<std::string, std::string>> Flags;  // "--flag", description
  bool Command = false;  // a complete command: the global flags follow its own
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
  for (const auto& f : flags) k.Flags.push_back({"--" + f.Name, oneLine(f.Help)});
  k.Command = true;
}

// How the value of a flag is completed; flags with free text are not listed.
struct FlagValue {
  Value Kind;
  std::vector<std::string> Choices;  // Value::Choice
};

struct Model {
  std::vector<Group> Foundation;
  std::vector<Group> Tiers;
  std::vector<Key> Keys;
  std::map<std::string, std::string> Aliases;  // alias -> name
  std::map<std::string, FlagValue> ValueFlags;
  std::set<std::string> Switches;  // flags without a value
  std::vector<std::string> Profiles;
};

void noteFlag(Model& m, const Flag& f) {
  if (f.Value == Value::None)
    m.Switches.insert("--" + f.Name);
  else if (f.Value != Value::Text)
    m.ValueFlags.emplace("--" + f.Name, FlagValue{f.Value, f.Choices});
}

Model buildModel(const app::Registry& reg) {
  Model m;
  m.Foundation = foundationGroups(reg);
  m.Tiers = tierGroups(reg.audienceFilter());
  for (const auto& p : config::builtinProfiles()) m.Profiles.push_back(p.Name);
  Key root{"", {}, {}, true};
  for (const auto* list : {&m.Foundation, &m.Tiers}) {
    for (const auto& g : *list) {
      root.Subs.push_back({g.Name, oneLine(g.Help)});
      for (const auto& a : g.Aliases) {
        if (a.rfind("-", 0) == 0) continue;
        root.Subs.push_back({a, "alias of " + g.Name});
        m.Aliases[a] = g.Name;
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
      if (g.Resources) {
        Key& top = keyFor(g.Name);
        for (const auto& n : g.Nodes)
          top.Subs.push_back(
              {n.Words[1], "identity resource, " + std::to_string(n.Verbs.size()) +
                               (n.Verbs.size() == 1 ? " operation" : " operations")});
        top.Subs.push_back({"help", "list the resources"});
      }
      for (const auto& n : g.Nodes) {
        std::string nk = join(n.Words, " ");
        for (const auto& v : n.Verbs) {
          for (const auto& f : v.Flags) noteFlag(m, f);
          if (v.Name.empty()) {
            addFlags(keyFor(nk), v.Flags);
            continue;
          }
          Key& parent = keyFor(nk);
          std::string help = v.Help.empty() ? g.Help : v.Help;
          parent.Subs.push_back({v.Name, oneLine(help)});
          if (list == &m.Tiers && &v == &n.Verbs.back())
            parent.Subs.push_back({"help", "list the subcommands"});
          // A foundation word without flags only leads to further words.
          if (list == &m.Tiers || !v.Flags.empty()) addFlags(keyFor(nk + " " + v.Name), v.Flags);
        }
      }
      for (const auto& k : order) m.Keys.push_back(std::move(byKey[k]));
    }
  }
  m.Keys.insert(m.Keys.begin(), root);
  // `profiles show` takes the profile's name as its argument.
  for (auto& k : m.Keys) {
    if (k.Key != "profiles show") continue;
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& p : m.Profiles) names.push_back({p, "environment profile"});
    k.Subs.insert(k.Subs.begin(), names.begin(), names.end());
  }
  for (const auto& f : kGlobalFlags) noteFlag(m, f);
  m.Switches.insert("--help");
  m.Switches.insert("-h");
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
  for (const auto& [f, fv] : m.ValueFlags)
    if (fv.Kind == v) out.push_back(f);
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
  for (const auto& f : kGlobalFlags) out.push_back("--" + f.Name);
  return out;
}

// The flags without a value, joined for a case pattern.
std::string switchPattern(const Model& m, const std::string& sep) {
  return join(std::vector<std::string>(m.Switches.begin(), m.Switches.end()), sep);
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
  for (const auto& [a, n] : m.Aliases) s << "            " << a << ") w=" << n << " ;;\n";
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
    s << "      " << join(f, "|") << ") values=" << sq(join(m.Profiles, " ")) << " ;;\n";
  for (const auto& [f, fv] : m.ValueFlags)
    if (fv.Kind == Value::Choice)
      s << "      " << f << ") values=" << sq(join(fv.Choices, " ")) << " ;;\n";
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
  for (const auto& k : m.Keys) {
    std::vector<std::string> w = wordsOf(k.Subs);
    for (const auto& f : wordsOf(k.Flags)) w.push_back(f);
    s << "    " << sq(k.Key) << ") cands=" << sq(join(w, " ")) << (k.Command ? " command=1" : "")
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
    s << "      " << join(f, "|") << ") compadd -- " << join(m.Profiles, " ") << "; return ;;\n";
  for (const auto& [f, fv] : m.ValueFlags)
    if (fv.Kind == Value::Choice)
      s << "      " << f << ") compadd -- " << join(fv.Choices, " ") << "; return ;;\n";
  if (auto f = flagsOfKind(m, Value::File); !f.empty())
    s << "      " << join(f, "|") << ") _files; return ;;\n";
  s << "      *) [[ $cur == -* && $cur != --?*=* ]] || return 1 ;;\n"
    << "    esac\n"
    << "  fi\n"
    << "  local command=0\n"
    << "  case $key in\n";
  for (const auto& k : m.Keys) {
    s << "    " << sq(k.Key) << ")";
    if (!k.Subs.empty()) {
      s << " subs=(";
      for (const auto& [w, d] : k.Subs) s << " " << zshEntry(w, d);
      s << " )";
    }
    if (!k.Flags.empty()) {
      s << " flags=(";
      for (const auto& [w, d] : k.Flags) s << " " << zshEntry(w, d);
      s << " )";
    }
    s << (k.Command ? " command=1" : "") << " ;;\n";
  }
  s << "  esac\n"
    << "  if ((command)); then\n"
    << "    for w in";
  for (const auto& f : kGlobalFlags) s << " " << zshEntry("--" + f.Name, oneLine(f.Help));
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
  for (const auto& [a, n] : m.Aliases)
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
      << fishValues(m.Profiles) << "\n                return\n";
  for (const auto& [f, fv] : m.ValueFlags)
    if (fv.Kind == Value::Choice)
      s << "            case " << f << "\n                printf '%s\\n'" << fishValues(fv.Choices)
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
  for (const auto& k : m.Keys) {
    s << "        case " << fishq(k.Key) << "\n            set cands";
    for (const auto& [c, d] : k.Subs) s << " " << fishq(c + "\t" + d);
    for (const auto& [c, d] : k.Flags) s << " " << fishq(c + "\t" + d);
    s << "\n";
    if (k.Command) s << "            set command 1\n";
  }
  s << "    end\n"
    << "    if test $command = 1\n"
    << "        for g in";
  for (const auto& f : kGlobalFlags) s << " " << fishq("--" + f.Name + "\t" + oneLine(f.Help));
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

// ---- the prose sections, read from docs/ -------------------------------------------------
//
// Each section of the manual page after the command groups is a Markdown file
// of the docs directory, in the order of the numbered list of its README.md.
// The files keep to a small subset of Markdown, described in docs/README.md;
// anything outside it is refused with the file and line.

struct Section {
  std::string Title;
  std::vector<std::string> Paragraphs;
  std::vector<std::pair<std::string, std::string>> Items;  // term, description
  std::vector<std::string> Example;                        // shell lines, after the items
};

// "FILE:LINE: what", the form editors and build logs point at.
util::Error at(const std::string& file, size_t line, const std::string& what) {
  return util::Error(file + ":" + std::to_string(line) + ": " + what);
}

// The lines of a file, without their line ends and trailing blanks.
util::Result<std::vector<std::string>> readLines(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return util::Error(path + ": cannot read it");
  std::vector<std::string> lines;
  for (std::string line; std::getline(f, line);) {
    line.erase(line.find_last_not_of(" \t\r") + 1);
    lines.push_back(std::move(line));
  }
  return lines;
}

bool isTitle(std::string_view t) {
  return !t.empty() && t.front() != ' ' && t.back() != ' ' &&
         t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ,-") == std::string_view::npos;
}

util::Result<Section> parseSection(const std::string& path, const std::vector<std::string>& lines) {
  if (lines.empty() || !text::startsWith(lines[0], "# ") || !isTitle(lines[0].substr(2)))
    return at(path, 1,
              "the first line is the title, \"# TITLE\" in capital letters, digits, blanks, "
              "commas and hyphens");
  Section sec{lines[0].substr(2), {}, {}, {}};
  std::string* open = nullptr;  // the paragraph or description the next line continues
  size_t fence = 0;             // the line that opened the example, while it is open
  bool exampleDone = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t n = i + 1;
    if (fence) {
      if (line == "```")
        fence = 0, exampleDone = true;
      else
        sec.Example.push_back(line);
      continue;
    }
    if (line.empty()) {
      open = nullptr;
      continue;
    }
    if (exampleDone) return at(path, n, "nothing follows the example");
    if (text::startsWith(line, "#")) return at(path, n, "a file has one heading, its title");
    if (text::startsWith(line, "```")) {
      if (line != "```sh") return at(path, n, "an example is fenced by \"```sh\" and \"```\"");
      fence = n;
      open = nullptr;
      continue;
    }
    if (text::startsWith(line, "- ") || line == "-") {
      const size_t end = line.find("**: ", 4);
      if (!text::startsWith(line, "- **") || end == std::string::npos || end == 4 ||
          line.find("**", 4) != end)
        return at(path, n, "a list item is \"- **TERM**: description\"");
      sec.Items.emplace_back(line.substr(4, end - 4), line.substr(end + 4));
      open = &sec.Items.back().second;
      continue;
    }
    const size_t text = line.find_first_not_of(" \t");
    if (open) {
      open->append(1, ' ').append(line, text);
      continue;
    }
    if (text != 0) return at(path, n, "a paragraph starts at the margin");
    if (!sec.Items.empty()) return at(path, n, "the paragraphs come before the list");
    sec.Paragraphs.push_back(line);
    open = &sec.Paragraphs.back();
  }
  if (fence) return at(path, fence, "the example is not closed by \"```\"");
  if (sec.Paragraphs.empty() && sec.Items.empty() && sec.Example.empty())
    return at(path, 1, "nothing follows the title");
  return sec;
}

// A file of the numbered list in the index, and the line that lists it.
struct Listed {
  std::string Name;
  size_t Line;
};

// The entries of the numbered list of the index ("N. [TEXT](FILE.md)"),
// outside its fenced blocks.
util::Result<std::vector<Listed>> sectionFiles(const std::string& index) {
  auto lines = readLines(index);
  if (!lines.ok()) return lines.error();
  std::vector<Listed> files;
  bool fenced = false;
  for (size_t i = 0; i < lines->size(); ++i) {
    const std::string& line = (*lines)[i];
    if (text::startsWith(line, "```")) fenced = !fenced;
    const size_t dot = line.find_first_not_of("0123456789");
    if (fenced || dot == 0 || dot == std::string::npos || line.compare(dot, 3, ". [") != 0)
      continue;
    const size_t link = line.find("](", dot);
    const std::string name = link == std::string::npos || line.back() != ')'
                                 ? ""
                                 : line.substr(link + 2, line.size() - link - 3);
    if (name.size() <= 3 || name == "README.md" || !name.ends_with(".md") ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-.") != std::string::npos)
      return at(index, i + 1, "a section is listed as \"N. [TEXT](FILE.md)\", FILE.md beside it");
    for (const auto& f : files)
      if (f.Name == name) return at(index, i + 1, name + " is listed twice");
    files.push_back({name, i + 1});
  }
  if (files.empty()) return util::Error(index + ": no numbered list of section files");
  return files;
}

util::Result<std::vector<Section>> readSections(const std::string& dir) {
  const std::string index = dir + "/README.md";
  auto files = sectionFiles(index);
  if (!files.ok()) return files.error();
  auto listed = [&](const std::string& name) {
    return std::any_of(files->begin(), files->end(),
                       [&](const Listed& f) { return f.Name == name; });
  };
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".md") && name != "README.md" && !listed(name))
      return util::Error(dir + "/" + name + ": not in the numbered list of " + index);
  }
  if (ec) return util::Error(dir + ": " + ec.message());
  std::vector<Section> out;
  for (const auto& f : *files) {
    const std::string path = dir + "/" + f.Name;
    if (!std::filesystem::is_regular_file(path, ec)) return at(index, f.Line, "no file " + path);
    auto lines = readLines(path);
    if (!lines.ok()) return lines.error();
    auto sec = parseSection(path, *lines);
    if (!sec.ok()) return sec.error();
    out.push_back(std::move(*sec));
  }
  return out;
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
  return "\\fB\\-\\-" + roff(f.Name) + "\\fR" + (f.Value == Value::None ? "" : " \\fIvalue\\fR");
}

std::string manPage(const Model& m, const std::vector<Section>& prose) {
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
    s << ".TP\n" << flagSynopsisRoff(f) << "\n" << roff(f.Help) << "\n";
  s << ".SH FOUNDATION COMMANDS\n";
  for (const auto& g : m.Foundation) {
    s << ".SS " << roff(g.Name) << "\n" << roff(g.Help) << "\n";
    for (const auto& n : g.Nodes) {
      for (const auto& v : n.Verbs) {
        std::string path = join(n.Words, " ") + (v.Name.empty() ? "" : " " + v.Name);
        s << ".TP\n.B " << roff(path) << "\n" << roff(v.Help.empty() ? g.Help : v.Help) << "\n";
        for (const auto& f : v.Flags)
          s << ".br\n" << flagSynopsisRoff(f) << "  " << roff(f.Help) << "\n";
      }
    }
  }
  s << ".SH COMMAND GROUPS\n";
  for (const auto& g : m.Tiers) {
    s << ".SS " << roff(g.Name);
    if (!g.Aliases.empty()) s << " (" << roff(join(g.Aliases, ", ")) << ")";
    s << "\n" << roff(g.Help) << "\n";
    for (const auto& n : g.Nodes) {
      for (const auto& v : n.Verbs) {
        std::vector<std::string> rest(n.Words.begin() + 1, n.Words.end());
        rest.push_back(v.Name);
        s << ".TP\n.B " << roff(join(rest, " ")) << "\n"
          << roff(v.Method) << " \\f(CW" << roffPath(v.Path) << "\\fR\n.br\n"
          << roff(v.Help) << "\n";
        for (const auto& f : v.Flags)
          s << ".br\n" << flagSynopsisRoff(f) << "  " << roff(f.Help) << "\n";
      }
    }
  }
  for (const auto& sec : prose) {
    s << ".SH " << sec.Title << "\n";
    for (size_t i = 0; i < sec.Paragraphs.size(); ++i)
      s << (i ? ".PP\n" : "") << roff(sec.Paragraphs[i]) << "\n";
    for (const auto& [t, d] : sec.Items) s << ".TP\n.B " << roff(t) << "\n" << roff(d) << "\n";
    if (!sec.Example.empty()) {
      s << ".PP\n.nf\n.ft CW\n";
      for (const auto& line : sec.Example) s << roff(line) << "\n";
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

std::string markdown(const Model& m, const std::vector<Section>& prose) {
  std::ostringstream s;
  s << "# vorn-admin command reference\n\n"
    << "Generated from the command tables of vorn-admin " << build::kVersion
    << "; do not edit.\n\n## Global flags\n\n| Flag | Meaning |\n| --- | --- |\n";
  for (const auto& f : kGlobalFlags) s << "| `--" << f.Name << "` | " << mdEscape(f.Help) << " |\n";
  s << "\n## Foundation commands\n";
  for (const auto& g : m.Foundation) {
    for (const auto& n : g.Nodes) {
      for (const auto& v : n.Verbs) {
        std::string path = join(n.Words, " ") + (v.Name.empty() ? "" : " " + v.Name);
        s << "\n### `vorn-admin " << path << "`\n\n"
          << mdEscape(v.Help.empty() ? g.Help : v.Help) << "\n";
        if (!v.Flags.empty()) {
          s << "\n| Flag | Meaning |\n| --- | --- |\n";
          for (const auto& f : v.Flags)
            s << "| `--" << f.Name << "` | " << mdEscape(f.Help) << " |\n";
        }
      }
    }
  }
  s << "\n## Command groups\n";
  for (const auto& g : m.Tiers) {
    s << "\n### " << g.Name;
    if (!g.Aliases.empty()) s << " (alias " << join(g.Aliases, ", ") << ")";
    s << "\n\n" << mdEscape(g.Help) << "\n";
    for (const auto& n : g.Nodes) {
      if (g.Resources) s << "\n#### " << join(n.Words, " ") << "\n";
      s << "\n| Verb | Method | Path | Help | Flags |\n| --- | --- | --- | --- | --- |\n";
      for (const auto& v : n.Verbs) {
        std::vector<std::string> flags;
        for (const auto& f : v.Flags) flags.push_back("`--" + f.Name + "`");
        s << "| `" << v.Name << "` | " << v.Method << " | `" << v.Path << "` | " << mdEscape(v.Help)
          << " | " << join(flags, " ") << " |\n";
      }
    }
  }
  for (const auto& sec : prose) {
    s << "\n## " << title(sec.Title) << "\n\n";
    for (const auto& p : sec.Paragraphs) s << mdEscape(p) << "\n\n";
    for (const auto& [t, d] : sec.Items) s << "- **" << t << "**: " << mdEscape(d) << "\n";
    if (!sec.Example.empty()) s << "```sh\n" << join(sec.Example, "\n") << "\n```\n";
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
  if (argc != 3) {
    std::cerr << "usage: gen_docs DOCSDIR OUTDIR\n";
    return 2;
  }
  auto prose = readSections(argv[1]);
  if (!prose.ok()) {
    std::cerr << "gen_docs: " << prose.error().Message << "\n";
    return 1;
  }
  app::Registry reg;
  reg.setAudienceFilter(VORN_AUDIENCE_FILTER);
  reg.useModules(tiers::modules());
  // The program itself does not check its constant tables at start-up: the
  // build does, here.
  if (const auto c = reg.collisions(); !c.empty()) {
    std::cerr << "gen_docs: fatal command namespace collision across tiers: " << text::formatList(c)
              << "\n";
    return 1;
  }
  if (const auto v = reg.audienceViolations(); !v.empty()) {
    std::cerr << "gen_docs: fatal audience violations: " << text::formatList(v) << "\n";
    return 1;
  }
  Model m = buildModel(reg);
  std::string dir = argv[2];
  bool ok = writeFile(dir + "/vorn-admin.bash", bashScript(m)) &&
            writeFile(dir + "/_vorn-admin", zshScript(m)) &&
            writeFile(dir + "/vorn-admin.fish", fishScript(m)) &&
            writeFile(dir + "/vorn-admin.1", manPage(m, *prose)) &&
            writeFile(dir + "/reference.md", markdown(m, *prose));
  return ok ? 0 : 1;
}

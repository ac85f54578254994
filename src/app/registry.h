// The command registry: the foundation commands, the tier command groups and
// the names they claim, root help, and the one run of an invocation.
#pragma once

#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/resolve.h"
#include "config/flags.h"
#include "credentials/credential.h"
#include "credentials/store.h"
#include "credentials/tier_runtime.h"
#include "dispatch/command_group.h"
#include "tiers/module.h"
#include "util/deadline.h"
#include "util/streams.h"

namespace vorn::auth {
struct CommandContext;
}  // namespace vorn::auth

namespace vorn::app {

// The command word of one signed call to any path (api.h).
inline constexpr std::string_view kApiCommand = "api";
// The command word of many tier commands and api calls in one process
// (batch.h).
inline constexpr std::string_view kBatchCommand = "batch";

struct Invocation;
struct LineCall;
struct BatchContext;

using dispatch::CommandGroup;
using dispatch::Words;

// Runs a verb on the words after it (global flags given before the command
// come last; --json and --output json are taken out) with the context the
// router made for it: its streams, output form, flag rows and note, and what
// its command reaches (the credential store when the command opens one). The
// router renders the result behind the verb's label.
using VerbRun = util::Status (*)(const Words& args, const auth::CommandContext& ctx);

// What running a verb or node does beyond printing, for the environment's
// checks before it runs: a dry run refuses what acts, and VORN_PROFILE
// stands in for a blank --profile of what reads one.
enum Effect : unsigned { ReadsOnly = 0, Acts = 1, ReadsProfile = 2 };

// A verb of a foundation command. A verb named "" takes its flags right after
// the node's words; a verb without help shares its command's; a verb without
// a handler leads to the node one word deeper.
struct FoundationVerb {
  std::string_view Name;
  std::string_view Help;
  std::span<const config::FlagSpec> Flags;
  VerbRun Run = nullptr;
  unsigned Effects = ReadsOnly;
  // A flag word naming none of `flags` (nor a global flag) stops the verb
  // before it runs, as a usage error; other verbs ignore such flags.
  bool RefusesUnknownFlags = false;
};

// The verbs after some words of a foundation command, and what the node says
// when no verb or an unknown word follows: with neither a default verb nor a
// message for a missing verb, the command's usage text.
struct FoundationNode {
  std::span<const std::string_view> Words;
  std::span<const FoundationVerb> Verbs;
  std::string_view DefaultVerb = {};
  std::string_view MissingVerb = {};  // after "vorn <words>: "
  std::string_view UnknownVerb = {};  // likewise; empty: unknown subcommand "<word>"
  unsigned Effects = ReadsOnly;       // of every invocation that is not a usage request
};

// The usage text of a foundation command: a title, its forms (each a line
// after two spaces) and notes, which end in a newline.
struct CommandUsage {
  std::string_view Title;
  std::span<const std::string_view> Forms;
  std::string_view Notes;
};

// One line of root help: a form of the command and what it does.
struct HelpLine {
  std::string_view Usage;
  std::string_view Help;
};

// A command of the program itself rather than of a tier. It wins over a tier
// group that claims the same word. A command with a usage text prints it for
// a help word given as its first argument.
struct FoundationCommand {
  std::string_view Name;
  std::span<const std::string_view> Aliases;
  std::string_view Help;  // the one line of completion, manual page and reference
  int HelpRank;           // where its root-help lines stand among the others
  std::span<const HelpLine> RootHelp;
  CommandUsage Usage;
  bool OpensStore;                        // opens the credential store before any verb runs
  std::span<const FoundationNode> Nodes;  // the first is the command's own
};

// "<title>\n\nUsage:\n", each form behind two spaces, a blank line, the notes
// and a blank line: the text a foundation command prints for a help word.
void writeUsage(std::ostream& out, const CommandUsage& usage);

class Registry {
 public:
  Registry();  // the foundation commands, no tier groups, default profile kDefaultProfile

  const std::string& audienceFilter() const { return audienceFilter_; }
  void setAudienceFilter(std::string a) { audienceFilter_ = std::move(a); }
  // The tier modules whose groups the program offers, in registration order.
  // Their tables are constant data: nothing of them is read until a command
  // names a group, or help lists them.
  void useModules(std::span<const tiers::TierModule* const> modules) { modules_ = modules; }
  // A group of its own, registered after the modules' groups.
  void registerGroup(std::shared_ptr<CommandGroup> group) { own_.push_back(std::move(group)); }
  // Kept by address: a foundation command lives in a static table.
  void registerCommand(const FoundationCommand& command) { foundation_.push_back(&command); }

  // One entry per name claimed by a second group, "%q (earlier vs later)".
  std::vector<std::string> collisions() const;
  // One line per table the audience filter refuses.
  std::vector<std::string> audienceViolations() const;
  // The registered groups in registration order.
  std::vector<std::shared_ptr<CommandGroup>> groups() const;
  // Whether standard output is a terminal (commands then escape the controls
  // of an answer they print as received, not as JSON); false unless set.
  void setOutputIsTerminal(bool terminal) { outputIsTerminal_ = terminal; }
  // Whether standard error is a terminal that can rewrite a status line (not
  // a dumb one): long work shows its progress there; false unless set.
  void setProgressOnStderr(bool shown) { progressOnStderr_ = shown; }
  const std::vector<const FoundationCommand*>& foundation() const { return foundation_; }

  int run(const Words& args, std::ostream& out, std::ostream& err);
  void writeRootHelp(std::ostream& w) const;

 private:
  // A registered group: one of a module's, or one of the registry's own.
  struct Entry {
    const tiers::TierModule* Module = nullptr;
    const tiers::GroupDef* Def = nullptr;
    std::shared_ptr<CommandGroup> Own;
    std::string OwnName;  // own->name(), read once

    std::string_view name() const;
    std::vector<std::string> aliases() const;
    std::string help() const;
  };
  std::vector<Entry> entries() const;
  // The group that holds `word` (the later of two that claim it), if any.
  std::shared_ptr<CommandGroup> find(std::string_view word) const;
  std::shared_ptr<CommandGroup> groupOf(const Entry& e) const;
  // The foundation command that the word names, or null.
  const FoundationCommand* foundationCommand(std::string_view word) const;
  // How a tier command gets its call from its words (after the command
  // word): resolved afresh for a command of its own, or on the session of a
  // batch for one of its lines. Notices go to the stream given.
  using Resolve = std::function<util::Result<ResolvedCall>(const Words& words, std::ostream& err)>;
  // Where a tier command runs: its streams and what they can show.
  struct TierPlace {
    util::Streams IO;
    bool OutputIsTerminal = false;
    bool ProgressOnStderr = false;
  };
  using TierRun = std::function<util::Status(const Words&, const dispatch::TierCall&)>;
  // Resolves the call of a tier command's words, runs it and renders its
  // result (with the session hint of a failed command).
  int runTier(const Words& words, const Resolve& resolve, const TierPlace& place,
              const TierRun& run);
  int runApi(const Words& words, const Resolve& resolve, const TierPlace& place);
  int runBatch(const Invocation& inv, std::ostream& out, std::ostream& err);
  // Runs one line of a batch as the command of its own words would run.
  int runLine(const LineCall& line, const BatchContext& batch);

  std::vector<const FoundationCommand*> foundation_;
  std::span<const tiers::TierModule* const> modules_;
  std::vector<std::shared_ptr<CommandGroup>> own_;
  std::string defaultProfile_{config::kDefaultProfile};
  std::string audienceFilter_;
  bool outputIsTerminal_ = false;
  bool progressOnStderr_ = false;
};

}  // namespace vorn::app

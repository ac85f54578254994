// The command registry: the foundation commands, the tier command groups and
// the names they claim, root help, and the one Run of an invocation.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/flags.h"
#include "credentials/credential.h"
#include "credentials/runtime.h"
#include "dispatch/command_group.h"
#include "util/deadline.h"

namespace vorn::frontend {

using dispatch::CommandGroup;
using dispatch::Words;

// The words of a foundation command and the flags of each, as completion and
// the generated pages give them. A verb named "" takes its flags right after
// the node's words; a verb without help shares its command's.
struct FoundationVerb {
  std::string_view name;
  std::string_view help;
  std::span<const FlagSpec> flags;
};
struct FoundationNode {
  std::span<const std::string_view> words;
  std::span<const FoundationVerb> verbs;
};

// One line of root help: a form of the command and what it does.
struct HelpLine {
  std::string_view usage;
  std::string_view help;
};

// Runs a foundation command on the words after the command word (global
// flags given before it come last, --json and --output json are taken out);
// returns the exit status.
using FoundationRun = int (*)(Words& args, bool json, std::ostream& out, std::ostream& err);

// A command of the program itself rather than of a tier. It wins over a tier
// group that claims the same word.
struct FoundationCommand {
  std::string_view name;
  std::span<const std::string_view> aliases;
  std::string_view help;  // the one line of completion, manual page and reference
  int helpRank;           // where its root-help lines stand among the others
  std::span<const HelpLine> rootHelp;
  FoundationRun run;
  std::span<const FoundationNode> nodes;
};

class Registry : public dispatch::GroupSink {
 public:
  Registry();  // the foundation commands, no tier groups, default profile "prod"

  const std::string& AudienceFilter() const override { return audienceFilter_; }
  void SetAudienceFilter(std::string a) { audienceFilter_ = std::move(a); }
  void RecordAudienceViolation(std::string message) override {
    audienceViolations_.push_back(std::move(message));
  }
  void Register(std::shared_ptr<CommandGroup> group) override;
  // Kept by address: a foundation command lives in a static table.
  void Register(const FoundationCommand& command) { foundation_.push_back(&command); }
  const std::vector<std::string>& Collisions() const { return collisions_; }
  const std::vector<std::string>& AudienceViolations() const { return audienceViolations_; }
  const std::vector<std::shared_ptr<CommandGroup>>& groups() const { return groups_; }
  const std::vector<const FoundationCommand*>& foundation() const { return foundation_; }

  int Run(const Words& args, std::ostream& out, std::ostream& err);
  void writeRootHelp(std::ostream& w) const;

  // Resolves the runtime of a tier command; status 0 when resolved.
  // `record` receives the credential the runtime's credential was made from.
  int resolveRuntime(const Words& args, std::ostream& err, Words& remaining, ext::Runtime& runtime,
                     auth::Credential& record) const;

 private:
  void claim(const std::string& name, const std::shared_ptr<CommandGroup>& group);
  // Runs the foundation command that `args` names; false when it names none.
  bool runFoundation(const Words& args, std::ostream& out, std::ostream& err, int& status) const;

  std::vector<const FoundationCommand*> foundation_;

  std::vector<std::shared_ptr<CommandGroup>> groups_;
  std::map<std::string, std::shared_ptr<CommandGroup>> claimed_;
  std::vector<std::string> collisions_;
  std::string defaultProfile_ = "prod";
  std::string audienceFilter_;
  std::vector<std::string> audienceViolations_;
};

}  // namespace vorn::frontend

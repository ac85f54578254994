// The command registry: tier command groups, the names they claim, root help,
// and the one Run of an invocation.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/runtime.h"
#include "util/deadline.h"

namespace vorn::frontend {

using Words = std::vector<std::string>;

class CommandGroup {
 public:
  virtual ~CommandGroup() = default;
  virtual std::vector<std::string> Aliases() const = 0;
  virtual std::string HelpShort() const = 0;
  virtual std::string Name() const = 0;
  virtual int Run(Deadline ctx, const Words& args, const ext::Runtime& runtime, std::ostream& out,
                  std::ostream& err) = 0;
};

class Registry {
 public:
  Registry() = default;  // NewRegistry: no groups, default profile "prod"

  void SetBinaryName(std::string name) { binaryName_ = std::move(name); }
  const std::string& binaryName() const { return binaryName_; }
  const std::string& AudienceFilter() const { return audienceFilter_; }
  void SetAudienceFilter(std::string a) { audienceFilter_ = std::move(a); }
  void RecordAudienceViolation(std::string message) {
    audienceViolations_.push_back(std::move(message));
  }
  void Register(std::shared_ptr<CommandGroup> group);
  const std::vector<std::string>& Collisions() const { return collisions_; }
  const std::vector<std::string>& AudienceViolations() const { return audienceViolations_; }
  const std::vector<std::shared_ptr<CommandGroup>>& groups() const { return groups_; }

  int Run(const Words& args, std::ostream& out, std::ostream& err);
  void writeRootHelp(std::ostream& w) const;

  // Resolves the runtime of a tier command; status 0 when resolved.
  // `record` receives the credential the runtime's credential was made from.
  int resolveRuntime(const Words& args, std::ostream& err, Words& remaining, ext::Runtime& runtime,
                     auth::Credential& record) const;

 private:
  void claim(const std::string& name, const std::shared_ptr<CommandGroup>& group);

  std::vector<std::shared_ptr<CommandGroup>> groups_;
  std::map<std::string, std::shared_ptr<CommandGroup>> claimed_;
  std::vector<std::string> collisions_;
  std::string defaultProfile_ = "prod";
  std::string audienceFilter_;
  std::vector<std::string> audienceViolations_;
  std::string binaryName_;
};

}  // namespace vorn::frontend

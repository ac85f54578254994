// The command registry: tier command groups, the names they claim, root help,
// and the one Run of an invocation.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "credentials/runtime.h"
#include "dispatch/command_group.h"
#include "util/deadline.h"

namespace vorn::frontend {

using dispatch::CommandGroup;
using dispatch::Words;

class Registry : public dispatch::GroupSink {
 public:
  Registry() = default;  // NewRegistry: no groups, default profile "prod"

  void SetBinaryName(std::string name) { binaryName_ = std::move(name); }
  const std::string& binaryName() const { return binaryName_; }
  const std::string& AudienceFilter() const override { return audienceFilter_; }
  void SetAudienceFilter(std::string a) { audienceFilter_ = std::move(a); }
  void RecordAudienceViolation(std::string message) override {
    audienceViolations_.push_back(std::move(message));
  }
  void Register(std::shared_ptr<CommandGroup> group) override;
  const std::vector<std::string>& Collisions() const { return collisions_; }
  const std::vector<std::string>& AudienceViolations() const { return audienceViolations_; }
  const std::vector<std::shared_ptr<CommandGroup>>& groups() const { return groups_; }

  int Run(const Words& args, std::ostream& out, std::ostream& err);
  void writeRootHelp(std::ostream& w) const;

  // Resolves the runtime of a tier command; status 0 when resolved.
  int resolveRuntime(const Words& args, std::ostream& err, Words& remaining,
                     ext::Runtime& runtime) const;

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

// A private D-Bus session with a real gnome-keyring-daemon (Secret Service,
// login collection unlocked with an empty password), for tests that need the
// operating system's secret store. Children reach it through env().
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/run.h"

namespace vorn::support {

class KeyringSession {
 public:
  // Names of the programs that are missing on this machine ("" when none):
  // tests skip with this reason.
  static std::string missingTools();

  // Starts dbus-daemon and gnome-keyring-daemon; throws std::runtime_error
  // when they do not come up.
  KeyringSession();
  ~KeyringSession();
  KeyringSession(const KeyringSession&) = delete;
  KeyringSession& operator=(const KeyringSession&) = delete;

  const std::string& busAddress() const { return bus_; }
  // Variables a child needs to reach this session.
  std::map<std::string, std::optional<std::string>> env() const;

  // secret-tool with these arguments on this session.
  RunResult secretTool(const std::vector<std::string>& args, const std::string& input = "") const;
  // The stored secret of an account under the renewal service, or nullopt.
  std::optional<std::string> lookup(const std::string& account) const;

  // Object paths of the items of a collection.
  // With withCollection, the collection's own path comes first when it exists.
  std::vector<std::string> dbusItems(const std::string& collectionPath,
                                     bool withCollection = false) const;

  // Freezes / thaws the keyring daemon: a frozen Secret Service keeps its
  // bus name but never answers.
  void freeze() const;
  void thaw() const;

 private:
  void start();
  void stop();

  TempDir dir_;
  std::string bus_;
  int busPid_ = -1;
  int keyringPid_ = -1;
};

}  // namespace vorn::support

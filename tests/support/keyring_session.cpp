/*
 * Starts a private message bus and a keyring daemon as background processes and talks to them
 * through command-line tools. The bus must come first: its address, read back from a file, goes
 * into env(), and the keyring daemon and later child programs find the bus through that.
 * Construction returns only after the login collection answers a query. The two process ids are
 * kept so that the daemons can be frozen, thawed and finally stopped, keyring before bus.
 */
#include "support/keyring_session.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace vorn::support {

namespace {

std::string trimNewline(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

// An empty result means that all four were found. With dbus-send and secret-tool absent the text
// begins "not installed: dbus-send, secret-tool".
std::string KeyringSession::missingTools() {
  std::string missing;
  for (const char* p : {"dbus-daemon", "dbus-send", "gnome-keyring-daemon", "secret-tool"}) {
    if (findProgram(p).empty()) missing += std::string(missing.empty() ? "" : ", ") + p;
  }
  return missing.empty() ? "" : "not installed: " + missing + " (run `make setup`)";
}

// Complete only after start() has read bus_; until then the address is an empty string.
std::map<std::string, std::optional<std::string>> KeyringSession::env() const {
  return {{"DBUS_SESSION_BUS_ADDRESS", bus_},
          {"XDG_RUNTIME_DIR", dir_.file("run")},
          {"XDG_DATA_HOME", dir_.file("data")},
          {"DISPLAY", std::nullopt}};
}

KeyringSession::KeyringSession() {
  try {
    start();
  } catch (...) {
    // A destructor does not run for an object whose constructor threw, so daemons already started
    // must be stopped here.
    stop();
    throw;
  }
}

void KeyringSession::start() {
  std::filesystem::create_directories(dir_.file("run"));
  std::filesystem::create_directories(dir_.file("data"));
  // The XDG rules require a runtime directory that its owner alone can access.
  chmod(dir_.file("run").c_str(), 0700);
  // A session bus without service directories: nothing is started by D-Bus
  // activation behind the test's back (a second keyring daemon would take
  // the Secret Service name from the one started below).
  writeFile(dir_.file("bus.conf"),
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=" +
                dir_.path() +
                "</listen><auth>EXTERNAL</auth>"
                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  RunOptions o;
  o.env = env();
  // There is no bus yet, so the empty address must not reach dbus-daemon's environment.
  o.env.erase("DBUS_SESSION_BUS_ADDRESS");
  o.timeoutSeconds = 15;
  // The daemons write to files, never to the pipes runBinary waits on.
  auto r = runBinary("/bin/sh",
                     {"-c",
                      "dbus-daemon --config-file=\"$1/bus.conf\" --fork --print-address=3 "
                      "--print-pid=4 3>\"$1/bus\" 4>\"$1/bus.pid\" </dev/null >/dev/null 2>&1",
                      "sh", dir_.path()},
                     dir_.path(), o);
  // The shell sent descriptors 3 and 4 to these files. They are read once, without waiting, so
  // this relies on dbus-daemon having written both before its foreground process exits.
  bus_ = trimNewline(readFile(dir_.file("bus")));
  std::string pid = trimNewline(readFile(dir_.file("bus.pid")));
  if (r.status != 0 || bus_.empty() || pid.empty()) {
    throw std::runtime_error("dbus-daemon did not start: " + r.err);
  }
  busPid_ = std::stoi(pid);
  // Built again because bus_ is now known; the keyring daemon and the probes below need the
  // address.
  o.env = env();
  writeFile(dir_.file("password"), "\n");  // the empty password, one line
  // The shell puts the daemon in the background, prints its process id and exits. With
  // --foreground the daemon does not fork again, so that id stays the right one to signal.
  r = runBinary("/bin/sh",
                {"-c",
                 "gnome-keyring-daemon --foreground --unlock --components=secrets "
                 "<\"$1/password\" >\"$1/keyring.log\" 2>&1 & echo $!",
                 "sh", dir_.path()},
                dir_.path(), o);
  // This shows only that the shell launched something; a daemon that dies at once is noticed by
  // the wait below.
  if (r.status != 0 || trimNewline(r.out).empty()) {
    throw std::runtime_error("gnome-keyring-daemon did not start: " + r.err);
  }
  keyringPid_ = std::stoi(trimNewline(r.out));
  // Ready once the daemon owns the Secret Service name and shows the login
  // collection.
  for (int i = 0; i < 200; ++i) {
    auto owner = runBinary(
        findProgram("dbus-send"),
        {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
         "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"},
        dir_.path(), o);
    // The collection is queried only once the name has an owner. Passing true makes a successful
    // reply count even when the collection holds no items, as in a new keyring.
    if (owner.out.find("boolean true") != std::string::npos &&
        !dbusItems("/org/freedesktop/secrets/collection/login", true).empty()) {
      return;
    }
    // 200 rounds of 50 ms give at least 10 seconds of waiting, plus the time the probes take.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("the Secret Service did not come up: " +
                           readFile(dir_.file("keyring.log")));
}

// Can be called twice, since ids are reset to -1. The checks for a positive id matter: kill() with
// -1 would signal every process it may reach.
void KeyringSession::stop() {
  if (keyringPid_ > 0) {
    // A frozen daemon would not act on SIGTERM until continued, so a test may end without calling
    // thaw().
    kill(keyringPid_, SIGCONT);
    kill(keyringPid_, SIGTERM);
    keyringPid_ = -1;
  }
  if (busPid_ > 0) {
    kill(busPid_, SIGTERM);
    busPid_ = -1;
  }
}

KeyringSession::~KeyringSession() {
  stop();
}

RunResult KeyringSession::secretTool(const std::vector<std::string>& args,
                                     const std::string& input) const {
  RunOptions o;
  o.env = env();
  o.stdinData = input;
  o.timeoutSeconds = 15;
  return runBinary(findProgram("secret-tool"), args, dir_.path(), o);
}

std::optional<std::string> KeyringSession::lookup(const std::string& account) const {
  auto r = secretTool({"lookup", "username", account, "service", "vorn-cli-workforce-renewal"});
  // A failed tool run and an absent secret both give nullopt; on success the output is returned
  // untrimmed.
  if (r.status != 0) return std::nullopt;
  return r.out;
}

std::vector<std::string> KeyringSession::dbusItems(const std::string& collectionPath,
                                                   bool withCollection) const {
  RunOptions o;
  o.env = env();
  o.timeoutSeconds = 15;
  auto r = runBinary(findProgram("dbus-send"),
                     {"--session", "--print-reply", "--dest=org.freedesktop.secrets",
                      collectionPath, "org.freedesktop.DBus.Properties.Get",
                      "string:org.freedesktop.Secret.Collection", "string:Items"},
                     dir_.path(), o);
  std::vector<std::string> items;
  if (withCollection && r.status == 0) items.push_back(collectionPath);
  const std::string marker = "object path \"";
  // Scans the printed reply for quoted paths: object path "/a/b" yields /a/b. A failed call
  // normally prints none, so the list is empty.
  for (size_t at = r.out.find(marker); at != std::string::npos; at = r.out.find(marker, at + 1)) {
    size_t start = at + marker.size();
    items.push_back(r.out.substr(start, r.out.find('"', start) - start));
  }
  return items;
}

// The id is positive here, because a constructor that could not obtain one throws.
void KeyringSession::freeze() const {
  kill(keyringPid_, SIGSTOP);
}
void KeyringSession::thaw() const {
  kill(keyringPid_, SIGCONT);
}

}  // namespace vorn::support

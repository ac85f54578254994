// End-to-end fixture: runs the built vorn-admin binary with arguments,
// environment and standard input, and returns status, stdout and stderr.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorn::support {

struct RunResult {
  int status = -1;  // exit status, or 128+signal
  std::string out;
  std::string err;
};

// A private temporary directory removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RunOptions {
  // Variables set for the child (an empty optional removes the variable).
  std::map<std::string, std::optional<std::string>> env;
  std::string stdinData;
  double timeoutSeconds = 60;
};

// The child starts from this process's environment with CI variables and
// VORN_* removed, HOME and VORN_CLI_HOME pointing at `home`, then opts.env.
RunResult runBinary(const std::string& binary, const std::vector<std::string>& args,
                    const std::string& home, const RunOptions& opts = {});

// A session against the built vorn-admin with its own private home.
class Cli {
 public:
  Cli();
  RunResult run(const std::vector<std::string>& args, const RunOptions& opts = {}) const;
  // The same run as another user (user and group id `uid`, no other
  // groups), through setpriv; the suite must run as root for that.
  RunResult runAs(unsigned uid, const std::vector<std::string>& args,
                  const RunOptions& opts = {}) const;
  const std::string& home() const { return home_.path(); }
  std::string credentialsPath() const { return home_.file("credentials.json"); }

 private:
  TempDir home_;
};

// The path of an executable named `name` on PATH, or "" when there is none.
std::string findProgram(const std::string& name);

// A start of the binary that the caller waits for itself (spawnBinary).
struct SpawnOptions {
  std::string binary = VORN_BINARY;
  std::vector<std::string> args;
  std::string home;                 // HOME and VORN_CLI_HOME
  std::string cwd;                  // empty: this process's
  int in = -1, out = -1, err = -1;  // descriptors for 0, 1 and 2; -1 is /dev/null
  bool ignoreSIGPIPE = false;
  bool unlimitedCore = false;    // RLIMIT_CORE raised as far as it goes
  std::vector<std::string> env;  // further NAME=VALUE entries
};

// Starts the binary with only HOME, VORN_CLI_HOME, PATH, the sanitizer
// settings of the test run and o.env in its environment; returns its pid.
pid_t spawnBinary(const SpawnOptions& o);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data);

}  // namespace vorn::support

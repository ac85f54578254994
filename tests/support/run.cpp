#include "support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "fake/secret_markers.h"

extern char** environ;

namespace vorn::support {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restore write permission on anything a test made read-only, then remove.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

namespace {
bool droppedVariable(const std::string& name) {
  static const char* ci[] = {"CI",          "GITHUB_ACTIONS",   "GITLAB_CI",
                             "BUILDKITE",   "CIRCLECI",         "TRAVIS",
                             "JENKINS_URL", "TEAMCITY_VERSION", "TF_BUILD"};
  for (const char* c : ci)
    if (name == c) return true;
  return name.rfind("VORN_", 0) == 0 || name == "XDG_CONFIG_HOME" || name == "HTTP_PROXY" ||
         name == "HTTPS_PROXY" || name == "http_proxy" || name == "https_proxy" ||
         name == "NO_PROXY" || name == "no_proxy" || name == "ALL_PROXY" || name == "all_proxy";
}
}  // namespace

namespace {

// ---- secret hygiene ------------------------------------------------------------
//
// Every run of vorn-admin is checked against the marker secrets known so far: none may appear
// on stdout or stderr, nor in any file under the run's home other than the
// credentials file. The two commands whose documented output is a credential
// (`sts exchange-token`, `sts assume-role` in JSON) may print one on stdout.

// Values of flags that carry a secret: names holding "secret" or "token",
// except the ones naming a file. A "-stdin" switch takes no value: its
// secrets are the lines of standard input.
void recordArgumentSecrets(const std::vector<std::string>& args, const std::string& stdinData) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a.rfind("--", 0) != 0) continue;
    auto eq = a.find('=');
    std::string_view name = a.substr(0, eq);
    bool secret = (name.find("secret") != std::string_view::npos ||
                   name.find("token") != std::string_view::npos) &&
                  name.find("file") == std::string_view::npos;
    if (!secret) continue;
    if (name.ends_with("-stdin")) {
      std::istringstream lines(stdinData);
      for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        fake::addMarkerSecret(line);
      }
      continue;
    }
    if (eq != std::string_view::npos) {
      fake::addMarkerSecret(std::string(a.substr(eq + 1)));
    } else if (i + 1 < args.size()) {
      fake::addMarkerSecret(args[i + 1]);
    }
  }
}

void recordStoredSecrets(const boost::json::value& v) {
  if (const auto* o = v.if_object()) {
    for (const auto& m : *o) {
      if ((m.key() == "secret_access_key" || m.key() == "session_token") && m.value().is_string()) {
        fake::addMarkerSecret(std::string(m.value().get_string()));
      }
      recordStoredSecrets(m.value());
    }
  } else if (const auto* a = v.if_array()) {
    for (const auto& e : *a) recordStoredSecrets(e);
  }
}

bool printsCredentialByDesign(const std::vector<std::string>& args) {
  bool json = false, assume = false;
  for (const auto& a : args) {
    if (a == "exchange-token") return true;
    if (a == "assume-role") assume = true;
    if (a.find("json") != std::string::npos) json = true;
  }
  return assume && json;
}

// The credentials file, the renewal secrets file (VORN_SECRET_STORE=file) and
// a pending replacement of either (".credentials-*.json",
// ".renewal-secrets-*.json", left by a writer that was killed) are where
// secrets belong.
bool isCredentialsFile(const std::filesystem::path& p) {
  std::string name = p.filename().string();
  for (std::string stem : {"credentials", "renewal-secrets"}) {
    if (name == stem + ".json") return true;
    if (name.rfind("." + stem + "-", 0) == 0 && name.size() > 5 &&
        name.compare(name.size() - 5, 5, ".json") == 0) {
      return true;
    }
  }
  return false;
}

void checkSecretHygiene(const std::vector<std::string>& args, const std::vector<std::string>& dirs,
                        const RunResult& r) {
  for (const auto& dir : dirs) {
    // Tests plant FIFOs, devices and oversized files in its place, which
    // hold no secrets and must not block or flood this check.
    std::error_code fec;
    const std::string path = dir + "/credentials.json";
    if (!std::filesystem::is_regular_file(path, fec) ||
        std::filesystem::file_size(path, fec) > (size_t{16} << 20)) {
      continue;
    }
    std::string stored = readFile(path);
    boost::system::error_code jec;
    auto v = boost::json::parse(stored, jec);
    if (!jec) recordStoredSecrets(v);
  }
  const auto markers = fake::markerSecrets();
  std::string label = "vorn-admin";
  for (size_t i = 0; i < args.size() && i < 3; ++i) label += " " + args[i];
  // Failure messages name a marker by its first characters only.
  auto hint = [](const std::string& m) {
    return m.substr(0, 4) + "... (" + std::to_string(m.size()) + " bytes)";
  };
  const bool stdoutMayHold = printsCredentialByDesign(args);
  for (const auto& m : markers) {
    if (!stdoutMayHold && r.out.find(m) != std::string::npos) {
      ADD_FAILURE() << label << ": marker secret " << hint(m) << " on stdout";
    }
    if (r.err.find(m) != std::string::npos) {
      ADD_FAILURE() << label << ": marker secret " << hint(m) << " on stderr";
    }
  }
  for (const auto& dir : dirs) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file(ec) || isCredentialsFile(it->path())) continue;
      std::string data = readFile(it->path().string());
      for (const auto& m : markers) {
        if (data.find(m) != std::string::npos) {
          ADD_FAILURE() << label << ": marker secret " << hint(m) << " in "
                        << it->path().lexically_relative(dir).string();
        }
      }
    }
  }
}

}  // namespace

RunResult runBinary(const std::string& binary, const std::vector<std::string>& args,
                    const std::string& home, const RunOptions& opts) {
  // Only vorn-admin's own runs are checked; helpers such as secret-tool read
  // the secret store by design.
  const bool checked = binary == VORN_BINARY;
  if (checked) recordArgumentSecrets(args, opts.stdinData);
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq == std::string::npos) continue;
    std::string name = kv.substr(0, eq);
    if (!droppedVariable(name)) env[name] = kv.substr(eq + 1);
  }
  env["HOME"] = home;
  env["VORN_CLI_HOME"] = home;
  for (const auto& [k, v] : opts.env) {
    if (v) {
      env[k] = *v;
    } else {
      env.erase(k);
    }
  }
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings = {binary};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);

  RunResult r;
  size_t written = 0;
  int inFd = in[1];
  if (opts.stdinData.empty()) {
    close(inFd);
    inFd = -1;
  }
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<int64_t>(opts.timeoutSeconds * 1000));
  bool outOpen = true, errOpen = true;
  char buf[65536];
  while (outOpen || errOpen) {
    std::vector<pollfd> fds;
    if (outOpen) fds.push_back({out[0], POLLIN, 0});
    if (errOpen) fds.push_back({err[0], POLLIN, 0});
    if (inFd >= 0) fds.push_back({inFd, POLLOUT, 0});
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds.data(), fds.size(), static_cast<int>(left)) < 0) continue;
    for (auto& p : fds) {
      if (!p.revents) continue;
      if (p.fd == inFd) {
        ssize_t n = write(inFd, opts.stdinData.data() + written, opts.stdinData.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0 || written == opts.stdinData.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      ssize_t n = read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        if (p.fd == out[0]) outOpen = false;
        if (p.fd == err[0]) errOpen = false;
        continue;
      }
      (p.fd == out[0] ? r.out : r.err).append(buf, static_cast<size_t>(n));
    }
  }
  if (inFd >= 0) close(inFd);
  close(out[0]);
  close(err[0]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  std::vector<std::string> dirs = {home};
  if (auto it = env.find("VORN_CLI_HOME"); it != env.end() && it->second != home) {
    dirs.push_back(it->second);
  }
  if (checked) checkSecretHygiene(args, dirs, r);
  return r;
}

std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find(':', i);
    if (j == std::string::npos) j = p.size();
    std::string candidate = p.substr(i, j - i) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    i = j + 1;
  }
  return "";
}

Cli::Cli() = default;

RunResult Cli::run(const std::vector<std::string>& args, const RunOptions& opts) const {
  return runBinary(VORN_BINARY, args, home_.path(), opts);
}

RunResult Cli::runAs(unsigned uid, const std::vector<std::string>& args,
                     const RunOptions& opts) const {
  const std::string id = std::to_string(uid);
  std::vector<std::string> wrapped = {"--reuid=" + id, "--regid=" + id, "--clear-groups",
                                      VORN_BINARY};
  wrapped.insert(wrapped.end(), args.begin(), args.end());
  return runBinary("/usr/bin/setpriv", wrapped, home_.path(), opts);
}

pid_t spawnBinary(const SpawnOptions& o) {
  std::vector<std::string> envStrings = {"HOME=" + o.home, "VORN_CLI_HOME=" + o.home,
                                         "PATH=/usr/bin:/bin"};
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    // Sanitizer settings of the test run carry over to the child.
    if (kv.rfind("ASAN_OPTIONS=", 0) == 0 || kv.rfind("UBSAN_OPTIONS=", 0) == 0 ||
        kv.rfind("TSAN_OPTIONS=", 0) == 0)
      envStrings.push_back(kv);
  }
  envStrings.insert(envStrings.end(), o.env.begin(), o.env.end());
  std::vector<std::string> argStrings = {o.binary};
  argStrings.insert(argStrings.end(), o.args.begin(), o.args.end());
  std::vector<char*> argv, envp;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(o.in >= 0 ? o.in : null, 0);
    dup2(o.out >= 0 ? o.out : null, 1);
    dup2(o.err >= 0 ? o.err : null, 2);
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    signal(SIGPIPE, o.ignoreSIGPIPE ? SIG_IGN : SIG_DFL);
    if (o.unlimitedCore) {
      rlimit core{RLIM_INFINITY, RLIM_INFINITY};
      if (setrlimit(RLIMIT_CORE, &core) != 0) {
        getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = core.rlim_max;
        setrlimit(RLIMIT_CORE, &core);
      }
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}

}  // namespace vorn::support

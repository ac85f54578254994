// The process as the operating system sees it: standard output that cannot
// be written is a failure (a reader that went away is not), and the process
// can be neither dumped nor attached to, so its memory never shows the
// credentials it read.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake/server.h"
#include "support/run.h"

namespace vorn::e2e {
namespace {

std::string drain(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

struct Finished {
  int wait = 0;  // waitpid status
  std::string err;
};

// Runs to the end with stdout on `out` and stderr captured.
Finished runWithStdout(support::SpawnOptions l, int out) {
  int err[2];
  EXPECT_EQ(pipe(err), 0);
  l.out = out;
  l.err = err[1];
  pid_t pid = support::spawnBinary(l);
  close(err[1]);
  Finished f;
  f.err = drain(err[0]);
  close(err[0]);
  waitpid(pid, &f.wait, 0);
  return f;
}

// ---- standard output --------------------------------------------------------------

TEST(StandardOutput, AWriteThatFailsIsAFailure) {
  fake::Server srv;
  srv.setHandler([](const fake::Recorded&) { return fake::Reply::json(200, R"({"id":"r1"})"); });
  support::TempDir home;
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const std::vector<std::vector<std::string>> commands = {
      {"help"},
      {"provisioning", "help"},  // larger than any buffer
      {"version", "--json"},
      {"auth", "modes"},
      {"licensing", "requests-get", "--request", "r1", "--api-base-url", srv.url()},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    Finished f = runWithStdout({.args = args, .home = home.path()}, full);
    ASSERT_TRUE(WIFEXITED(f.wait));
    EXPECT_EQ(WEXITSTATUS(f.wait), 1);
    EXPECT_EQ(f.err, "vorn: cannot write standard output: No space left on device\n");
  }
  // A command that fails by itself keeps its status and says nothing more
  // about an output it never wrote.
  Finished f = runWithStdout({.args = {"nope"}, .home = home.path()}, full);
  EXPECT_EQ(WEXITSTATUS(f.wait), 2);
  EXPECT_EQ(f.err.rfind("vorn-admin: unknown command \"nope\"\n", 0), 0u);
  EXPECT_EQ(f.err.find("cannot write"), std::string::npos);
  close(full);
}

// Runs to the end with standard output on a terminal in raw mode (so that
// the bytes read are the bytes written); returns what the terminal received.
std::string onTerminal(support::SpawnOptions l, Finished& f) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  EXPECT_GE(slave, 0);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  f = runWithStdout(std::move(l), slave);
  close(slave);
  std::string out;
  char buf[4096];
  pollfd pfd{master, POLLIN, 0};
  while (poll(&pfd, 1, 200) > 0 && (pfd.revents & POLLIN) != 0) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(master);
  return out;
}

// An answer printed as received (not JSON: a tier answer, the token or key
// that sts prints) keeps its bytes on a file or a pipe; on a terminal its
// controls are shown as escapes, so the server cannot write to the terminal.
// A JSON answer is the same on both.
TEST(StandardOutput, AnAnswerThatIsNoJSONCannotDriveTheTerminal) {
  const std::string raw =
      "\x1b]52;c;aGk=\x07\x1b[2J\xc2\x9b"
      "31m";
  const std::string json = R"(\u001b]52;c;aGk=\u0007\u001b[2J\u009b31m)";
  const std::string shown = "\\x1b]52;c;aGk=\\x07\\x1b[2J\\u009b31m";
  fake::Server srv;
  srv.setHandler([&](const fake::Recorded& r) {
    if (r.path() == "/oauth2/token")
      return fake::Reply::json(200, R"({"access_token":")" + json + R"("})");
    if (r.path() == "/identity/v1/workload/sts/assume-role")
      return fake::Reply::json(200, R"({"access_key_id":"ASIA)" + json +
                                        R"(","session_token":"st","expiration":")" + json +
                                        R"("})");
    fake::Reply rep;
    rep.headers.emplace_back("Content-Type", "text/plain");
    rep.body = r.path().ends_with("/r1") ? "ok " + raw + "\tend\n" : R"({"a":"\u001b"})";
    return rep;
  });
  struct Case {
    std::vector<std::string> args;
    std::string piped, terminal;
  } cases[] = {
      {{"licensing", "requests-get", "--request", "r1"},
       "ok " + raw + "\tend\n\n",
       "ok " + shown + "\tend\n\n"},
      {{"licensing", "requests-get", "--request", "r2"},
       "{\n  \"a\": \"\\u001b\"\n}\n",
       "{\n  \"a\": \"\\u001b\"\n}\n"},
      {{"sts", "exchange-token", "--subject-token", "subject-jwt-0001", "--audience", "aud"},
       raw + "\n",
       shown + "\n"},
      {{"sts", "assume-role", "--token", "workload-jwt-0001", "--role-vrn", "r",
        "--role-session-name", "s"},
       "ASIA" + raw + "\nexpires " + raw + "\n",
       "ASIA" + shown + "\nexpires " + shown + "\n"},
  };
  support::TempDir home;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--api-base-url", srv.url()});
    Finished f;
    EXPECT_EQ(onTerminal({.args = args, .home = home.path()}, f), c.terminal);
    EXPECT_EQ(WEXITSTATUS(f.wait), 0) << f.err;

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    f = runWithStdout({.args = args, .home = home.path()}, p[1]);
    close(p[1]);
    EXPECT_EQ(drain(p[0]), c.piped);
    close(p[0]);
    EXPECT_EQ(WEXITSTATUS(f.wait), 0) << f.err;
  }
}

TEST(StandardOutput, AClosedPipeEndsTheProcessQuietly) {
  support::TempDir home;
  for (bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE default");
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);  // the reader is gone before the first byte
    Finished f = runWithStdout(
        {.args = {"provisioning", "help"}, .home = home.path(), .ignoreSIGPIPE = ignored}, p[1]);
    close(p[1]);
    EXPECT_EQ(f.err, "");
    if (ignored) {
      ASSERT_TRUE(WIFEXITED(f.wait));
      EXPECT_EQ(WEXITSTATUS(f.wait), 0);
    } else {
      ASSERT_TRUE(WIFSIGNALED(f.wait));
      EXPECT_EQ(WTERMSIG(f.wait), SIGPIPE);
    }
  }
}

TEST(StandardOutput, ComesBeforeStandardErrorOnOneDescriptor) {
  support::Cli cli;
  for (const char* name : {"beta", "alpha"}) {
    auto r = cli.run({"configure", "--profile", "prod", "--name", name, "--account-id",
                      "123456789012", "--access-key-id", "AKIAORDER0000001", "--secret-access-key",
                      "order-secret-0000000001"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  support::SpawnOptions l{.args = {"auth", "status"}, .home = cli.home(), .out = p[1], .err = p[1]};
  pid_t pid = support::spawnBinary(l);
  close(p[1]);
  std::string both = drain(p[0]);
  close(p[0]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  EXPECT_EQ(WEXITSTATUS(ws), 0);
  EXPECT_EQ(both.rfind("alpha            service-user       prod\n"
                       "beta             service-user       prod\n"
                       "note: no stored credential is named \"default\"",
                       0),
            0u)
      << both;
}

// ---- no dump, no debugger -----------------------------------------------------------

std::string procState(pid_t pid) {
  std::string stat = support::readFile("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? "" : stat.substr(close + 2, 1);
}

// Waits until the process blocks (on its standard input); false when it
// ended or never did.
bool waitUntilBlocked(pid_t pid) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    std::string s = procState(pid);
    if (s.empty() || s == "Z") return false;
    if (s == "S") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The proof runs in a helper process of an ordinary user (this test's user,
// or "nobody" when the tests run as root, whose CAP_SYS_PTRACE would attach
// to anything): it starts vorn-admin as its own child, which a parent of the
// same user may trace unless the child made itself non-dumpable.
enum HelperExit {
  HelperOK = 0,
  HelperNoUser = 20,
  HelperEnded = 21,
  HelperStillDumpable = 22,
  HelperAttached = 23,
};

TEST(Process, NeitherDumpableNorTraceableBySameUser) {
  support::TempDir dir;
  // Readable by "nobody": the directory and a copy of the binary.
  chmod(dir.path().c_str(), 0755);
  std::string binary = dir.file("vorn-admin");
  std::filesystem::copy_file(VORN_BINARY, binary);
  chmod(binary.c_str(), 0755);

  pid_t helper = fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    if (geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
        _exit(HelperNoUser);
    }
    int in[2];
    if (pipe(in) != 0) _exit(HelperEnded);
    // Blocks reading the body from standard input, after start-up is done.
    pid_t target = support::spawnBinary({.binary = binary,
                                         .args = {"licensing", "requests-create", "--body-file",
                                                  "-", "--api-base-url", "http://127.0.0.1:9"},
                                         .home = dir.path(),
                                         .in = in[0]});
    close(in[0]);
    int code = HelperOK;
    if (!waitUntilBlocked(target)) {
      code = HelperEnded;
    } else {
      // A non-dumpable process's /proc entries belong to root.
      struct stat st {};
      std::string status = "/proc/" + std::to_string(target) + "/status";
      if (stat(status.c_str(), &st) != 0 || st.st_uid != 0) {
        code = HelperStillDumpable;
      } else if (ptrace(PTRACE_ATTACH, target, nullptr, nullptr) == 0) {
        code = HelperAttached;
        ptrace(PTRACE_DETACH, target, nullptr, nullptr);
      }
    }
    kill(target, SIGKILL);
    waitpid(target, nullptr, 0);
    _exit(code);
  }
  int ws = 0;
  waitpid(helper, &ws, 0);
  ASSERT_TRUE(WIFEXITED(ws));
  if (WEXITSTATUS(ws) == HelperNoUser) GTEST_SKIP() << "cannot switch to the user nobody";
  EXPECT_NE(WEXITSTATUS(ws), HelperEnded) << "vorn-admin ended or never blocked on its input";
  EXPECT_NE(WEXITSTATUS(ws), HelperStillDumpable) << "/proc/PID of vorn-admin not owned by root";
  EXPECT_NE(WEXITSTATUS(ws), HelperAttached) << "a same-user parent could ptrace vorn-admin";
  EXPECT_EQ(WEXITSTATUS(ws), HelperOK);
}

TEST(Process, ACrashLeavesNoCoreWithTheCredentials) {
  const std::string secret = "core-secret-MK-9f1c2e7a5b3d";
  support::Cli cli;
  auto conf = cli.run({"configure", "--profile", "prod", "--account-id", "123456789012",
                       "--access-key-id", "AKIACORE00000001", "--secret-access-key", secret});
  ASSERT_EQ(conf.status, 0) << conf.err;
  support::TempDir cwd;
  SCOPED_TRACE("core_pattern: " + support::readFile("/proc/sys/kernel/core_pattern"));

  int in[2];
  ASSERT_EQ(pipe(in), 0);
  // Blocks reading the body from standard input, with the credential loaded.
  pid_t target = support::spawnBinary({.args = {"licensing", "requests-create", "--body-file", "-",
                                                "--api-base-url", "http://127.0.0.1:9"},
                                       .home = cli.home(),
                                       .cwd = cwd.path(),
                                       .in = in[0],
                                       .unlimitedCore = true});
  close(in[0]);
  bool blocked = waitUntilBlocked(target);
  kill(target, SIGABRT);
  int ws = 0;
  waitpid(target, &ws, 0);
  close(in[1]);
  ASSERT_TRUE(blocked) << "vorn-admin ended or never blocked on its input";
  ASSERT_TRUE(WIFSIGNALED(ws));
  EXPECT_EQ(WTERMSIG(ws), SIGABRT);
  EXPECT_FALSE(WCOREDUMP(ws)) << "the kernel wrote a core dump";
  for (const auto& dir : {cwd.path(), cli.home()}) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file() || e.path().filename() == "credentials.json") continue;
      EXPECT_NE(e.path().filename().string().rfind("core", 0), 0u) << e.path();
      EXPECT_EQ(support::readFile(e.path().string()).find(secret), std::string::npos) << e.path();
    }
  }
}

}  // namespace
}  // namespace vorn::e2e

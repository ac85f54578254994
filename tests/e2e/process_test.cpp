// The process as the operating system sees it: standard output that cannot
// be written is a failure (a reader that went away is not).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake/server.h"
#include "support/run.h"

extern char** environ;

namespace vorn::testing {
namespace {

struct Launch {
  std::string binary = VORN_BINARY;
  std::vector<std::string> args;
  std::string home;
  std::string cwd;
  int in = -1, out = -1, err = -1;  // -1: /dev/null
  bool ignoreSIGPIPE = false;
};

// Starts the binary as Launch says; returns its pid.
pid_t start(const Launch& l) {
  std::vector<std::string> envStrings = {"HOME=" + l.home, "VORN_CLI_HOME=" + l.home,
                                         "PATH=/usr/bin:/bin"};
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    // Sanitizer settings of the test run carry over to the child.
    if (kv.rfind("ASAN_OPTIONS=", 0) == 0 || kv.rfind("UBSAN_OPTIONS=", 0) == 0)
      envStrings.push_back(kv);
  }
  std::vector<std::string> argStrings = {l.binary};
  argStrings.insert(argStrings.end(), l.args.begin(), l.args.end());
  std::vector<char*> argv, envp;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(l.in >= 0 ? l.in : null, 0);
    dup2(l.out >= 0 ? l.out : null, 1);
    dup2(l.err >= 0 ? l.err : null, 2);
    if (!l.cwd.empty() && chdir(l.cwd.c_str()) != 0) _exit(126);
    signal(SIGPIPE, l.ignoreSIGPIPE ? SIG_IGN : SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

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
Finished runWithStdout(Launch l, int out) {
  int err[2];
  EXPECT_EQ(pipe(err), 0);
  l.out = out;
  l.err = err[1];
  pid_t pid = start(l);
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
  TempDir home;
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

TEST(StandardOutput, AClosedPipeEndsTheProcessQuietly) {
  TempDir home;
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
  Cli cli;
  for (const char* name : {"beta", "alpha"}) {
    auto r = cli.run({"configure", "--profile", "prod", "--name", name, "--account-id",
                      "123456789012", "--access-key-id", "AKIAORDER0000001", "--secret-access-key",
                      "order-secret-0000000001"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  Launch l{.args = {"auth", "status"}, .home = cli.home(), .out = p[1], .err = p[1]};
  pid_t pid = start(l);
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

}  // namespace
}  // namespace vorn::testing

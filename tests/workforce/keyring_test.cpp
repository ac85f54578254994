// The Secret Service backend against a real gnome-keyring-daemon on a private
// D-Bus session. Each scenario runs the store in a child process (this test
// binary re-run on the probe below), because glib keeps one session-bus
// connection per process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "auth/workforce/keyring.h"
#include "support/keyring_session.h"
#include "support/run.h"

namespace vorn::auth::workforce {
namespace {

using support::KeyringSession;
using support::RunOptions;

// Runs VORN_PROBE_OPS ("set name secret", "get name", "delete name", one per
// line) and writes one result line per operation to VORN_PROBE_OUT.
TEST(DISABLED_KeyringProbe, Run) {
  // The DISABLED_ prefix keeps gtest from running this in a normal run; `runProbe` enables it by
  // flag and filters for it alone.
  const char* ops = std::getenv("VORN_PROBE_OPS");
  const char* outPath = std::getenv("VORN_PROBE_OUT");
  if (!ops || !outPath) GTEST_SKIP() << "only run by the keyring tests";
  KeyringSecretStore::Options o;
  // Without the variable the store's own default timeout applies.
  if (const char* t = std::getenv("VORN_PROBE_TIMEOUT_MS")) {
    o.Timeout = std::chrono::milliseconds(std::atoi(t));
  }
  KeyringSecretStore store(o);
  std::ofstream out(outPath);
  std::istringstream in(ops);
  std::string op, name, secret;
  // Words are split at whitespace, so neither a name nor a secret in the script may contain a
  // space. `set` takes a third word; the other operations do not.
  while (in >> op >> name) {
    if (op == "set") {
      in >> secret;
      auto st = store.set(name, secret);
      out << (st.ok() ? "ok" : "err " + st.error().Message) << "\n";
    } else if (op == "get") {
      auto r = store.get(name);
      out << (r.ok() ? "ok " + *r : "err " + r.error().Message) << "\n";
    } else {
      // Any word other than `set` or `get` ends up here, so a misspelt operation would delete.
      auto st = store.deleteSecret(name);
      out << (st.ok() ? "ok" : "err " + st.error().Message) << "\n";
    }
    // `_Exit` below neither flushes streams nor runs destructors, so a line still in the buffer
    // would be lost.
    out.flush();
  }
  // The status is 0 whatever the operations returned, so callers must check the lines as well.
  std::_Exit(0);  // a worker stuck on a frozen service must not hold the exit
}

// Holds one line per finished operation, in script order. `seconds` covers the whole child
// process, its start included.
struct Probe {
  int status;
  std::vector<std::string> lines;
  double seconds;
};

Probe runProbe(const std::map<std::string, std::optional<std::string>>& env, const std::string& ops,
               int timeoutMs = 10000) {
  support::TempDir dir;
  RunOptions o;
  o.env = env;
  // Set after the caller's environment is copied, so the probe's own variables win.
  o.env["VORN_PROBE_OPS"] = ops;
  o.env["VORN_PROBE_OUT"] = dir.file("out");
  o.env["VORN_PROBE_TIMEOUT_MS"] = std::to_string(timeoutMs);
  o.timeoutSeconds = 60;
  char exe[4096];
  // `readlink` adds no terminator, hence the spare byte and the explicit zero. If it fails with
  // -1, the index falls back to 0 and the path is empty.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = 0;
  auto start = std::chrono::steady_clock::now();
  auto r = support::runBinary(
      exe, {"--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_KeyringProbe.Run"},
      dir.path(), o);
  Probe p;
  p.status = r.status;
  p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::istringstream lines(support::readFile(dir.file("out")));
  for (std::string l; std::getline(lines, l);) p.lines.push_back(l);
  return p;
}

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in `SetUp` also skips the test body, so no test uses the null `session_`.
    if (auto missing = KeyringSession::missingTools(); !missing.empty()) GTEST_SKIP() << missing;
    session_ = std::make_unique<KeyringSession>();
  }
  std::unique_ptr<KeyringSession> session_;
};

TEST_F(Keyring, StoresReplacesReadsAndDeletesInLoginCollection) {
  auto p = runProbe(session_->env(), "set alice tok1\nset alice tok2\nget alice\nset bob b1\n");
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.lines, (std::vector<std::string>{"ok", "ok", "ok tok2", "ok"}));

  // One item per account, with the attributes, label, collection and
  // content type the secret store shares with other tools.
  auto search = session_->secretTool(
      {"search", "--all", "username", "alice", "service", "vorn-cli-workforce-renewal"});
  ASSERT_EQ(search.status, 0) << search.err;
  EXPECT_NE(search.out.find("label = Password for 'alice' on 'vorn-cli-workforce-renewal'"),
            std::string::npos)
      << search.out;
  // secret-tool writes the attributes on stderr.
  EXPECT_NE(search.err.find("attribute.username = alice"), std::string::npos) << search.err;
  EXPECT_NE(search.err.find("attribute.service = vorn-cli-workforce-renewal"), std::string::npos);
  auto login = session_->dbusItems("/org/freedesktop/secrets/collection/login");
  // Alice was set twice and still counts once, so the second `set` replaced the item.
  EXPECT_EQ(login.size(), 2u) << "alice and bob, in the login collection";
  EXPECT_NE(search.out.find("secret = tok2"), std::string::npos);
  size_t items = 0;
  // `secret-tool` heads each item with its path in square brackets, so counting `[/` counts items.
  // Starting at `at + 1` moves past the last match.
  for (size_t at = search.out.find("[/"); at != std::string::npos;
       at = search.out.find("[/", at + 1))
    ++items;
  EXPECT_EQ(items, 1u) << search.out;
  EXPECT_EQ(session_->lookup("bob"), "b1");

  // A new process on the same session, so the results depend on what the service kept, not on the
  // store object. The second delete of alice finds nothing and still answers ok.
  p = runProbe(session_->env(), "delete alice\nget alice\ndelete alice\nget bob\n");
  EXPECT_EQ(p.lines, (std::vector<std::string>{
                         "ok",
                         "err workforce renewal session is unavailable; run `vorn auth workforce "
                         "login` again",
                         "ok", "ok b1"}));
  EXPECT_EQ(session_->lookup("alice"), std::nullopt);
}

TEST_F(Keyring, ReadsAnItemWrittenByAnotherTool) {
  // `secret-tool` reads the secret from standard input. The label `x` is not the one the store
  // writes, so the read below works only if items are found by their attributes.
  auto w = session_->secretTool(
      {"store", "--label=x", "username", "carol", "service", "vorn-cli-workforce-renewal"},
      "from-tool");
  ASSERT_EQ(w.status, 0) << w.err;
  auto p = runProbe(session_->env(), "get carol\n");
  EXPECT_EQ(p.lines, (std::vector<std::string>{"ok from-tool"}));
}

TEST_F(Keyring, ServiceThatNeverAnswersEndsWithinTheBound) {
  session_->freeze();
  auto p = runProbe(session_->env(), "get alice\nset alice t\n", 1000);
  // Comes before the assertions, because a failed ASSERT returns at once and would leave the
  // service frozen for the teardown.
  session_->thaw();
  EXPECT_EQ(p.status, 0);
  // Both operations must report: the second has to reach its own timeout after the first one gave
  // up.
  ASSERT_EQ(p.lines.size(), 2u);
  for (const auto& l : p.lines) {
    EXPECT_EQ(l, "err secret store: the Secret Service did not answer within 1s");
  }
  // Two timeouts of 1 second take about 2 seconds plus the process start. The limit leaves room
  // for a slow machine but stays far below the 60 seconds the child is allowed.
  EXPECT_LT(p.seconds, 10.0);
}

TEST(KeyringUnavailable, NoSessionBusOrNoLibraryIsAClearError) {
  support::TempDir dir;
  // The address names a socket in a new, empty directory, so connecting to it fails.
  auto p = runProbe(
      {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.file("no-bus")}, {"DISPLAY", std::nullopt}},
      "get alice\nset alice t\ndelete alice\n");
  EXPECT_EQ(p.status, 0);
  ASSERT_EQ(p.lines.size(), 3u);
  for (const auto& l : p.lines) {
    EXPECT_EQ(l.rfind("err secret store: ", 0), 0u) << l;
    EXPECT_EQ(l.find("unavailable; run"), std::string::npos) << l;  // not a "not found"
  }

  // Construction succeeds even with a library that cannot be loaded; the error comes from the
  // operations. This runs without a child process, since with no library there is no bus
  // connection to keep.
  KeyringSecretStore missing({.Library = "libsecret-does-not-exist.so.0"});
  auto r = missing.get("alice");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message.rfind("secret store: libsecret is not available (", 0), 0u)
      << r.error().Message;
  EXPECT_FALSE(missing.set("alice", "x").ok());
  EXPECT_FALSE(missing.deleteSecret("alice").ok());
}

}  // namespace
}  // namespace vorn::auth::workforce

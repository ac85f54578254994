// A credentials file planted by another local user: the binary runs as one
// user against files owned by another, and must refuse them before it sends
// anything or asks the secret store for the renewal secret the planted issuer
// would receive.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "fake/server.h"
#include "support/run.h"
#include "text/instant.h"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Runs the commands under one uid against a credentials file that belongs to another uid, or lies
// in a directory that does, and expects an exact refusal with nothing changed. The fixture lays
// out the file with chosen owners and modes, while a fake server and a listening socket record
// whether a command reached the network or the session bus. A control run on a properly owned file
// comes first: without it, an unchanged connection count later could not show that the refusal
// came before the secret lookup.
constexpr unsigned kVictim = 65534;    // runs the commands
constexpr unsigned kAttacker = 65533;  // planted the file or owns the directory

// A D-Bus session bus address that counts the connections made to it and
// drops them: reading the renewal secret connects here first.
class BusListener {
 public:
  explicit BusListener(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    // The chain stops at the first failure and ok() reports it. Root creates the socket, and Linux
    // wants write permission on it to connect, hence the 0777 for commands run as another uid.
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
             ::chmod(path.c_str(), 0777) == 0 && ::listen(fd_, 16) == 0;
    if (bound_) thread_ = std::thread([this] { serve(); });
  }
  ~BusListener() {
    ::shutdown(fd_, SHUT_RDWR);  // wakes the accept
    // Joined before the close, so serve() cannot call accept on a descriptor number that has
    // already been released.
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  bool ok() const { return bound_; }
  std::string address() const { return "unix:path=" + path_; }
  int connections() const { return connections_.load(); }

 private:
  void serve() {
    for (;;) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      // Counted before the close: a client that sees its connection dropped is already in the
      // total.
      ++connections_;
      ::close(c);
    }
  }
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

struct TwoUsers : ::testing::Test {
  fake::Server server;
  Cli cli;
  std::string dir = cli.home() + "/vorn";
  std::string path = dir + "/credentials.json";

  void SetUp() override {
    if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv"))
      GTEST_SKIP() << "running as two users needs root and setpriv";
    ASSERT_EQ(::chown(cli.home().c_str(), kVictim, kVictim), 0);
  }

  // A workforce session that needs renewing now, from an issuer served by
  // the fake server, and a service-user key.
  std::string planted() const {
    // Recomputed on each call, so each layout starts with a session 120 seconds from expiry,
    // however long the earlier runs took.
    const std::string expiry = text::formatRFC3339(text::now().addSeconds(120).utc());
    return "{\"version\":1,\"credentials\":["
           "{\"name\":\"default\",\"kind\":\"workforce-sts\",\"profile\":\"prod\","
           "\"account_id\":\"acct-1\",\"permission_set_id\":\"ps-1\",\"duration_seconds\":3600,"
           "\"realm\":\"acme\",\"issuer\":\"" +
           server.url() +
           "/realms/acme\",\"access_key_id\":\"ASIAPLANTED\","
           "\"secret_access_key\":\"planted-secret-marker\","
           "\"session_token\":\"planted-session-marker\",\"expiration\":\"" +
           expiry +
           "\",\"no_console_access\":true},"
           "{\"name\":\"svc\",\"kind\":\"service-user\",\"profile\":\"prod\","
           "\"account_id\":\"acct-1\",\"access_key_id\":\"AKIAPLANTED\","
           "\"secret_access_key\":\"planted-svc-secret\",\"no_console_access\":true}]}\n";
  }

  // Rebuilds the directory from scratch, so nothing a previous run left there carries over. Modes
  // are set explicitly after the write, so the umask of the root process does not decide them.
  void lay(unsigned dirOwner, mode_t dirMode, unsigned fileOwner, mode_t fileMode) {
    fs::remove_all(dir);
    ASSERT_TRUE(fs::create_directory(dir));
    writeFile(path, planted());
    ASSERT_EQ(::chown(dir.c_str(), dirOwner, dirOwner), 0);
    ASSERT_EQ(::chmod(dir.c_str(), dirMode), 0);
    ASSERT_EQ(::chown(path.c_str(), fileOwner, fileOwner), 0);
    ASSERT_EQ(::chmod(path.c_str(), fileMode), 0);
  }
};

TEST_F(TwoUsers, AFileOrDirectoryOfAnotherUserIsRefusedBeforeAnythingIsSent) {
  BusListener bus(cli.home() + "/bus");
  ASSERT_TRUE(bus.ok());
  const RunOptions opts{
      .env = {{"VORN_CLI_HOME", dir}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}},
      .timeoutSeconds = 60};
  const std::string url = server.url();
  const std::string victim = std::to_string(kVictim), attacker = std::to_string(kAttacker);

  // Control: the same file, the victim's own, is used: the near-expiry
  // session goes to the secret store for its renewal secret.
  lay(kVictim, 0700, kVictim, 0600);
  auto own = cli.runAs(kVictim, {"--api-base-url", url, "licensing", "requests-get"}, opts);
  // The listener drops the connection, so the renewal secret cannot be read and the command ends
  // with status 1.
  EXPECT_EQ(own.status, 1) << own.err;
  EXPECT_EQ(own.err.rfind("vorn: workforce session renewal failed: ", 0), 0u) << own.err;
  EXPECT_GE(bus.connections(), 1) << "the control run never asked the secret store";
  const int controlConnections = bus.connections();

  // Each layout has one wrong owner, and modes that still let uid 65534 read the file: 0644 on the
  // file of uid 65533, then 0755 on the directory of uid 65533. The refusal therefore rests on
  // ownership and not on a failed open.
  struct Layout {
    unsigned dirOwner;
    mode_t dirMode;
    unsigned fileOwner;
    mode_t fileMode;
    std::string why;
  } layouts[] = {
      {kVictim, 0700, kAttacker, 0644,
       "it is owned by uid " + attacker + ", not by you (uid " + victim +
           ") or root; if you trust it, fix with `chown " + victim + " " + path + "`"},
      {kAttacker, 0755, kVictim, 0600,
       "its directory " + dir + " is owned by uid " + attacker + ", not by you (uid " + victim +
           ") or root; if you trust it, fix with `chown " + victim + " " + dir + "`"},
  };
  // The svc row selects the key without an expiration, so the refusal is shown not to depend on a
  // session that needs renewal.
  struct Command {
    Args args;
    int status;
    std::string prefix;
  } commands[] = {
      {{"--api-base-url", url, "licensing", "requests-get", "--request", "r1"}, 2, "vorn: "},
      {{"--auth", "svc", "--api-base-url", url, "licensing", "requests-get", "--request", "r1"},
       2,
       "vorn: "},
      {{"auth", "status"}, 1, "vorn auth status: "},
      {{"auth", "workforce", "renew", "--api-base-url", url}, 2, "vorn auth workforce renew: "},
      {{"auth", "logout", "--api-base-url", url}, 1, "vorn auth logout: "},
      {{"auth", "workforce", "login", "--email", "a@example.com", "--account-id", "acct-1",
        "--permission-set-id", "ps-1", "--api-base-url", url},
       1,
       "vorn auth workforce login: "},
      {{"configure", "--account-id", "a", "--access-key-id", "AKIAX", "--secret-access-key",
        "victim-secret-flag"},
       2,
       "vorn configure: "},
  };
  for (const auto& l : layouts) {
    lay(l.dirOwner, l.dirMode, l.fileOwner, l.fileMode);
    // Kept to show that login, logout and configure, which change stored credentials when they
    // succeed, left the bytes alone.
    const std::string before = readFile(path);
    for (const auto& c : commands) {
      auto r = cli.runAs(kVictim, c.args, opts);
      EXPECT_EQ(r.status, c.status) << c.prefix << l.why;
      EXPECT_EQ(r.out, "") << c.prefix;
      EXPECT_EQ(r.err, c.prefix + "refusing " + path + ": " + l.why + "\n");
      for (const char* m : {"planted-secret-marker", "planted-session-marker", "planted-svc-secret",
                            "victim-secret-flag"}) {
        EXPECT_EQ(r.err.find(m), std::string::npos) << m;
      }
    }
    EXPECT_EQ(readFile(path), before);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // In the first layout this also catches a replacement with equal bytes: a file newly created
    // by the command would belong to 65534, not 65533.
    EXPECT_EQ(st.st_uid, l.fileOwner);
  }
  // Covers the control run as well, which stopped at the secret lookup before it contacted the
  // issuer.
  EXPECT_TRUE(server.requests().empty()) << server.requests().size() << " requests sent";
  EXPECT_EQ(bus.connections(), controlConnections) << "the secret store was asked";
}

}  // namespace
}  // namespace vorn::testing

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
#include <map>
#include <optional>
#include <thread>

#include "fake/server.h"
#include "support/run.h"
#include "text/instant.h"

namespace vorn::e2e {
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
  support::Cli cli;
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

  void lay(unsigned dirOwner, mode_t dirMode, unsigned fileOwner, mode_t fileMode) {
    fs::remove_all(dir);
    ASSERT_TRUE(fs::create_directory(dir));
    support::writeFile(path, planted());
    ASSERT_EQ(::chown(dir.c_str(), dirOwner, dirOwner), 0);
    ASSERT_EQ(::chmod(dir.c_str(), dirMode), 0);
    ASSERT_EQ(::chown(path.c_str(), fileOwner, fileOwner), 0);
    ASSERT_EQ(::chmod(path.c_str(), fileMode), 0);
  }
};

TEST_F(TwoUsers, AFileOrDirectoryOfAnotherUserIsRefusedBeforeAnythingIsSent) {
  BusListener bus(cli.home() + "/bus");
  ASSERT_TRUE(bus.ok());
  const support::RunOptions opts{
      .env = {{"VORN_CLI_HOME", dir}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}},
      .timeoutSeconds = 60};
  const std::string url = server.url();
  const std::string victim = std::to_string(kVictim), attacker = std::to_string(kAttacker);

  // Control: the same file, the victim's own, is used: the near-expiry
  // session goes to the secret store for its renewal secret.
  lay(kVictim, 0700, kVictim, 0600);
  auto own = cli.runAs(kVictim, {"--api-base-url", url, "licensing", "requests-get"}, opts);
  EXPECT_EQ(own.status, 1) << own.err;
  EXPECT_EQ(own.err.rfind("vorn: workforce session renewal failed: ", 0), 0u) << own.err;
  EXPECT_GE(bus.connections(), 1) << "the control run never asked the secret store";
  const int controlConnections = bus.connections();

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
    const std::string before = support::readFile(path);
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
    EXPECT_EQ(support::readFile(path), before);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, l.fileOwner);
  }
  EXPECT_TRUE(server.requests().empty()) << server.requests().size() << " requests sent";
  EXPECT_EQ(bus.connections(), controlConnections) << "the secret store was asked";
}

// Root saving where another user could reach: a directory of theirs (named
// by VORN_CLI_HOME, or found under a HOME that sudo -E kept), or a symbolic
// link of theirs on the way to a directory of root's. Refused before anything
// is written: no file, no temporary file, no mode changed.
TEST_F(TwoUsers, RootSavesNothingWhereAnotherUserCouldReachIt) {
  const std::string theirs = cli.home() + "/theirs", userHome = cli.home() + "/user",
                    roots = cli.home() + "/roots", link = cli.home() + "/link";
  const std::string theirConfig = userHome + "/.config/vorn";
  for (const std::string& d : {theirs, theirConfig, roots}) ASSERT_TRUE(fs::create_directories(d));
  ASSERT_EQ(::chmod(roots.c_str(), 0700), 0);
  for (const std::string& d : {theirs, userHome, userHome + "/.config", theirConfig}) {
    ASSERT_EQ(::chown(d.c_str(), kAttacker, kAttacker), 0);
    ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
  }
  fs::create_symlink(roots, link);
  ASSERT_EQ(::lchown(link.c_str(), kAttacker, kAttacker), 0);

  const std::string attacker = std::to_string(kAttacker);
  auto ownedDir = [&](const std::string& d) {
    return "its directory " + d + " is owned by uid " + attacker +
           ", not by you (uid 0) or root; if you trust it, fix with `chown 0 " + d + "`";
  };
  const std::string theirLink = link + " is a symbolic link owned by uid " + attacker +
                                ", not by you (uid 0) or root; if you trust it, fix with "
                                "`chown -h 0 " +
                                link + "`";
  struct Case {
    std::map<std::string, std::optional<std::string>> env;
    std::string file, why;
    bool readsRefused;
  } cases[] = {
      {{{"VORN_CLI_HOME", theirs}}, theirs + "/credentials.json", ownedDir(theirs), false},
      {{{"VORN_CLI_HOME", std::nullopt}, {"HOME", userHome}},
       theirConfig + "/credentials.json",
       ownedDir(theirConfig),
       false},
      {{{"VORN_CLI_HOME", link}}, link + "/credentials.json", theirLink, true},
      {{{"VORN_CLI_HOME", link + "/vorn"}}, link + "/vorn/credentials.json", theirLink, true},
  };
  for (const auto& c : cases) {
    const support::RunOptions opts{.env = c.env};
    auto saved = cli.run({"configure", "--account-id", "a", "--access-key-id", "AKIAX",
                          "--secret-access-key", "root-secret-flag"},
                         opts);
    EXPECT_EQ(saved.status, 2) << c.file;
    EXPECT_EQ(saved.err, "vorn configure: refusing " + c.file + ": " + c.why + "\n");
    if (c.readsRefused) {
      auto status = cli.run({"auth", "status"}, opts);
      EXPECT_EQ(status.status, 1) << c.file;
      EXPECT_EQ(status.err, "vorn auth status: refusing " + c.file + ": " + c.why + "\n");
    }
  }
  for (const std::string& d : {theirs, theirConfig, roots}) {
    EXPECT_TRUE(fs::is_empty(d)) << d << " was written into";
    struct stat st {};
    ASSERT_EQ(::stat(d.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, d == roots ? 0700u : 0755u) << d;
  }
}

// The user's own links are followed, and a credentials file that is a link
// stays one: a save replaces the file it leads to. A parent directory that
// others may write to is no reason to refuse: only who could replace an
// entry on the way matters, and no entry of another user is followed.
TEST_F(TwoUsers, OwnLinksAreFollowedAndALinkedFileStaysLinked) {
  const std::string h = cli.home();
  for (const char* d : {"/real", "/v", "/dot", "/shared/vorn"}) {
    ASSERT_TRUE(fs::create_directories(h + d));
    ASSERT_EQ(::chown((h + d).c_str(), kVictim, kVictim), 0);
  }
  ASSERT_EQ(::chmod((h + "/shared").c_str(), 0775), 0);  // root's, its group may write
  fs::create_symlink(h + "/real", h + "/mine");
  fs::create_symlink("../dot/credentials.json", h + "/v/credentials.json");
  for (const char* l : {"/mine", "/v/credentials.json"}) {
    ASSERT_EQ(::lchown((h + l).c_str(), kVictim, kVictim), 0);
  }
  struct Case {
    std::string home, stored, link;  // VORN_CLI_HOME, where the file lands, a link that stays
  } cases[] = {
      {h + "/mine", h + "/real/credentials.json", h + "/mine"},
      {h + "/v", h + "/dot/credentials.json", h + "/v/credentials.json"},
      {h + "/shared/vorn", h + "/shared/vorn/credentials.json", ""},
  };
  for (const auto& c : cases) {
    const support::RunOptions opts{.env = {{"VORN_CLI_HOME", c.home}}};
    for (const char* name : {"first", "second"}) {
      auto r = cli.runAs(kVictim,
                         {"configure", "--name", name, "--account-id", "a", "--access-key-id",
                          "AKIAX", "--secret-access-key", "victim-secret-flag"},
                         opts);
      EXPECT_EQ(r.status, 0) << c.home << ": " << r.err;
    }
    auto status = cli.runAs(kVictim, {"auth", "status"}, opts);
    EXPECT_EQ(status.out,
              "first            service-user       prod\n"
              "second           service-user       prod\n")
        << c.home << ": " << status.err;
    struct stat st {};
    ASSERT_EQ(::lstat(c.stored.c_str(), &st), 0) << c.stored;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.stored;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << c.stored;
    EXPECT_EQ(st.st_uid, kVictim) << c.stored;
    if (!c.link.empty()) {
      EXPECT_TRUE(fs::is_symlink(c.link)) << c.link << " was replaced";
    }
  }
}

}  // namespace
}  // namespace vorn::e2e

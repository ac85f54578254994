/*
 * Tests the lock directory that lets one holder at a time work on a credential, and the renewal
 * that trades a stored refresh token for a new session. The lock tests plant a lock with a chosen
 * record and date, then try to take it under a deadline: a long one where takeover is expected, a
 * short one where waiting is. The renewal tests share a frozen clock, a secret store and a
 * scripted platform that counts refreshes and sessions. A full renewal sends discovery, token and
 * STS requests in that order, and a rotated refresh token must be stored before the session is
 * requested.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "auth/workforce/file_secrets.h"
#include "auth/workforce/lock.h"
#include "auth/workforce/lock_holder.h"
#include "auth/workforce/renew.h"
#include "credentials/store.h"
#include "support/run.h"
#include "text/text.h"
#include "workforce/fakes.h"

namespace vorn::auth::workforce {
namespace {

// Dates the entry at path (a symbolic link itself, not what it leads to).
void setAge(const std::string& path, int seconds) {
  struct timespec ts[2];
  clock_gettime(CLOCK_REALTIME, &ts[0]);
  // Counted back from the wall clock, so a negative age dates the entry in the future. Access and
  // modification time get the same value.
  ts[0].tv_sec -= seconds;
  ts[1] = ts[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0);
}

// Directory order is unspecified, so the names are sorted to compare with a literal list. Dot
// files are included, which is how a leftover lock or takeover guard shows up.
std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The exact file name is pinned because processes meet only through it: one that derived another
// name for the same credential would not see the lock and would renew alongside the holder.
TEST(RenewalLock, PathIsDerivedFromTheNameNextToTheCredentialsFile) {
  EXPECT_EQ(renewalLockPath("/h/vorn/credentials.json", "default"),
            "/h/vorn/.workforce-renew-37a8eec1ce19687d.lock");
  EXPECT_NE(renewalLockPath("/h/credentials.json", "a"),
            renewalLockPath("/h/credentials.json", "b"));
}

// The credentials path lies two directories deep in an empty temporary directory. Tests that do
// not create those directories themselves rely on the lock code to do it.
class LockTest : public ::testing::Test {
 protected:
  support::TempDir dir;
  std::string creds() const { return dir.file("sub/vorn/credentials.json"); }
  std::string lock(const std::string& name = "default") const {
    return renewalLockPath(creds(), name);
  }
  // The action always fails, so the error tells what happened: "action failed" means the lock was
  // taken, "context deadline exceeded" means it was not. Each successful take thus also checks
  // release after a failure. The flag is only ever set here, so callers must start it at false.
  util::Result<credentials::Credential> run(util::Deadline d, bool* ran,
                                            const std::string& name = "default") {
    return withCredentialLock(d, creds(), name, [&]() -> util::Result<credentials::Credential> {
      *ran = true;
      struct stat st;
      EXPECT_EQ(stat(lock(name).c_str(), &st), 0) << "held while the action runs";
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      // The record has to be complete before the action starts, because other processes decide
      // from it whether the holder is still alive.
      auto holder = parseLockHolder(support::readFile(lock(name) + "/" + kLockHolderFile));
      EXPECT_TRUE(holder && holder->Pid == getpid()) << "the holder is recorded in the lock";
      return util::Error("action failed");
    });
  }
};

TEST_F(LockTest, CreatesDirectoryHoldsLockAndReleasesItAfterAFailure) {
  bool ran = false;
  auto r = run(util::Deadline::none(), &ran);
  EXPECT_TRUE(ran);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message, "action failed");
  // The action failed, yet the lock directory and its record are gone, so the next caller need not
  // wait for them to age.
  EXPECT_TRUE(listDir(dir.file("sub/vorn")).empty());
  struct stat st;
  ASSERT_EQ(stat(dir.file("sub/vorn").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// This lock has no holder record, so only its date can tell whether it was abandoned. The limit
// lies between the two ages tried, 119 and 121 seconds.
TEST_F(LockTest, StaleLockIsTakenOverFreshOneIsWaitedFor) {
  std::filesystem::create_directories(dir.file("sub/vorn"));
  ASSERT_EQ(mkdir(lock().c_str(), 0700), 0);

  // With the 350 ms wait the lock reaches about 119.35 seconds, still short of two minutes, so it
  // does not turn stale while the caller is waiting.
  setAge(lock(), 119);
  bool ran = false;
  auto start = std::chrono::steady_clock::now();
  auto r = run(util::Deadline::in(std::chrono::milliseconds(350)), &ran);
  EXPECT_FALSE(ran);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message, "context deadline exceeded");
  // Shows that the caller really waited instead of giving up at the first look; 300 ms leaves
  // slack below the 350 ms deadline.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_TRUE(std::filesystem::exists(lock()));

  setAge(lock(), 121);  // left by a killed process two minutes ago
  r = run(util::Deadline::in(std::chrono::seconds(5)), &ran);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(listDir(dir.file("sub/vorn")).empty()) << "no lock or takeover leftovers";
}

// Something other than a lock directory at the lock's name, or at the name
// of its takeover guard, planted by another user: judged by the entry itself
// and, once old enough, removed without following a link.
TEST_F(LockTest, StaleNonDirectoriesAreTakenOverWithoutFollowingThem) {
  const std::string vorn = dir.file("sub/vorn"), target = dir.file("target");
  std::filesystem::create_directories(vorn);
  std::filesystem::create_directories(target);
  // Bait behind the link: a takeover that followed it would find a holder file here and could
  // delete it. The listing of the target after each case shows that it survived.
  support::writeFile(target + "/" + kLockHolderFile, "not the lock's");
  const auto link = [&](const std::string& to) {
    // The inner function copies the target path, because it is called after the outer one has
    // returned and its argument is gone.
    return [to](const std::string& at) { ASSERT_EQ(symlink(to.c_str(), at.c_str()), 0); };
  };
  struct Case {
    const char* what;
    std::function<void(const std::string&)> plant;
    bool atGuard;  // planted as the takeover guard of a stale lock directory
    int ageSeconds;
    bool taken;
  } cases[] = {
      {"a link to a directory", link(target), false, 121, true},
      {"a dangling link", link(dir.file("nowhere")), false, 121, true},
      {"a file", [](const std::string& at) { support::writeFile(at, ""); }, false, 121, true},
      {"a link 119 s old", link(target), false, 119, false},
      {"a link as the guard", link(target), true, 11, true},
  };
  for (const auto& c : cases) {
    const std::string at = c.atGuard ? lock() + ".takeover" : lock();
    // The guard matters only once the lock itself may be taken over, so the lock is made 500
    // seconds old. The guard goes stale much sooner than a lock: 11 seconds is enough here.
    if (c.atGuard) {
      ASSERT_EQ(mkdir(lock().c_str(), 0700), 0);
      setAge(lock(), 500);
    }
    c.plant(at);
    // Only root can give the entry to another user. lchown changes the link itself, where chown
    // would follow it and fail on the dangling one.
    if (geteuid() == 0) {
      ASSERT_EQ(lchown(at.c_str(), 65533, 65533), 0);
    }
    setAge(at, c.ageSeconds);
    bool ran = false;
    // A case that should be taken gets ample time; one that should wait gets just 300 ms, which
    // keeps the link of 119 seconds below the limit.
    auto r = run(util::Deadline::in(std::chrono::milliseconds(c.taken ? 3000 : 300)), &ran);
    EXPECT_EQ(ran, c.taken) << c.what;
    EXPECT_EQ(r.error().Message, c.taken ? "action failed" : "context deadline exceeded") << c.what;
    if (c.taken) {
      EXPECT_TRUE(listDir(vorn).empty()) << c.what << ": no lock or takeover leftovers";
    } else {
      EXPECT_EQ(listDir(vorn), std::vector<std::string>{std::filesystem::path(lock()).filename()})
          << c.what;
    }
    EXPECT_EQ(listDir(target), std::vector<std::string>{kLockHolderFile}) << c.what;
    // Clears the directory for the next case. remove_all deletes a link, not what it points to, so
    // the shared target stays.
    for (const auto& name : listDir(vorn)) std::filesystem::remove_all(vorn + "/" + name);
  }
}

// A record is one line with pid, start, boot and pidns in that order, single spaces between them
// and a newline at the end. The newline proves the write was finished: without it, "pid=12" could
// be the start of a longer pid. Extra fields, empty values and pids below 1 are refused too,
// because a misread record could make a live holder look dead.
TEST(LockHolderRecord, OnlyAWholeRecordReads) {
  auto me = currentLockHolder();
  ASSERT_TRUE(me.has_value()) << "/proc tells who this process is";
  EXPECT_EQ(me->Pid, getpid());
  auto back = parseLockHolder(formatLockHolder(*me));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Pid, me->Pid);
  EXPECT_EQ(back->StartTicks, me->StartTicks);
  EXPECT_EQ(back->BootID, me->BootID);
  EXPECT_EQ(back->PidNamespace, me->PidNamespace);
  EXPECT_TRUE(parseLockHolder("pid=7 start=9 boot=b-1 pidns=pid:[4]\n").has_value());
  for (const char* bad :
       {"", "pid=7 start=9 boot=b-1 pidns=pid:[4]", "pid=7 start=9 boot=b-1\n",
        "pid=7 start=9 boot=b-1 pidns=pid:[4] x=1\n", "start=9 pid=7 boot=b-1 pidns=pid:[4]\n",
        "pid=-7 start=9 boot=b-1 pidns=pid:[4]\n", "pid=0 start=9 boot=b-1 pidns=pid:[4]\n",
        "pid=7 start=9x boot=b-1 pidns=pid:[4]\n", "pid=7 start=9 boot= pidns=pid:[4]\n",
        "pid=7 start=9 boot=b-1  pidns=pid:[4]\n", "pid=12"}) {
    EXPECT_FALSE(parseLockHolder(bad).has_value()) << bad;
  }
}

// A child that records itself and exits; reaped, or left a zombie.
struct ExitedChild {
  pid_t pid = -1;
  std::string record;
};

// The child has to write its own record, since its pid and start time can be read reliably only
// while it runs. The record comes back through a pipe, and the child is gone or a zombie by the
// time the caller gets it.
ExitedChild exitedChild(bool reap) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  ExitedChild c;
  c.pid = fork();
  if (c.pid == 0) {
    auto me = currentLockHolder();
    std::string r = me ? formatLockHolder(*me) : "";
    (void)!write(fds[1], r.data(), r.size());
    // _exit skips the exit handlers and stdio buffers copied from the parent, so the child does
    // not print or clean up on the test program's behalf.
    _exit(0);
  }
  // The parent's copy of the write end must be closed first, or the read loop below would never
  // see end of file.
  close(fds[1]);
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) c.record.append(buf, n);
  close(fds[0]);
  // Collecting the child removes its pid from the process table. Without that it stays a zombie,
  // which still has a /proc entry although it can no longer release anything.
  if (reap) {
    waitpid(c.pid, nullptr, 0);
  } else {
    // Wait until it has exited and lingers uncollected.
    for (int i = 0; i < 500; ++i) {
      // The state letter follows the command name in parentheses, so ") Z " means zombie. The loop
      // gives up after 500 tries of 2 ms, about a second.
      std::string stat = support::readFile("/proc/" + std::to_string(c.pid) + "/stat");
      if (stat.find(") Z ") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return c;
}

// Describes this live test process, with one field altered on request, so that a single difference
// decides the case. It is empty when the process cannot be identified.
std::string ownRecord(void (*change)(LockHolder&) = nullptr) {
  auto me = currentLockHolder();
  if (!me) return "";
  if (change) change(*me);
  return formatLockHolder(*me);
}

struct HolderCase {
  const char* name;
  // A zombie's pid is handed to the test instead of being collected here, because the process must
  // remain a zombie while the lock is judged.
  std::function<std::string(std::vector<pid_t>& zombies)> record;  // "" leaves no record
  int ageSeconds;                                                  // negative: in the future
  bool takenAtOnce;
};

// GoogleTest finds this by argument type and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const HolderCase& c, std::ostream* os) {
  *os << c.name;
}

// A whole record from this boot and pid namespace is judged by its process: a running one keeps
// the lock even if it is dated 120 seconds ahead, while an exited one, a zombie or a pid with
// other start ticks loses it at age 0. Anything else is judged by date: it is waited for while
// recent and taken after two minutes. A date 30 seconds ahead passes as clock skew, but 2 minutes
// ahead counts as stale, or such a lock could block for as long as the clock lags.
const HolderCase kHolderCases[] = {
    {"RunningHolder", [](auto&) { return ownRecord(); }, 0, false},
    {"RunningHolderDatedAhead", [](auto&) { return ownRecord(); }, -120, false},
    {"ExitedHolder", [](auto&) { return exitedChild(true).record; }, 0, true},
    {"ZombieHolder",
     [](std::vector<pid_t>& zombies) {
       auto c = exitedChild(false);
       zombies.push_back(c.pid);
       return c.record;
     },
     0, true},
    {"ReusedPid", [](auto&) { return ownRecord([](LockHolder& h) { ++h.StartTicks; }); }, 0, true},
    {"OtherMachine", [](auto&) { return ownRecord([](LockHolder& h) { h.BootID = "0ther"; }); }, 0,
     false},
    {"OtherMachineAfter121s",
     [](auto&) { return ownRecord([](LockHolder& h) { h.BootID = "0ther"; }); }, 121, true},
    {"ExitedInOtherPidNamespace",
     [](auto&) {
       // The process is really gone, but its pid means nothing in another namespace, so looking it
       // up here proves nothing. The lock has to be waited for like one from another machine.
       auto h = parseLockHolder(exitedChild(true).record);
       if (!h) return std::string();
       h->PidNamespace = "pid:[1]";
       return formatLockHolder(*h);
     },
     0, false},
    {"HalfWrittenRecord", [](auto&) { return std::string("pid=12"); }, 0, false},
    {"NoRecord", [](auto&) { return std::string(); }, 0, false},
    {"NoRecordDated30sAhead", [](auto&) { return std::string(); }, -30, false},
    {"NoRecordDated2minAhead", [](auto&) { return std::string(); }, -120, true},
    {"OtherMachineDated2minAhead",
     [](auto&) { return ownRecord([](LockHolder& h) { h.BootID = "0ther"; }); }, -120, true},
};

class LockHolderTest : public LockTest, public ::testing::WithParamInterface<HolderCase> {
 protected:
  // Collects the zombies only after the lock was judged, so they do not pile up over the run.
  void TearDown() override {
    for (pid_t z : zombies) waitpid(z, nullptr, 0);
  }
  std::vector<pid_t> zombies;
};

TEST_P(LockHolderTest, JudgedByItsHolderAndDate) {
  const HolderCase& c = GetParam();
  std::filesystem::create_directories(dir.file("sub/vorn"));
  ASSERT_EQ(mkdir(lock().c_str(), 0700), 0);
  const std::string record = c.record(zombies);
  if (!record.empty()) support::writeFile(lock() + "/" + kLockHolderFile, record);
  // The date has to be set last: creating the record file inside the lock directory updates the
  // directory's modification time and would make it look new.
  setAge(lock(), c.ageSeconds);

  bool ran = false;
  auto r = run(util::Deadline::in(std::chrono::milliseconds(c.takenAtOnce ? 3000 : 300)), &ran);
  EXPECT_EQ(ran, c.takenAtOnce);
  EXPECT_EQ(r.error().Message, c.takenAtOnce ? "action failed" : "context deadline exceeded");
  if (c.takenAtOnce) {
    EXPECT_TRUE(listDir(dir.file("sub/vorn")).empty()) << "no lock or takeover leftovers";
  } else {
    EXPECT_EQ(support::readFile(lock() + "/" + kLockHolderFile), record) << "left alone";
  }
}

// GoogleTest puts the case name into the test name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Holders, LockHolderTest, ::testing::ValuesIn(kHolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LockTest, ReleaseHandlersAreInstalledOnlyWhileHeld) {
  // With a null new action, sigaction only reports the current one and changes nothing.
  auto disposition = [](int sig) {
    struct sigaction sa {};
    sigaction(sig, nullptr, &sa);
    return sa.sa_handler;
  };
  if (disposition(SIGTERM) != SIG_DFL) GTEST_SKIP() << "SIGTERM is not at its default here";
  struct sigaction ignore {
  }, previousInt{};
  // Stands for a program started with interrupts ignored. Taking the lock must not turn that into
  // a handler, or an interrupt would start to have an effect.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &previousInt);

  bool ran = false;
  auto r = withCredentialLock(
      util::Deadline::in(std::chrono::seconds(1)), creds(), "a",
      [&]() -> util::Result<credentials::Credential> {
        EXPECT_NE(disposition(SIGTERM), SIG_DFL);
        EXPECT_EQ(disposition(SIGINT), SIG_IGN) << "ignored stays ignored";
        // A second lock is taken and released inside the first. Releasing b must not remove the
        // handlers that a still needs; they go only when the last lock is released.
        auto inner = withCredentialLock(
            util::Deadline::in(std::chrono::seconds(1)), creds(), "b",
            [&]() -> util::Result<credentials::Credential> { return credentials::Credential{}; });
        EXPECT_TRUE(inner.ok());
        EXPECT_NE(disposition(SIGTERM), SIG_DFL) << "a is still held";
        ran = true;
        return credentials::Credential{};
      });
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(ran);
  EXPECT_EQ(disposition(SIGTERM), SIG_DFL);
  EXPECT_EQ(disposition(SIGINT), SIG_IGN);
  // Signal dispositions belong to the whole process, so the earlier one is put back for the tests
  // that follow.
  sigaction(SIGINT, &previousInt, nullptr);
}

// Eight threads find the same abandoned lock at once. The danger is a late one that judged the old
// lock stale and then removes the new lock another thread has just taken, which would put two
// inside together.
TEST_F(LockTest, StaleLockJudgedByManyIsHeldByOneAtATime) {
  std::filesystem::create_directories(dir.file("sub/vorn"));
  ASSERT_EQ(mkdir(lock().c_str(), 0700), 0);
  setAge(lock(), 500);
  std::atomic<int> inside{0}, maxInside{0}, runs{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      auto r = withCredentialLock(util::Deadline::in(std::chrono::seconds(20)), creds(), "default",
                                  [&]() -> util::Result<credentials::Credential> {
                                    int now = ++inside;
                                    int m = maxInside.load();
                                    // Raises the maximum without a mutex. A failed exchange
                                    // reloads m, so the loop ends once this thread's count is
                                    // stored or another has stored one at least as high.
                                    while (now > m && !maxInside.compare_exchange_weak(m, now)) {
                                    }
                                    // Staying inside for 20 ms gives an overlap the chance to
                                    // show. Eight turns need at least 160 ms, far below the
                                    // 20-second deadline.
                                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                    --inside;
                                    ++runs;
                                    return credentials::Credential{};
                                  });
      EXPECT_TRUE(r.ok());
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs.load(), 8);
  EXPECT_EQ(maxInside.load(), 1);
  EXPECT_TRUE(listDir(dir.file("sub/vorn")).empty());
}

TEST_F(LockTest, DifferentNamesDoNotBlockEachOther) {
  bool inner = false;
  auto r = withCredentialLock(util::Deadline::in(std::chrono::seconds(1)), creds(), "a",
                              [&]() -> util::Result<credentials::Credential> {
                                // Its result is always the error "action failed", so only the flag
                                // matters. If both names shared one lock, this call would time out
                                // while a is held and the flag would stay false.
                                auto r2 =
                                    run(util::Deadline::in(std::chrono::seconds(1)), &inner, "b");
                                return credentials::Credential{};
                              });
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(inner);
}

// ---- renewal ---------------------------------------------------------------

class RenewTest : public ::testing::Test {
 protected:
  support::TempDir dir;
  // Must be declared after dir, because members are initialized in order of declaration and the
  // path comes from it.
  credentials::Store store{dir.file("credentials.json"), nullptr};
  MemorySecrets secrets;
  FakePlatform platform;
  // The clock stands still, so the seconds left are exact: 301 cannot become 300 while a test
  // runs.
  text::Instant now = text::Instant::fromUnix(1'800'000'000);
  RenewalOptions options{[this] { return now; }, {}};

  // Returns what the store reads back, so later comparisons use the stored form. Calling it again
  // for the same name puts the old session back.
  credentials::Credential saved(int64_t secondsLeft, const std::string& name = "default") {
    auto c = workforceCredential(name, now.addSeconds(secondsLeft));
    EXPECT_TRUE(store.save(c).ok());
    return *store.get(name);
  }
  // Renews only when the credential is close to expiry, unlike renew below, which goes ahead
  // however much time is left.
  util::Result<credentials::Credential> ensure(const credentials::Credential& c) {
    return ensureFreshWorkforceCredential(util::Deadline::in(std::chrono::seconds(5)),
                                          platform.http, FakePlatform::kAPI, store, secrets, c,
                                          options);
  }
  util::Result<credentials::Credential> renew(const credentials::Credential& c) {
    return renewWorkforceCredential(util::Deadline::in(std::chrono::seconds(5)), platform.http,
                                    FakePlatform::kAPI, store, secrets, c, options);
  }
};

TEST_F(RenewTest, RenewsOnlyWithinFiveMinutesOfExpiry) {
  secrets.set("default", "refresh-1").ok();
  // The limit is inclusive: 301 seconds left sends nothing, 300 renews. A session that expired 50
  // seconds ago is renewed as well, since the refresh token outlives it.
  auto fresh = saved(301);
  auto r = ensure(fresh);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->AccessKeyID, "ASIAOLD");
  EXPECT_TRUE(platform.http.requests().empty());

  // Another kind of credential is handed back untouched by ensure even at its expiry, but asking
  // outright to renew it is an error.
  credentials::Credential user = fresh;
  user.Kind = "service-user";
  user.Expiration = now;
  ASSERT_TRUE(ensure(user).ok());
  EXPECT_TRUE(platform.http.requests().empty());
  auto refused = renew(user);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Message, "credential is not a renewable workforce STS session");

  for (int left : {300, -50}) {
    auto c = saved(left);
    r = ensure(c);
    ASSERT_TRUE(r.ok()) << r.error().Message;
    EXPECT_TRUE(text::startsWith(r->AccessKeyID, "ASIANEW")) << left;
  }
  EXPECT_EQ(platform.refreshes.load(), 2);
}

TEST_F(RenewTest, RenewalRotatesSecretAndReplacesOnlyTheSession) {
  secrets.set("default", "refresh-1").ok();
  auto before = saved(10);
  auto r = renew(before);
  ASSERT_TRUE(r.ok()) << r.error().Message;
  EXPECT_EQ(secrets.peek("default"), "refresh-2");
  // Discovery gives the token endpoint, and the token answer gives the access token that the STS
  // request carries as its bearer, so the order cannot change.
  EXPECT_EQ(platform.http.lines(),
            (std::vector<std::string>{std::string("GET ") + FakePlatform::kDiscovery,
                                      std::string("POST ") + FakePlatform::kToken,
                                      std::string("POST ") + FakePlatform::kSTS}));
  auto reqs = platform.http.requests();
  EXPECT_EQ(reqs[1].Body, "client_id=vorn-cli&grant_type=refresh_token&refresh_token=refresh-1");
  EXPECT_EQ(reqs[2].Body,
            R"({"account_id":"acct-1","duration_seconds":3600,"permission_set_id":"ps-1"})");
  EXPECT_EQ(reqs[2].Headers[0].second, "Bearer oauth-access-1");

  auto after = *store.get("default");
  EXPECT_EQ(after.AccessKeyID, "ASIANEW1");
  EXPECT_EQ(after.SecretAccessKey, "new-secret");
  EXPECT_EQ(after.SessionToken, "new-session");
  EXPECT_EQ(text::formatRFC3339(after.Expiration), "2030-01-01T00:00:00Z");
  EXPECT_EQ(after.Kind.text(), before.Kind.text());
  for (auto field : {&credentials::Credential::Name, &credentials::Credential::Profile,
                     &credentials::Credential::AccountID, &credentials::Credential::PermissionSetID,
                     &credentials::Credential::Realm, &credentials::Credential::Issuer}) {
    EXPECT_EQ(after.*field, before.*field);
  }
  EXPECT_EQ(after.DurationSeconds, before.DurationSeconds);
  EXPECT_EQ(after.CreatedAt, before.CreatedAt);
  std::string file = support::readFile(store.Path);
  // Neither OAuth token may reach the credentials file: the refresh token belongs in the secret
  // store, and the access token is used only for the STS request.
  EXPECT_EQ(file.find("oauth-access"), std::string::npos);
  EXPECT_EQ(file.find("refresh-"), std::string::npos);
}

TEST_F(RenewTest, InvalidGrantRemovesSecretAndNextRenewalAsksForLogin) {
  secrets.set("default", "refresh-1").ok();
  auto c = saved(10);
  platform.http.clear("POST", FakePlatform::kToken);
  platform.http.on("POST", FakePlatform::kToken, 400, R"({"error":"invalid_grant"})");
  auto r = renew(c);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message,
            "workforce renewal was revoked, expired, or replayed; run `vorn auth workforce login` "
            "again");
  // invalid_grant means the issuer will not accept this token again, so it is removed. The second
  // attempt then stops at the missing secret and gives a different message, while the old session
  // stays stored.
  EXPECT_EQ(secrets.peek("default"), std::nullopt);
  r = renew(c);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message,
            "workforce renewal session is unavailable; run `vorn auth workforce login` again");
  EXPECT_EQ(store.get("default")->AccessKeyID, "ASIAOLD");
}

TEST_F(RenewTest, STSFailureKeepsNewRefreshTokenAndOldSession) {
  secrets.set("default", "refresh-1").ok();
  auto c = saved(10);
  platform.http.clear("POST", FakePlatform::kSTS);
  platform.http.on("POST", FakePlatform::kSTS, 503, "busy");
  auto r = renew(c);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message, "workforce STS issuance failed: HTTP 503: busy");
  // The issuer had already replaced refresh-1 when STS failed. Keeping refresh-2 is what lets the
  // next attempt succeed without a new login.
  EXPECT_EQ(secrets.peek("default"), "refresh-2");
  EXPECT_EQ(store.get("default")->AccessKeyID, "ASIAOLD");

  platform.http.clear("POST", FakePlatform::kSTS);
  platform.stsIssues();
  r = renew(c);
  ASSERT_TRUE(r.ok()) << r.error().Message;
  // Each renewal runs discovery again. The first used requests 0 to 2, so 3 is the second
  // discovery and 4 the second token request.
  EXPECT_EQ(platform.http.requests()[4].Body,
            "client_id=vorn-cli&grant_type=refresh_token&refresh_token=refresh-2");
  EXPECT_EQ(secrets.peek("default"), "refresh-3");
  EXPECT_EQ(store.get("default")->AccessKeyID, "ASIANEW1");
}

// RFC 6749 section 6 lets an issuer answer a refresh without a new refresh
// token: the one presented stays valid and nothing needs storing.
TEST_F(RenewTest, IssuerThatDoesNotRotateKeepsTheStoredRefreshToken) {
  secrets.set("default", "refresh-1").ok();
  platform.refreshKeeps();
  secrets.failSet = true;  // a write would fail the renewal
  auto r = renew(saved(10));
  ASSERT_TRUE(r.ok()) << r.error().Message;
  EXPECT_EQ(r->AccessKeyID, "ASIANEW1");
  EXPECT_EQ(store.get("default")->AccessKeyID, "ASIANEW1");
  EXPECT_EQ(secrets.peek("default"), "refresh-1");
  // This session runs until 2030 while the clock stands in January 2027, and it is renewed all the
  // same.
  r = renew(*store.get("default"));
  ASSERT_TRUE(r.ok()) << r.error().Message;
  EXPECT_EQ(platform.http.requests()[4].Body,
            "client_id=vorn-cli&grant_type=refresh_token&refresh_token=refresh-1");

  // Without an access token the answer is still refused, and the secret stays.
  platform.http.clear("POST", FakePlatform::kToken);
  // Writes still fail here, so the message also shows that the answer is refused before any
  // attempt to store refresh-9.
  platform.http.on("POST", FakePlatform::kToken, 200, R"({"refresh_token":"refresh-9"})");
  r = renew(*store.get("default"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message,
            "OAuth response did not include renewable access and refresh tokens");
  EXPECT_EQ(secrets.peek("default"), "refresh-1");
  EXPECT_EQ(store.get("default")->AccessKeyID, "ASIANEW2");
}

TEST_F(RenewTest, FailuresBeforeTheSessionLeaveEverythingInPlace) {
  auto c = saved(10);
  auto r = renew(c);  // no secret at all
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message,
            "workforce renewal session is unavailable; run `vorn auth workforce login` again");
  // Without a secret there is nothing to redeem, so not even discovery is requested.
  EXPECT_TRUE(platform.http.requests().empty());

  secrets.set("default", "refresh-1").ok();
  platform.http.clear("POST", FakePlatform::kToken);
  // A server error does not prove that the token is dead, so the secret is kept for another try,
  // unlike after invalid_grant.
  platform.http.on("POST", FakePlatform::kToken, 500, "");
  r = renew(c);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message, "OAuth request failed: http_500");
  EXPECT_EQ(secrets.peek("default"), "refresh-1");

  platform.http.clear("POST", FakePlatform::kToken);
  platform.refreshRotates();
  // The issuer has rotated the token but the new one cannot be stored. The old one is spent, so
  // the message asks for a login, and no STS session is requested.
  secrets.failSet = true;
  r = renew(c);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message,
            "store rotated workforce renewal secret: secret store: no Secret Service; the "
            "workforce sign-in has ended: run `vorn auth workforce login` again");
  EXPECT_EQ(platform.sessions.load(), 0);

  auto missing = renew(workforceCredential("ghost", now));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Message, "credential \"ghost\" not found");
}

// A file system of its own, small and filled on demand: a tmpfs mounted for
// the test, which needs root.
class SmallDisk {
 public:
  explicit SmallDisk(std::string at) : at_(std::move(at)) {
    // The checks run left to right, so nothing is mounted unless the user is root and the
    // directory was created. A false result makes the test skip.
    mounted_ = geteuid() == 0 && std::filesystem::create_directory(at_) &&
               mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=1m,mode=0700") == 0;
  }
  ~SmallDisk() {
    // MNT_DETACH lets go of the mount even if a file in it is still open. The disk is a local of
    // the test, so this happens before the fixture removes the directory above it.
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  std::string file(const std::string& name) const { return at_ + "/" + name; }
  // Takes every byte that is left.
  void fill() {
    int fd = open(file("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string chunk(4096, 'f');
    // A write may take only part of a chunk when little room is left, so the loop goes on until
    // one fails. errno has to be read before close can change it.
    while (write(fd, chunk.data(), chunk.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    close(fd);
  }
  void free() { std::filesystem::remove(file("filler")); }

 private:
  std::string at_;
  bool mounted_ = false;
};

// VORN_SECRET_STORE=file on a disk that is full, or fills up while the issuer
// redeems the refresh token: once redeemed, the old token is dead, so the new
// one must be kept or the sign-in is over. Room for it is made first.
TEST_F(RenewTest, AFullDiskNeverLosesTheRotatedRefreshToken) {
  SmallDisk disk(dir.file("disk"));
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  FileSecretStore files(disk.file(kRenewalSecretsFile));
  ASSERT_TRUE(files.set("default", "refresh-1").ok());
  auto c = saved(10);
  const std::string longToken(6000, 'r');  // needs more room than the old one
  platform.http.clear("POST", FakePlatform::kToken);
  // The disk fills at the very moment the issuer redeems the token. Storing the 6000-byte
  // replacement can then succeed only with room set aside before the request.
  platform.http.onCall("POST", FakePlatform::kToken, [&](const net::Request&) {
    ++platform.refreshes;
    disk.fill();
    net::Response r;
    r.Status = 200;
    r.Body = R"({"access_token":"oauth-access","refresh_token":")" + longToken + R"("})";
    return util::Result<net::Response>(r);
  });
  auto renewWithFile = [&] {
    return renewWorkforceCredential(util::Deadline::in(std::chrono::seconds(5)), platform.http,
                                    FakePlatform::kAPI, store, files, c, options);
  };
  auto r = renewWithFile();
  ASSERT_TRUE(r.ok()) << r.error().Message;
  EXPECT_EQ(*files.get("default"), longToken);

  // Full already: the token is not redeemed, and the sign-in goes on once
  // there is room again.
  r = renewWithFile();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message.rfind(
                "make room for the rotated workforce renewal secret: allocate " + disk.file(""), 0),
            0u)
      << r.error().Message;
  EXPECT_NE(r.error().Message.find(": No space left on device"), std::string::npos);
  // The count is still 1: the renewal stopped before the token was redeemed, so the stored token
  // remains usable.
  EXPECT_EQ(platform.refreshes.load(), 1);
  EXPECT_EQ(*files.get("default"), longToken);
  disk.free();
  // The failed attempt left no partly allocated file behind, only the store's own lock and data
  // files.
  EXPECT_EQ(listDir(disk.file("")),
            (std::vector<std::string>{".renewal-secrets.lock", "renewal-secrets.json"}));
  r = renewWithFile();
  ASSERT_TRUE(r.ok()) << r.error().Message;
  EXPECT_EQ(platform.refreshes.load(), 2);
}

// The caller holds a copy with 10 seconds left while the store already has 3600. Reading the store
// again, instead of relying on the argument, avoids spending the refresh token a second time.
TEST_F(RenewTest, WaiterFindsTheCredentialRenewedByAnotherProcess) {
  secrets.set("default", "refresh-1").ok();
  auto stale = saved(10);
  saved(3600);  // another process renewed it meanwhile
  auto r = ensure(stale);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->Expiration, now.addSeconds(3600));
  EXPECT_TRUE(platform.http.requests().empty());
}

TEST_F(RenewTest, TwentyConcurrentCallersRenewExactlyOnce) {
  secrets.set("default", "refresh-1").ok();
  auto c = saved(60);
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 20; ++i) {
    threads.emplace_back([&] {
      auto r = ensure(c);
      // Every caller must return the session made by the one renewal. A second renewal would give
      // ASIANEW2, and a caller that skipped waiting would still hold ASIAOLD.
      if (r.ok() && r->AccessKeyID == "ASIANEW1") ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 20);
  EXPECT_EQ(platform.refreshes.load(), 1);
  EXPECT_EQ(platform.sessions.load(), 1);
}

}  // namespace
}  // namespace vorn::auth::workforce

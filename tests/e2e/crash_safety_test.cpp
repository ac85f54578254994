// The credentials file under sudden death: `configure` is killed with SIGKILL
// at random moments while it replaces the file, and the file must still hold
// exactly the old or the new record. Also the clean-up of temporary files that
// such a kill leaves behind.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "credentials/store.h"
#include "support/run.h"

namespace vorn::e2e {
namespace {

namespace bj = boost::json;

struct Keys {
  const char* account;
  const char* keyID;
  const char* secret;
};
const Keys kOld = {"111111111111", "AKIAOLDOLDOLDOLDOLD1",
                   "old-secret-aaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
const Keys kNew = {"222222222222", "AKIANEWNEWNEWNEWNEW2",
                   "new-secret-bbbbbbbbbbbbbbbbbbbbbbbbbbbb"};

std::vector<std::string> configureArgs(const Keys& k) {
  return {"configure", "--profile",       "prod",   "--account-id",
          k.account,   "--access-key-id", k.keyID,  "--secret-access-key",
          k.secret,    "--name",          "default"};
}

std::vector<std::string> tempFiles(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.rfind(".credentials-", 0) == 0) names.push_back(n);
  }
  closedir(d);
  return names;
}

// Which of the two records the file holds: 0 old, 1 new; a failure otherwise.
int recordIn(const std::string& path, std::string& why) {
  std::string data = support::readFile(path);
  if (data.empty()) {
    why = "empty file";
    return -1;
  }
  boost::system::error_code ec;
  bj::value doc = bj::parse(data, ec);
  if (ec || !doc.is_object() || !doc.as_object().contains("credentials")) {
    why = "not a credentials document";
    return -1;
  }
  const auto& list = doc.as_object().at("credentials");
  if (!list.is_array() || list.as_array().size() != 1) {
    why = "not exactly one record";
    return -1;
  }
  const auto& rec = list.as_array()[0];
  if (!rec.is_object()) {
    why = "record is not an object";
    return -1;
  }
  auto field = [&](const char* k) -> std::string {
    const auto* v = rec.as_object().if_contains(k);
    return v && v->is_string() ? std::string(v->as_string()) : std::string();
  };
  for (int i = 0; i < 2; ++i) {
    const Keys& k = i == 0 ? kOld : kNew;
    if (field("name") == "default" && field("account_id") == k.account &&
        field("access_key_id") == k.keyID && field("secret_access_key") == k.secret)
      return i;
  }
  why = "a record that is neither the old nor the new one";  // no secrets in the message
  return -1;
}

TEST(CrashSafety, KilledConfigureLeavesOldOrNewRecord) {
  support::TempDir home;
  const std::string file = home.file("credentials.json");
  // Kill moments spread over a whole run: 0 ms up to the duration of an
  // undisturbed run on this machine (at least 3 ms), adapted as runs go.
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(support::runBinary(VORN_BINARY, configureArgs(kOld), home.path()).status, 0);
  int maxDelayUs =
      std::max<int>(3000, static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(
                                               std::chrono::steady_clock::now() - t0)
                                               .count()));

  std::mt19937 rng(std::random_device{}());
  const auto started = std::chrono::steady_clock::now();
  const auto cap = std::chrono::seconds(60);
  int kills = 0, finished = 0, rounds = 0, killedAfterReplace = 0;
  int current = 0;  // record the file holds for sure
  size_t maxTemps = 0;
  std::set<std::string> leftovers;
  while (kills < 200 || rounds < 250) {
    if (std::chrono::steady_clock::now() - started > cap) break;
    ++rounds;
    int target = 1 - current;
    pid_t pid = support::spawnBinary(
        {.args = configureArgs(target == 0 ? kOld : kNew), .home = home.path()});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, maxDelayUs)(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Runs that finish first shorten the window, kills widen it again.
    if (WIFSIGNALED(status)) {
      ++kills;
      maxDelayUs = std::min(maxDelayUs + maxDelayUs / 20, 500000);
    } else {
      maxDelayUs = std::max(3000, maxDelayUs * 4 / 5);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "configure failed";
      ++finished;
    }

    std::string why;
    int held = recordIn(file, why);
    ASSERT_GE(held, 0) << "after round " << rounds << ": " << why;
    if (WIFEXITED(status)) {
      ASSERT_EQ(held, target) << "finished configure lost its record";
    } else if (held == target) {
      ++killedAfterReplace;
    }
    current = held;

    auto temps = tempFiles(home.path());
    maxTemps = std::max(maxTemps, temps.size());
    leftovers.insert(temps.begin(), temps.end());
  }
  EXPECT_GE(kills, 200) << "only " << kills << " kills within the time cap (" << finished
                        << " runs finished first)";
  // Leftovers are private: mode 0600 inside the 0700 directory.
  struct stat st {};
  ASSERT_EQ(stat(home.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const auto& n : tempFiles(home.path())) {
    ASSERT_EQ(lstat(home.file(n).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << n;
  }
  RecordProperty("kills", kills);
  RecordProperty("finished", finished);
  RecordProperty("temporary_files_seen", static_cast<int>(leftovers.size()));
  std::printf(
      "crash safety: %d kills (%d after the file was replaced), %d finished runs, delays up to "
      "%d us, %zu distinct temporary files left behind, at most %zu at once\n",
      kills, killedAfterReplace, finished, maxDelayUs, leftovers.size(), maxTemps);
}

// A killed writer can leave ".credentials-<digits>.json" behind (it holds
// secrets). A later successful write removes such files once they are old
// enough that no live writer can still own them, and nothing else.
TEST(CrashSafety, LaterWriteClearsStaleTemporaryFiles) {
  support::TempDir home;
  auto fakeNow = text::Instant::fromUnix(::time(nullptr) + 11 * 60);  // 11 minutes ahead
  credentials::Store store{home.file("credentials.json"), [&] { return fakeNow; }};

  credentials::Credential c;
  c.Name = "default";
  c.Kind = "service-user";
  c.Profile = "prod";
  c.AccountID = "111111111111";
  c.AccessKeyID = "AKIAOLDOLDOLDOLDOLD1";
  c.SecretAccessKey = "old-secret";
  c.NoConsoleAccess = true;
  ASSERT_TRUE(store.save(c).ok());

  const std::vector<std::string> stale = {".credentials-123.json", ".credentials-98765432101.json"};
  const std::vector<std::string> kept = {".credentials-12a.json", ".credentials-.json",
                                         ".credentials-1.json.bak", "credentials-1.json",
                                         ".credentials-7.jsonx"};
  for (const auto& n : stale) support::writeFile(home.file(n), "{\"partial");
  for (const auto& n : kept) support::writeFile(home.file(n), "not ours");
  // A symbolic link under the pattern is not followed nor removed.
  ASSERT_EQ(symlink("credentials.json", home.file(".credentials-55.json").c_str()), 0);

  // With the clock at the files' own age they are young: a writer may own them.
  credentials::Store young{store.Path, [] { return text::now(); }};
  ASSERT_TRUE(young.save(c).ok());
  for (const auto& n : stale) EXPECT_EQ(access(home.file(n).c_str(), F_OK), 0) << n;

  ASSERT_TRUE(store.save(c).ok());
  for (const auto& n : stale) EXPECT_NE(access(home.file(n).c_str(), F_OK), 0) << n;
  for (const auto& n : kept) EXPECT_EQ(access(home.file(n).c_str(), F_OK), 0) << n;
  struct stat st {};
  EXPECT_EQ(lstat(home.file(".credentials-55.json").c_str(), &st), 0);
  auto got = store.get("default");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->SecretAccessKey, "old-secret");
}

}  // namespace
}  // namespace vorn::e2e

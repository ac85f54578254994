// The credentials file: stamping, ordering, versions, damaged files, the
// atomic replacement and the permissions it leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "credentials/store.h"
#include "support/run.h"

namespace vorn::credentials {
namespace {

namespace fs = std::filesystem;
using vorn::support::readFile;
using vorn::support::TempDir;
using vorn::support::writeFile;

// A record that passes validation, so a failing save in these tests comes from the file or from a
// deliberate change. The secret is a parameter to tell two versions of one name apart, or to make
// a large record.
Credential key(const std::string& name, const std::string& secret = "sk") {
  Credential c;
  c.Name = name;
  c.Kind = "service-user";
  c.Profile = "prod";
  c.AccountID = "acct";
  c.AccessKeyID = "AKIAX";
  c.SecretAccessKey = secret;
  c.NoConsoleAccess = true;
  return c;
}

// A store in a fresh directory with a clock the test moves.
struct StoreFixture : ::testing::Test {
  // Declared before the store because members are initialised in order and the store's path is
  // built from this directory.
  TempDir tmp;
  // Has an offset and a fraction on purpose; the expected stamp is 11:00:00Z.
  text::Instant clock = *text::parseRFC3339("2026-03-01T12:00:00.7+01:00");
  // The clock function captures the fixture and reads the member at each call, so assigning to
  // clock affects the next save. The vorn directory does not exist yet.
  Store store{tmp.file("vorn/credentials.json"), [this] { return clock; }};

  std::string content() const { return support::readFile(store.Path); }
  // Names of temporary files beside the store, recognised by their prefix. An empty result means
  // no write left anything behind.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    // With an error code, a missing directory gives an empty loop instead of an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(store.Path).parent_path(), ec)) {
      std::string n = e.path().filename().string();
      if (n.rfind(".credentials-", 0) == 0) out.push_back(n);
    }
    return out;
  }
  // Permission bits including the special ones, or -1 if the path cannot be examined. stat follows
  // links, so a link reports the mode of its target.
  int mode(const std::string& p) const {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }
};

TEST_F(StoreFixture, StampsInUTCWholeSecondsAndKeepsCreationAndPosition) {
  // Saved in reverse alphabetical order, so insertion order and name order can be told apart
  // below.
  ASSERT_TRUE(store.save(key("b")).ok());
  ASSERT_TRUE(store.save(key("a")).ok());
  auto first = store.get("b");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(text::formatRFC3339(first->CreatedAt), "2026-03-01T11:00:00Z");
  EXPECT_EQ(text::formatRFC3339(first->UpdatedAt), "2026-03-01T11:00:00Z");

  // Sixty seconds on, only the update stamp may move: 11:00:00Z becomes 11:01:00Z while the
  // creation time is taken over from the stored record.
  clock = clock.addSeconds(60);
  Credential again = key("b", "sk-2");
  again.UpdatedAt = *text::parseRFC3339("1999-01-01T00:00:00Z");  // ignored
  ASSERT_TRUE(store.save(again).ok());
  auto second = store.get("b");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(text::formatRFC3339(second->CreatedAt), "2026-03-01T11:00:00Z");
  EXPECT_EQ(text::formatRFC3339(second->UpdatedAt), "2026-03-01T11:01:00Z");
  EXPECT_EQ(second->SecretAccessKey, "sk-2");

  // The file keeps insertion order ("b" stays first); list() sorts by name.
  std::string file = content();
  EXPECT_LT(file.find("\"name\": \"b\""), file.find("\"name\": \"a\""));
  EXPECT_EQ(
      file.rfind("{\n  \"version\": 1,\n  \"credentials\": [\n    {\n      \"name\": \"b\",", 0),
      0u);
  EXPECT_EQ(file.back(), '\n');
  // Together with the check before it: exactly one newline ends the file.
  EXPECT_EQ(file.find("\n\n"), std::string::npos);

  // A creation time supplied by the caller is kept, for new and old records.
  Credential supplied = key("c");
  supplied.CreatedAt = *text::parseRFC3339("2020-01-01T00:00:00+05:00");
  ASSERT_TRUE(store.save(supplied).ok());
  // Stamps made by the store are in UTC, but a supplied time keeps its own offset.
  EXPECT_EQ(text::formatRFC3339(store.get("c")->CreatedAt), "2020-01-01T00:00:00+05:00");
}

TEST_F(StoreFixture, ListSortsByByteOrderAndGetIsExact) {
  for (const char* n : {"beta", "Zed", "alpha", "Alpha"}) ASSERT_TRUE(store.save(key(n)).ok());
  auto list = store.list();
  ASSERT_TRUE(list.ok());
  std::vector<std::string> names;
  for (const auto& c : *list) names.push_back(c.Name);
  // Capitals come before small letters in byte order, so "Zed" precedes "alpha".
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Zed", "alpha", "beta"}));
  auto miss = store.get("ALPHA");
  ASSERT_FALSE(miss.ok());
  EXPECT_EQ(miss.error().Message, "credential \"ALPHA\" not found");
  // The name is not trimmed either.
  EXPECT_FALSE(store.get(" alpha").ok());
}

// Reading and deleting without a file succeed or report an ordinary miss, and deleting must not
// create the file as a side effect.
TEST_F(StoreFixture, MissingFileIsAnEmptyStore) {
  EXPECT_TRUE(store.list().ok());
  EXPECT_TRUE(store.list()->empty());
  EXPECT_EQ(store.get("default").error().Message, "credential \"default\" not found");
  auto d = store.deleteRecord("x");
  ASSERT_TRUE(d.ok());
  // False means that nothing was removed, which is not an error.
  EXPECT_FALSE(*d);
  EXPECT_FALSE(fs::exists(store.Path));
}

TEST_F(StoreFixture, DeleteRewritesOnlyWhenSomethingWentAway) {
  ASSERT_TRUE(store.save(key("only")).ok());
  struct stat before {};
  ASSERT_EQ(::stat(store.Path.c_str(), &before), 0);
  std::string was = content();
  auto absent = store.deleteRecord("other");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(*absent);
  struct stat after {};
  ASSERT_EQ(::stat(store.Path.c_str(), &after), 0);
  // A replaced file would normally show a new inode; a rewrite in place would keep it, which is
  // why the modification time is compared as well.
  EXPECT_EQ(before.st_ino, after.st_ino);  // not replaced
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(content(), was);

  auto gone = store.deleteRecord("only");
  ASSERT_TRUE(gone.ok());
  EXPECT_TRUE(*gone);
  // Removing the last record leaves a valid empty store, not an empty or missing file.
  EXPECT_EQ(content(), "{\n  \"version\": 1,\n  \"credentials\": []\n}\n");
}

TEST_F(StoreFixture, DeleteDropsEveryRecordOfThatNameAndSaveReplacesTheFirst) {
  // The test writes the file itself, so it also has to create the directory that a save would
  // otherwise make.
  fs::create_directories(fs::path(store.Path).parent_path());
  support::writeFile(store.Path, R"({"credentials":[
    {"name":"x","kind":"service-user","access_key_id":"one"},
    {"name":"y"},
    {"name":"x","access_key_id":"two"}]})");
  ASSERT_TRUE(store.save(key("x")).ok());
  auto all = store.list();
  ASSERT_TRUE(all.ok());
  // Saving replaces a record and does not merge duplicates, so there are still three.
  ASSERT_EQ(all->size(), 3u);
  // Sorting must keep records of equal name in file order, or these two indexes would be swapped.
  EXPECT_EQ((*all)[0].AccessKeyID, "AKIAX");  // the first "x" is replaced...
  EXPECT_EQ((*all)[1].AccessKeyID, "two");    // ...a later duplicate is untouched
  std::string file = content();
  EXPECT_LT(file.find("AKIAX"), file.find("\"name\": \"y\""));  // in its old place
  EXPECT_TRUE(*store.deleteRecord("x"));
  // Both records named "x" went in one call; "y" remains.
  ASSERT_EQ(store.list()->size(), 1u);
}

TEST_F(StoreFixture, VersionIsKeptOrDefaulted) {
  fs::create_directories(fs::path(store.Path).parent_path());
  // Records that fail validation are read as they are.
  support::writeFile(store.Path,
                     R"({"version":2,"credentials":[{"name":"bad","kind":"odd"}],"x":1})");
  auto list = store.list();
  ASSERT_TRUE(list.ok());
  EXPECT_EQ((*list)[0].Kind, "odd");
  ASSERT_TRUE(store.save(key("k")).ok());
  EXPECT_EQ(content().rfind("{\n  \"version\": 2,\n", 0), 0u);

  // A missing version and version 0 both become 1, and a null or missing list counts as empty.
  for (const char* doc : {R"({"credentials":null})", R"({"version":0,"credentials":[]})", "{}"}) {
    support::writeFile(store.Path, doc);
    ASSERT_TRUE(store.save(key("k")).ok()) << doc;
    EXPECT_EQ(content().rfind("{\n  \"version\": 1,\n  \"credentials\": [\n", 0), 0u) << doc;
  }
}

TEST_F(StoreFixture, ValidationFailsBeforeTheFileIsRead) {
  fs::create_directories(fs::path(store.Path).parent_path());
  // Had the file been read first, the error would be about parsing.
  support::writeFile(store.Path, "not json");
  Credential bad = key("x");
  bad.NoConsoleAccess = false;
  EXPECT_EQ(store.save(bad).error().Message,
            "service-user credentials must preserve no-console-access");
}

// Every operation fails on a damaged file and the file is never rewritten.
TEST_F(StoreFixture, DamagedFilesFailEveryOperationAndStayAsTheyWere) {
  struct Case {
    const char* content;
    const char* wantPart;
  } cases[] = {
      {"", "invalid JSON"},
      {"{\"version\":1,\"credentials\":[", "invalid JSON"},
      {"[]", "the file must hold a JSON object"},
      {"null", "the file must hold a JSON object"},
      {R"({"credentials":"default"})", "\"credentials\" must be an array"},
      {R"({"version":"1","credentials":[]})", "\"version\" must be an integer"},
      {R"({"credentials":[{"name":"a","secret_access_key":["sk-hidden"]}]})",
       "credential 1: \"secret_access_key\" must be a string"},
      {R"({"credentials":[7]})", "credential 1: a credential must be a JSON object"},
  };
  fs::create_directories(fs::path(store.Path).parent_path());
  for (const auto& tc : cases) {
    support::writeFile(store.Path, tc.content);
    // Each operation gets the same damaged file. The errors are read directly, which requires that
    // all four calls fail.
    std::vector<std::string> errors = {store.save(key("a")).error().Message,
                                       store.get("a").error().Message, store.list().error().Message,
                                       store.deleteRecord("a").error().Message};
    for (const auto& e : errors) {
      EXPECT_NE(e.find(tc.wantPart), std::string::npos) << e;
      // The path comes first, so the user knows which file to repair. Record numbers in the
      // messages start at 1.
      EXPECT_EQ(e.rfind("parse " + store.Path + ": ", 0), 0u) << e;
      EXPECT_EQ(e.find("sk-hidden"), std::string::npos);
    }
    // A save that treated unreadable content as an empty store would overwrite the user's records
    // here.
    EXPECT_EQ(content(), tc.content);
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(StoreFixture, UnreadableFileIsAnError) {
  // Creates the store path itself as a directory, parents included.
  fs::create_directories(store.Path);  // a directory where the file should be
  auto e = store.list();
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().Message,
            "refusing " + store.Path + ": it is a directory, not a regular file");
  EXPECT_FALSE(store.save(key("a")).ok());
  EXPECT_TRUE(fs::is_directory(store.Path));
  EXPECT_TRUE(leftovers().empty());
}

// A file another user could have written, or one too large to be a file of
// credentials, is refused by every operation before it is parsed, and the
// store writes nothing over it.
TEST_F(StoreFixture, RefusedFilesFailEveryOperationAndStayUnchanged) {
  ASSERT_TRUE(store.save(key("a")).ok());
  const std::string was = content();
  const std::string dir = fs::path(store.Path).parent_path();
  struct Case {
    // make brings the file or directory into the refused state and undo restores it, so each row
    // starts from an accepted store.
    std::function<void()> make, undo;
    std::string err;
  } cases[] = {
      {[&] { ::chmod(dir.c_str(), 0770); }, [&] { ::chmod(dir.c_str(), 0700); },
       "refusing " + store.Path + ": its directory " + dir +
           " is writable by group or others (mode 0770); fix with `chmod 700 " + dir + "`"},
      {[&] { ::chmod(store.Path.c_str(), 0622); }, [&] { ::chmod(store.Path.c_str(), 0600); },
       "refusing " + store.Path +
           ": it is writable by group or others (mode 0622); fix with `chmod 600 " + store.Path +
           "`"},
      // Sparse: the size alone refuses it, nothing is read.
      {[&] { fs::resize_file(store.Path, kCredentialsFileLimit + 1); },
       [&] { support::writeFile(store.Path, was); },
       "refusing " + store.Path + ": it is larger than 64 MiB, the limit for this file"},
  };
  // Generic because the operations return different result types; "ok" stands for an unexpected
  // success and shows up in the comparison.
  const auto message = [](const auto& r) { return r.ok() ? std::string("ok") : r.error().Message; };
  for (const auto& c : cases) {
    c.make();
    // Measured after make, since the last row enlarges the file itself.
    const auto size = fs::file_size(store.Path);
    for (const std::string& m :
         {message(store.save(key("b"))), message(store.get("a")), message(store.list()),
          message(store.deleteRecord("a")), message(store.check())}) {
      EXPECT_EQ(m, c.err);
    }
    EXPECT_EQ(fs::file_size(store.Path), size);
    // The enlarged file is checked by size alone, which avoids reading more than 64 MiB.
    if (size == was.size()) {
      EXPECT_EQ(content(), was);
    }
    EXPECT_TRUE(leftovers().empty());
    c.undo();
  }
  // Shows that the refusals came from the changed state and that nothing about the store was
  // damaged for good.
  EXPECT_TRUE(store.check().ok());
  EXPECT_TRUE(store.get("a").ok());
}

// A write that fails half-way (the file-size limit stops it after the
// temporary file exists) leaves the old file and no temporary file behind.
TEST_F(StoreFixture, FailedWriteLeavesOldFileAndNoTemporaryFile) {
  ASSERT_TRUE(store.save(key("small")).ok());
  std::string was = content();
  // A child process takes the file-size limit, because lowering it in the test process would
  // affect every later test.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default this signal ends the process. Ignored, it lets the write fail with EFBIG, so the
    // store's own error path and cleanup run.
    signal(SIGXFSZ, SIG_IGN);
    // 64 bytes allow the temporary file to be created but not the record with its secret of 4096
    // characters.
    rlimit lim{64, 64};
    setrlimit(RLIMIT_FSIZE, &lim);
    util::Status s = store.save(key("big", std::string(4096, 'x')));
    bool expected = !s.ok() && s.error().Message.find("File too large") != std::string::npos;
    // Leaves without returning into the test or running exit handlers, so the fixture is torn down
    // in the parent alone. The exit code is the child's only report.
    _exit(expected ? 0 : 1);
  }
  int ws = 0;
  ASSERT_EQ(waitpid(pid, &ws, 0), pid);
  ASSERT_TRUE(WIFEXITED(ws));
  EXPECT_EQ(WEXITSTATUS(ws), 0) << "the save should fail with EFBIG";
  EXPECT_EQ(content(), was);
  EXPECT_TRUE(leftovers().empty());
}

// Restores the process umask when a test ends.
struct Umask {
  mode_t old;
  // umask returns the previous mask while setting the new one, so saving and changing are one
  // call.
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
};

TEST_F(StoreFixture, ModesHoldWhateverTheUmask) {
  // Mask 0 removes nothing and 0777 removes every bit, so correct modes under both mean that the
  // store does not depend on the mask.
  for (mode_t mask : {mode_t{0}, mode_t{077}, mode_t{0777}}) {
    TempDir t;
    // No clock function is given; saving has to work without one.
    Store s{t.file("a/b/credentials.json"), nullptr};
    {
      // The inner scope restores the mask before the checks and before the temporary directory
      // goes away.
      Umask u(mask);
      ASSERT_TRUE(s.save(key("x")).ok()) << mask;
    }
    EXPECT_EQ(mode(s.Path), 0600) << mask;
    EXPECT_EQ(mode(t.file("a/b")), 0700) << mask;
    // The outer directory was created by the save as well and must be just as private.
    EXPECT_EQ(mode(t.file("a")), 0700) << mask;
  }
  // Existing loose modes are tightened on every write.
  TempDir t;
  fs::create_directories(t.file("d"));
  ::chmod(t.file("d").c_str(), 0755);
  support::writeFile(t.file("d/credentials.json"), "{}");
  ::chmod(t.file("d/credentials.json").c_str(), 0644);
  Store s{t.file("d/credentials.json"), nullptr};
  ASSERT_TRUE(s.save(key("x")).ok());
  EXPECT_EQ(mode(s.Path), 0600);
  EXPECT_EQ(mode(t.file("d")), 0700);
}

// A credentials file that is a link (as dotfile managers make them) keeps
// leading to the content: a save replaces the file it leads to, in its own
// directory, which is made private like the store's.
TEST_F(StoreFixture, ASaveThroughALinkReplacesTheFileItLeadsTo) {
  const std::string dots = tmp.file("dotfiles/vorn"), real = dots + "/credentials.json";
  fs::create_directories(tmp.file("vorn"));
  fs::create_directories(dots);
  ASSERT_EQ(::chmod(dots.c_str(), 0755), 0);
  // The relative target is resolved from the directory of the link, not from the working
  // directory.
  fs::create_symlink("../dotfiles/vorn/credentials.json", store.Path);  // nothing there yet
  ASSERT_TRUE(store.save(key("a")).ok());
  // The first save goes through a dangling link and creates the target; this one replaces a file
  // that exists.
  ASSERT_TRUE(store.save(key("b")).ok());
  ASSERT_TRUE(fs::is_symlink(store.Path)) << "the link was replaced by a file";
  EXPECT_EQ(fs::read_symlink(store.Path), "../dotfiles/vorn/credentials.json");
  // Both paths must give the same bytes, so the content was written to the target.
  EXPECT_EQ(support::readFile(real), content());
  auto all = store.list();
  ASSERT_TRUE(all.ok()) << all.error().Message;
  EXPECT_EQ(all->size(), 2u);
  EXPECT_EQ(mode(real), 0600);
  EXPECT_EQ(mode(dots), 0700);
  // leftovers() looks beside the link, whereas the temporary file belongs beside the target, so
  // that directory is searched here.
  for (const auto& e : fs::directory_iterator(dots)) {
    EXPECT_EQ(e.path().filename(), "credentials.json") << "a temporary file was left";
  }
}

// VORN_CLI_HOME wins when it is not empty and is used without a vorn subdirectory; XDG_CONFIG_HOME
// comes next, then HOME with .config. An empty variable counts as unset. The first path is also
// normalised: "/x//y/./z/../" becomes "/x/y".
TEST(DefaultStore, LocationFromTheEnvironment) {
  struct Env {
    const char *name, *value;
  };
  struct Case {
    std::vector<Env> env;
    std::string want;  // path or error
  } cases[] = {
      {{{"VORN_CLI_HOME", "/x//y/./z/../"}, {"XDG_CONFIG_HOME", "rel"}}, "/x/y/credentials.json"},
      {{{"VORN_CLI_HOME", ""}, {"XDG_CONFIG_HOME", "/cfg/"}, {"HOME", "/h"}},
       "/cfg/vorn/credentials.json"},
      {{{"VORN_CLI_HOME", ""}, {"XDG_CONFIG_HOME", "rel"}}, "path in $XDG_CONFIG_HOME is relative"},
      {{{"VORN_CLI_HOME", ""}, {"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}},
       "/h/.config/vorn/credentials.json"},
      {{{"VORN_CLI_HOME", ""}, {"XDG_CONFIG_HOME", ""}, {"HOME", ""}},
       "neither $XDG_CONFIG_HOME nor $HOME are defined"},
  };
  // Original values, with nullopt for a variable that was not set, so that restoring does not turn
  // unset into empty.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* n : {"VORN_CLI_HOME", "XDG_CONFIG_HOME", "HOME"}) {
    const char* v = std::getenv(n);
    saved.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
  }
  for (const auto& tc : cases) {
    // Variables a row does not name keep the value from the row before. In the third row HOME is
    // still "/h", which shows that a relative XDG_CONFIG_HOME is an error and does not fall
    // through to HOME.
    for (const auto& e : tc.env) ::setenv(e.name, e.value, 1);
    auto s = defaultStore();
    // A non-fatal check, so a wrong row cannot skip the restoring loop below.
    EXPECT_EQ(s.ok() ? s->Path : s.error().Message, tc.want);
  }
  for (const auto& [n, v] : saved) {
    if (v) {
      ::setenv(n.c_str(), v->c_str(), 1);
    } else {
      ::unsetenv(n.c_str());
    }
  }
}

}  // namespace
}  // namespace vorn::credentials

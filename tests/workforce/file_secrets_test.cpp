// The renewal secrets file of VORN_SECRET_STORE=file and the selection of the
// renewal secret store.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "auth/workforce/file_secrets.h"
#include "auth/workforce/keyring.h"
#include "support/run.h"

namespace vorn::auth::workforce {
namespace {

// Runs the file-backed secret store against real files in a temporary directory and checks the
// exact bytes, modes, links and error texts it leaves behind. Each test gets its own fixture, so a
// test starts with no secrets file and no directory for it. The tests go from plain storage
// through foreign, broken and wrongly owned files to concurrent writers. The last one leaves the
// fixture aside and checks how the setting's value selects a store.
class FileSecrets : public ::testing::Test {
 protected:
  // Declaration order matters: `path` is built from `dir`, and `store` from `path`.
  support::TempDir dir;
  std::string path = renewalSecretsPath(dir.file("home/vorn/credentials.json"));
  FileSecretStore store{path};

  static unsigned mode(const std::string& p) {
    struct stat st {};
    // An EXPECT, since ASSERT macros cannot be used in a function that returns a value. If stat
    // fails, the zeroed struct gives mode 0.
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // Keeps the setuid, setgid and sticky bits too, so a stray special bit also fails the
    // comparison.
    return st.st_mode & 07777;
  }
};

TEST_F(FileSecrets, KeepsOneItemPerNameInAPrivateFileBesideTheCredentials) {
  EXPECT_EQ(path, dir.file("home/vorn/renewal-secrets.json"));
  ASSERT_TRUE(store.set("default", "refresh-1").ok());
  ASSERT_TRUE(store.set("work", "refresh-w").ok());
  // Must replace the first item, not add a second: the file below holds two items after three
  // sets.
  ASSERT_TRUE(store.set("default", "refresh-2").ok());
  EXPECT_EQ(*store.get("default"), "refresh-2");
  EXPECT_EQ(*store.get("work"), "refresh-w");
  // Comparing the whole text pins the indentation, the order of members and the service name along
  // with the secrets.
  EXPECT_EQ(support::readFile(path),
            "{\n"
            "  \"version\": 1,\n"
            "  \"items\": [\n"
            "    {\n"
            "      \"service\": \"vorn-cli-workforce-renewal\",\n"
            "      \"account\": \"default\",\n"
            "      \"secret\": \"refresh-2\"\n"
            "    },\n"
            "    {\n"
            "      \"service\": \"vorn-cli-workforce-renewal\",\n"
            "      \"account\": \"work\",\n"
            "      \"secret\": \"refresh-w\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
  EXPECT_EQ(mode(path), 0600u);
  // Nothing in the test made this directory, so its mode is the one the store gave it.
  EXPECT_EQ(mode(dir.file("home/vorn")), 0700u);

  ASSERT_TRUE(store.deleteSecret("default").ok());
  auto gone = store.get("default");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().Message, kRenewalNotFound);
  EXPECT_TRUE(gone.error().is(util::ErrorKind::NotFound));
  EXPECT_EQ(*store.get("work"), "refresh-w");
  // The lock file may stay, but a temporary file left over from a write would fail here.
  for (const auto& e : std::filesystem::directory_iterator(dir.file("home/vorn"))) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "renewal-secrets.json" || name == ".renewal-secrets.lock") << name;
  }
}

TEST_F(FileSecrets, LeavesOtherServicesAndUnknownMembersAlone) {
  std::filesystem::create_directories(dir.file("home/vorn"));
  // Written on one line, so a rewrite, which indents, would change the bytes even if the content
  // stayed the same. The first item shares the account `default` but has another service, so
  // matching on the account alone would hit the wrong secret.
  const std::string foreign =
      R"({"version":1,"note":"kept","items":[)"
      R"({"service":"other","account":"default","secret":"theirs"},)"
      R"({"service":"vorn-cli-workforce-renewal","account":"default","secret":"old","x":1}]})";
  support::writeFile(path, foreign);
  EXPECT_EQ(*store.get("default"), "old");
  ASSERT_TRUE(store.deleteSecret("absent").ok());
  EXPECT_EQ(support::readFile(path), foreign) << "nothing to delete: not rewritten";
  ASSERT_TRUE(store.set("default", "new").ok());
  ASSERT_TRUE(store.deleteSecret("default").ok());
  std::string after = support::readFile(path);
  // The space after the colon is absent from the input, so this also shows that the file was
  // rewritten with the member carried over.
  EXPECT_NE(after.find("\"note\": \"kept\""), std::string::npos) << after;
  EXPECT_NE(after.find("\"secret\": \"theirs\""), std::string::npos) << after;
  EXPECT_EQ(after.find("\"new\""), std::string::npos) << after;
}

TEST_F(FileSecrets, MissingFileIsEmptyAndABrokenOneIsNeverOverwritten) {
  EXPECT_TRUE(store.check().ok());
  EXPECT_TRUE(store.get("default").error().is(util::ErrorKind::NotFound));
  ASSERT_TRUE(store.deleteSecret("default").ok());
  // Neither checking, reading nor deleting may create the file.
  EXPECT_FALSE(std::filesystem::exists(path));

  // In turn: cut-off JSON, a top level that is not an object, `items` that is not an array, and a
  // secret that is not a string.
  for (const std::string& broken :
       {std::string("{"), std::string("[]"), std::string(R"({"items":{}})"),
        std::string(R"({"items":[{"secret":7}]})")}) {
    support::writeFile(path, broken);
    // The list is built before the loop body runs, so all four operations, writes included, have
    // already met the broken file when the first status is checked.
    for (util::Status st : {store.check(), util::Status(store.get("default").error()),
                            store.set("default", "x"), store.deleteSecret("default")}) {
      ASSERT_FALSE(st.ok()) << broken;
      // `rfind` with position 0 tests for a prefix; the parser's detail after it is left open.
      EXPECT_EQ(st.error().Message.rfind("parse " + path + ": ", 0), 0u) << st.error().Message;
    }
    EXPECT_EQ(support::readFile(path), broken);
  }
}

// Root writes no secret where another user could reach it: into a directory
// of theirs, or through a link of theirs (to a directory of root's, here).
// Refused before anything is created.
TEST_F(FileSecrets, RootWritesNoSecretWhereAnotherUserCouldReachIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's directory needs root to be written into";
  namespace fs = std::filesystem;
  const std::string theirs = dir.file("theirs"), roots = dir.file("roots"), link = dir.file("link");
  fs::create_directories(theirs);
  fs::create_directories(roots);
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  // Sets the mode whatever the umask, so the check at the end can tell if the store tightened a
  // directory that is not its own.
  ASSERT_EQ(::chmod(theirs.c_str(), 0755), 0);
  fs::create_symlink(roots, link);
  // `lchown` changes the link itself; `chown` would follow it and give away `roots`.
  ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
  const std::string notYours = " owned by uid 65534, not by you (uid 0) or root; if you trust it, ";
  // The third case puts the link one level above the file's directory, and `vorn` does not exist
  // there: the ownership check has to cover parents too, before creating what is missing.
  struct Case {
    std::string dir, why;
  } cases[] = {
      {theirs, "its directory " + theirs + " is" + notYours + "fix with `chown 0 " + theirs + "`"},
      {link, link + " is a symbolic link" + notYours + "fix with `chown -h 0 " + link + "`"},
      {link + "/vorn",
       link + " is a symbolic link" + notYours + "fix with `chown -h 0 " + link + "`"},
  };
  for (const auto& c : cases) {
    const std::string file = c.dir + "/" + kRenewalSecretsFile;
    FileSecretStore theirStore(file);
    for (util::Status st : {theirStore.set("default", "refresh-x"), theirStore.reserve("default"),
                            theirStore.deleteSecret("default")}) {
      ASSERT_FALSE(st.ok()) << c.dir;
      EXPECT_EQ(st.error().Message, "refusing " + file + ": " + c.why);
      EXPECT_TRUE(st.error().is(util::ErrorKind::RefusedFile));
    }
  }
  // Empty means no secrets file, no lock file and, behind the link, no `vorn` directory.
  EXPECT_TRUE(fs::is_empty(theirs));
  EXPECT_EQ(mode(theirs), 0755u);
  EXPECT_TRUE(fs::is_empty(roots));
}

TEST_F(FileSecrets, ALinkInPlaceOfTheFileKeepsLeadingToTheSecrets) {
  const std::string real = dir.file("elsewhere/renewal-secrets.json");
  std::filesystem::create_directories(dir.file("home/vorn"));
  std::filesystem::create_directories(dir.file("elsewhere"));
  // The link dangles at first, so the first `set` has to create its target and the second has to
  // replace it. Renaming a new file over `path` itself would turn the link into a regular file.
  std::filesystem::create_symlink(real, path);
  ASSERT_TRUE(store.set("default", "refresh-1").ok());
  ASSERT_TRUE(store.set("default", "refresh-2").ok());
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_EQ(*store.get("default"), "refresh-2");
  EXPECT_NE(support::readFile(real).find("\"refresh-2\""), std::string::npos);
  EXPECT_EQ(mode(real), 0600u);
}

// Different credential names are renewed without a common lock, so the file's
// own lock must keep concurrent writers from losing each other's secrets.
std::string itemName(int t, int i) {
  // Thread 2, item 5 gives `n2-5`, so no two writers share a name.
  std::string name = "n";
  name += std::to_string(t);
  name += '-';
  name += std::to_string(i);
  return name;
}

TEST_F(FileSecrets, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([this, t] {
      // One store per thread, so a mutex inside the object could not protect the file. If two
      // writers read the same items and both wrote back, the later write would drop the other's
      // secret; all 48 names must survive. The directory does not exist yet either, so the first
      // writers also compete to create it.
      FileSecretStore own(path);
      for (int i = 0; i < 8; ++i) {
        std::string name = itemName(t, i);
        EXPECT_TRUE(own.set(name, "s-" + name).ok());
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 6; ++t) {
    for (int i = 0; i < 8; ++i) {
      std::string name = itemName(t, i);
      auto got = store.get(name);
      ASSERT_TRUE(got.ok()) << name;
      EXPECT_EQ(*got, "s-" + name);
    }
  }
}

TEST(SelectRenewalSecretStore, FileOnlyWhenAskedForAndUnknownValuesRefused) {
  support::TempDir dir;
  const std::string creds = dir.file("credentials.json");
  auto file = selectRenewalSecretStore(creds, "file");
  // The cast gives null for another store type, which is how the tests below tell the stores
  // apart.
  auto* f = dynamic_cast<FileSecretStore*>(file.get());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->path(), dir.file("renewal-secrets.json"));
  // The cast gives both elements one type; a bare `nullptr` beside a string literal would not
  // compile here. Only the store's type is checked, so no Secret Service is needed.
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    auto s = selectRenewalSecretStore(creds, unset);
    EXPECT_EQ(dynamic_cast<FileSecretStore*>(s.get()), nullptr);
  }
  // The match is exact: case and a leading space count. A bad value still yields a store, and the
  // error comes from its operations.
  for (const char* bad : {"File", " file", "keyring", "secret-service"}) {
    auto s = selectRenewalSecretStore(creds, bad);
    for (util::Status st : {s->check(), s->set("default", "x"), s->deleteSecret("default"),
                            util::Status(s->get("default").error())}) {
      ASSERT_FALSE(st.ok());
      EXPECT_TRUE(st.error().is(util::ErrorKind::Config)) << bad;
      EXPECT_EQ(st.error().Message,
                "VORN_SECRET_STORE \"" + std::string(bad) +
                    "\" is not a secret store: set it to \"file\" to keep renewal secrets in a "
                    "file beside the credentials file, or leave it unset for the desktop Secret "
                    "Service");
    }
  }
  // Selecting the file store must not create the file; that waits for a write.
  EXPECT_FALSE(std::filesystem::exists(dir.file("renewal-secrets.json")));
}

}  // namespace
}  // namespace vorn::auth::workforce

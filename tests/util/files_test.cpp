// Size-limited reads of user-named files and streams, and the checks a file
// the program keeps must pass before it is read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <sstream>

#include "support/run.h"
#include "util/dir.h"
#include "util/files.h"

namespace vorn::util {
namespace {

namespace fs = std::filesystem;
using vorn::support::TempDir;
using vorn::support::writeFile;

// Builds the metadata by hand, so ownership by another uid can be tested without root and without
// real files. The fields not set here are zero.
struct stat statOf(uid_t uid, mode_t mode) {
  struct stat st {};
  st.st_uid = uid;
  st.st_mode = mode;
  return st;
}

TEST(CheckTrusted, OwnerAndWriteBitsOfTheFileAndItsDirectory) {
  const std::string F = "/home/u/.config/vorn/credentials.json", D = "/home/u/.config/vorn";
  const auto file = [](uid_t u, mode_t m) { return statOf(u, S_IFREG | m); };
  const auto dir = [](uid_t u, mode_t m) { return statOf(u, S_IFDIR | m); };
  // The middle of the ownership message for uid 1000, up to the uid given to chown; the case that
  // runs as root spells out its own.
  const std::string notYours = ", not by you (uid 1000) or root; if you trust it, fix with `chown ";
  // An empty `err` means the pair is accepted; otherwise it is the whole message. The bits that
  // matter are 020 and 002: 0644 has neither and passes, while 0620 has the first and 0602 the
  // second. The mode is printed with its sticky bit, so 01777 shows as 1777.
  struct Case {
    uid_t self;
    struct stat file, dir;
    std::string err;
  } cases[] = {
      {1000, file(1000, 0600), dir(1000, 0700), ""},
      // Reading by others is not the question here; writing is.
      {1000, file(1000, 0644), dir(1000, 0755), ""},
      // Root can change anything anyway, so root's files are trusted.
      {1000, file(0, 0644), dir(0, 0755), ""},
      {0, file(0, 0600), dir(0, 0700), ""},
      {1000, file(1001, 0600), dir(1000, 0700),
       "refusing " + F + ": it is owned by uid 1001" + notYours + "1000 " + F + "`"},
      // Root does not trust a user's file either.
      {0, file(1000, 0600), dir(0, 0700),
       "refusing " + F +
           ": it is owned by uid 1000, not by you (uid 0) or root; if you trust it, "
           "fix with `chown 0 " +
           F + "`"},
      {1000, file(1000, 0620), dir(1000, 0700),
       "refusing " + F + ": it is writable by group or others (mode 0620); fix with `chmod 600 " +
           F + "`"},
      {1000, file(1000, 0602), dir(1000, 0700),
       "refusing " + F + ": it is writable by group or others (mode 0602); fix with `chmod 600 " +
           F + "`"},
      {1000, file(1000, 0600), dir(1001, 0700),
       "refusing " + F + ": its directory " + D + " is owned by uid 1001" + notYours + "1000 " + D +
           "`"},
      {1000, file(1000, 0600), dir(1000, 0770),
       "refusing " + F + ": its directory " + D +
           " is writable by group or others (mode 0770); fix with `chmod 700 " + D + "`"},
      // A sticky directory such as /tmp still lets others create the file.
      {1000, file(1000, 0600), dir(0, 01777),
       "refusing " + F + ": its directory " + D +
           " is writable by group or others (mode 1777); fix with `chmod 700 " + D + "`"},
      // The directory is reported first.
      {1000, file(1001, 0666), dir(1000, 0777),
       "refusing " + F + ": its directory " + D +
           " is writable by group or others (mode 0777); fix with `chmod 700 " + D + "`"},
      {1000, statOf(1000, S_IFIFO | 0600), dir(1000, 0700),
       "refusing " + F + ": it is a FIFO, not a regular file"},
      {1000, statOf(0, S_IFCHR | 0666), dir(1000, 0700),
       "refusing " + F + ": it is a character device, not a regular file"},
      {1000, statOf(1000, S_IFDIR | 0700), dir(1000, 0700),
       "refusing " + F + ": it is a directory, not a regular file"},
  };
  for (const auto& c : cases) {
    Status s = checkTrusted(F, c.file, D, c.dir, c.self);
    if (c.err.empty()) {
      EXPECT_TRUE(s.ok()) << s.error().Message;
      continue;
    }
    ASSERT_FALSE(s.ok()) << c.err;
    EXPECT_EQ(s.error().Message, c.err);
    // The kind is the same whatever the reason, be it owner, mode or file type.
    EXPECT_TRUE(s.error().is(ErrorKind::RefusedFile));
  }
}

TEST(CheckTrusted, TheSuggestedFixIsOneShellWord) {
  // A single quote cannot stand inside a single-quoted shell word, so the word is closed, an
  // escaped quote added and the word reopened: it's becomes it'\''s. Only the command is quoted;
  // the path at the head of the message stays as given.
  Status s = checkTrusted("/tmp/my dir/it's.json", statOf(1000, S_IFREG | 0664), "/tmp/my dir",
                          statOf(1000, S_IFDIR | 0700), 1000);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Message,
            "refusing /tmp/my dir/it's.json: it is writable by group or others (mode 0664); fix "
            "with `chmod 600 '/tmp/my dir/it'\\''s.json'`");
}

// Each test gets its own empty directory, and nothing exists at `path` until the test puts
// something there.
struct KeptFile : ::testing::Test {
  TempDir tmp;
  // Has to be declared after `tmp`, because members are initialised in the order of declaration.
  std::string path = tmp.file("credentials.json");

  // The result has two layers: a failed Result is a refusal or an error, and an empty optional
  // inside a good one means there is no file. The small default limit keeps the boundary cases
  // short.
  Result<std::optional<std::string>> read(size_t limit = 16) const {
    return readKeptFile(path, limit);
  }
};

TEST_F(KeptFile, AMissingFileOrDirectoryIsNothing) {
  // The second path lacks its parent directory as well, which must count as absence too and not as
  // an error.
  for (const std::string& p : {path, tmp.file("absent/credentials.json")}) {
    auto r = readKeptFile(p, 16);
    ASSERT_TRUE(r.ok()) << r.error().Message;
    EXPECT_FALSE(r->has_value()) << p;
  }
}

TEST_F(KeptFile, ReadsUpToTheLimitAndRefusesALargerFile) {
  // Exactly 16 bytes is still allowed; the 17 written further down is the first size refused.
  support::writeFile(path, std::string(16, 'x'));
  auto r = read();
  ASSERT_TRUE(r.ok()) << r.error().Message;
  EXPECT_EQ(**r, std::string(16, 'x'));

  support::writeFile(path, std::string(17, 'x'));
  r = read();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message,
            "refusing " + path + ": it is larger than 16 bytes, the limit for this file");
  // 64 << 20 is 67108864 bytes, shown as 64 MiB, whereas the 16 above is shown in plain bytes.
  EXPECT_EQ(formatLimit(size_t{64} << 20), "64 MiB");
}

// A FIFO would block the open for ever, a device would never end: both are
// refused at once.
TEST_F(KeptFile, NonRegularFilesAreRefusedWithoutBlocking) {
  struct Case {
    // A function rather than a ready file, since all cases use the same path, one after another. A
    // failing ASSERT in the first one leaves only the lambda, not the test.
    std::function<void()> make;
    std::string what;
  } cases[] = {
      {[&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "a FIFO"},
      {[&] { fs::create_symlink("/dev/zero", path); }, "a character device"},
      {[&] { fs::create_directory(path); }, "a directory"},
  };
  for (const auto& c : cases) {
    // Clears what the previous case left. It removes a symbolic link itself, not /dev/zero behind
    // it, and does nothing when the path is absent.
    fs::remove_all(path);
    c.make();
    // The read runs on a thread of its own, so that an open that blocks can be noticed by a
    // timeout instead of hanging the whole test program.
    auto pending = std::async(std::launch::async, [&] { return read(); });
    // A timeout is recorded without returning, because the future's destructor would wait for the
    // blocked thread. Opening the FIFO for writing lets the reader's open finish, and then get()
    // can return.
    if (pending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "reading " << c.what << " blocked";
      ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));  // release a blocked FIFO open
    }
    auto r = pending.get();
    ASSERT_FALSE(r.ok()) << c.what;
    // For the link to /dev/zero the message gives the path of the link but the type of its target,
    // so the check looks at what was opened.
    EXPECT_EQ(r.error().Message, "refusing " + path + ": it is " + c.what + ", not a regular file");
  }
}

// Dotfile managers keep the real file elsewhere and link it into place.
TEST_F(KeptFile, ASymbolicLinkIsFollowedToAFileThatPassesTheChecks) {
  // A second directory, so that the link leads out of the one holding `path`.
  TempDir elsewhere;
  support::writeFile(elsewhere.file("real.json"), "{}");
  fs::create_symlink(elsewhere.file("real.json"), path);
  auto r = read();
  ASSERT_TRUE(r.ok()) << r.error().Message;
  EXPECT_EQ(**r, "{}");

  ::chmod(elsewhere.file("real.json").c_str(), 0666);
  // The target's mode is what counts, yet the message names the link. The suggested command still
  // works, because chmod follows a symbolic link.
  r = read();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message, "refusing " + path +
                                   ": it is writable by group or others (mode 0666); fix with "
                                   "`chmod 600 " +
                                   path + "`");
}

// The way to a kept file follows a symbolic link only when this user or root
// owns it; one of another user, on the way or in place of the file, is
// refused with the link named. ".." after a link goes back from where the
// link led, as the kernel resolves it.
TEST_F(KeptFile, OnlyLinksOfThisUserOrRootAreFollowed) {
  const std::string t = tmp.path();
  // The contents differ so that a test can tell which file was reached. The two files named g
  // stand one level apart for the case with "..".
  fs::create_directories(t + "/real/inner");
  support::writeFile(t + "/real/inner/f", "inner");
  support::writeFile(t + "/real/g", "physical");
  support::writeFile(t + "/g", "lexical");
  fs::create_symlink(t + "/real/inner", t + "/mine");
  // A relative target is resolved from the directory that holds the link, not from the working
  // directory.
  fs::create_symlink("real/inner", t + "/relative");
  // The two links point at each other, so following them never ends without a bound.
  fs::create_symlink(t + "/loop2", t + "/loop1");
  fs::create_symlink(t + "/loop1", t + "/loop2");
  // Only root can give a link to another user, so the cases with a foreign owner are prepared and
  // run only as root.
  const bool root = ::geteuid() == 0;
  const std::string self = std::to_string(::geteuid());
  // `subject` is the link, or "it" when the link is the file itself.
  auto theirs = [&](const std::string& link, const std::string& subject = "") {
    // The suggested command has -h because plain chown would change the target and leave the
    // link's owner as it was.
    return (subject.empty() ? link : subject) +
           " is a symbolic link owned by uid 65533, not by you (uid " + self +
           ") or root; if you trust it, fix with `chown -h " + self + " " + link + "`";
  };
  if (root) {
    fs::create_symlink(t + "/real/inner", t + "/theirs");
    fs::create_symlink(t + "/theirs", t + "/via");  // a link of ours to theirs
    fs::create_symlink(t + "/real/inner/f", t + "/real/inner/planted");
    for (const char* l : {"/theirs", "/real/inner/planted"}) {
      // lchown changes the link itself; chown would follow it and give away the real directory or
      // file.
      ASSERT_EQ(::lchown((t + l).c_str(), 65533, 65533), 0);
    }
  }
  // For /mine/../g the link leads to real/inner, ".." goes up to real, and g there reads
  // "physical"; dropping "mine/.." as text would reach the other g and read "lexical". For /via/f
  // the message names /theirs, the link with the foreign owner, not the link of ours that led to
  // it.
  struct Case {
    std::string path, content, err;
    bool needsRoot = false;
  } cases[] = {
      {t + "/mine/f", "inner", ""},
      {t + "/relative/f", "inner", ""},
      {t + "/mine/../g", "physical", ""},
      {t + "/loop1/f", "", "open " + t + "/loop1/f: Too many levels of symbolic links"},
      {t + "/theirs/f", "", "refusing " + t + "/theirs/f: " + theirs(t + "/theirs"), true},
      {t + "/via/f", "", "refusing " + t + "/via/f: " + theirs(t + "/theirs"), true},
      {t + "/real/inner/planted", "",
       "refusing " + t + "/real/inner/planted: " + theirs(t + "/real/inner/planted", "it"), true},
  };
  for (const auto& c : cases) {
    // Without root the foreign links were never made, so these cases would see a missing path
    // rather than a refusal.
    if (c.needsRoot && !root) continue;
    auto r = readKeptFile(c.path, 16);
    if (c.err.empty()) {
      ASSERT_TRUE(r.ok()) << c.path << ": " << r.error().Message;
      ASSERT_TRUE(r->has_value()) << c.path;
      EXPECT_EQ(**r, c.content) << c.path;
    } else {
      ASSERT_FALSE(r.ok()) << c.path;
      EXPECT_EQ(r.error().Message, c.err);
    }
  }
}

TEST(ReadLimited, PipesAndStreamsStopAtTheLimit) {
  // Every size fits the pipe's buffer, so it is written whole before the read.
  for (size_t n : {size_t{16}, size_t{17}, size_t{60000}}) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    // The write end is closed right after this, so the reader meets the end of the data. Left
    // open, a reader looking for a byte after the 16th would wait for ever.
    ASSERT_EQ(::write(p[1], std::string(n, 'x').data(), n), static_cast<ssize_t>(n));
    ::close(p[1]);
    auto r = readAll(p[0], "the pipe", 16);
    ::close(p[0]);
    if (n == 16) {
      ASSERT_TRUE(r.ok()) << r.error().Message;
      EXPECT_EQ(*r, std::string(16, 'x'));
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().Message, "read the pipe: more than 16 bytes, the limit");
    }

    // The stream overload must draw the line at the same size as the one for descriptors.
    std::istringstream in(std::string(n, 'x'));
    auto s = readAll(in, "standard input", 16);
    EXPECT_EQ(s.ok(), n == 16) << n;
  }
}

TEST(ReadLimited, UserFilesMayBePipesButNotDirectories) {
  // Process substitution hands the program a /dev/fd path to a pipe.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ASSERT_EQ(::write(p[1], "token\n", 6), 6);
  ::close(p[1]);
  // Unlike a kept file, a file named by the user may be a pipe, so no check for a regular file may
  // stand in the way here.
  auto r = readUserFile("/dev/fd/" + std::to_string(p[0]), 1024);
  ::close(p[0]);
  ASSERT_TRUE(r.ok()) << r.error().Message;
  EXPECT_EQ(*r, "token\n");

  TempDir tmp;
  // A directory can be opened for reading, and it is the read that fails, which is why the message
  // begins with "read" and not "open".
  auto dir = readUserFile(tmp.path(), 1024);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().Message, "read " + tmp.path() + ": Is a directory");

  // /dev/zero has no end, so only the limit stops this read.
  auto endless = readUserFile("/dev/zero", 1024);
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ(endless.error().Message, "read /dev/zero: more than 1024 bytes, the limit");
}

TEST(ReadLine, OneLineWithoutItsLineEnd) {
  struct Case {
    std::string input;
    // nullopt stands for the end of the input and differs from "", an empty line. Only one
    // carriage return before the newline is removed, so "abc\r\r\n" gives "abc\r". The line end
    // does not count towards the limit: 16 characters and "\r\n" still pass.
    std::vector<std::optional<std::string>> lines;  // successive reads
  } cases[] = {
      {"abc\n", {"abc", std::nullopt}},
      {"abc\r\n", {"abc"}},
      {"abc", {"abc", std::nullopt}},
      {"abc\r\r\n", {"abc\r"}},
      {" a b \n", {" a b "}},
      {"\n", {"", std::nullopt}},
      {"", {std::nullopt}},
      {"first\nsecond\r\nthird", {"first", "second", "third", std::nullopt}},
      {std::string(16, 'x') + "\r\n", {std::string(16, 'x')}},
  };
  for (const auto& c : cases) {
    // One stream serves all reads of a case, so each read must leave the stream at the start of
    // the next line.
    std::istringstream in(c.input);
    for (const auto& want : c.lines) {
      auto got = readLine(in, "standard input", 16);
      ASSERT_TRUE(got.ok()) << got.error().Message;
      EXPECT_EQ(*got, want) << c.input;
    }
  }
  // The 17th character is refused whether a newline follows or the input ends there.
  for (const std::string& tooLong : {std::string(17, 'x'), std::string(17, 'x') + "\n"}) {
    std::istringstream in(tooLong);
    auto got = readLine(in, "standard input", 16);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Message, "read standard input: a line of more than 16 bytes, the limit");
  }
}

TEST(PrivateDirs, MissingParentsAreMadeOwnerOnlyWhateverTheUmask) {
  TempDir tmp;
  // The second umask also takes the owner's read bit.
  for (mode_t mask : {mode_t{0077 | 0200}, mode_t{0077 | 0400}}) {
    // The mask in decimal, 191 or 319, gives each round its own tree, so every directory in it has
    // to be made anew.
    const std::string deep = tmp.file(std::to_string(mask) + "/b/c");
    // The umask belongs to the whole process. It is put back before the first assertion, since a
    // failing ASSERT returns at once and would leave it set for later tests.
    const mode_t old = ::umask(mask);
    auto made = openDir(deep, deep + "/credentials.json", Reach::Create);
    ::umask(old);
    ASSERT_TRUE(made.ok()) << made.error().Message;
    ASSERT_TRUE(made->has_value());
    EXPECT_TRUE((*made)->readable());
    // The parent is checked as well as the last directory, because both were made by the same
    // call.
    for (const std::string& dir : {tmp.file(std::to_string(mask) + "/b"), deep}) {
      struct stat st {};
      ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
      EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    }
    EXPECT_TRUE(openDir(deep, "f", Reach::Create).ok()) << "an existing directory is fine";
  }

  support::writeFile(tmp.file("plain"), "x");
  // A plain file where the directory should be is an error, not something to replace, and the
  // message names that path rather than the file wanted inside it.
  auto blocked = openDir(tmp.file("plain"), "f", Reach::Create);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().Message, "mkdir " + tmp.file("plain") + ": Not a directory");
}

}  // namespace
}  // namespace vorn::util

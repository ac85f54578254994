/*
 * Reads files under a size limit and decides whether a kept file may be used. openKeptFile reaches
 * the directory, opens the entry through its descriptor, takes the status of both descriptors and
 * passes it to checkTrusted. readKeptFile then reads that same descriptor with readAll, so the
 * file checked is the file read. Files the user names go through readUserFile, without ownership
 * checks. Failures come back as Error values: refusal for an unacceptable file, osError for a
 * failed system call.
 */
#include "util/files.h"

#include "util/dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>
#include <thread>
#include <vector>

namespace vorn::util {

std::string shellWord(const std::string& s) {
  // An empty string must be quoted as '', or the word would vanish from the command line.
  bool plain = !s.empty();
  for (unsigned char c : s) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::strchr("_@%+=:,./-", c) != nullptr;
    // strchr also finds the NUL that ends its set, so without the last test a zero byte would
    // count as plain.
    plain = plain && safe && c != 0;
  }
  if (plain) return s;
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and a new one opened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

Error refusal(const std::string& file, const std::string& why) {
  return Error("refusing " + file + ": " + why, ErrorKind::RefusedFile);
}

namespace {

std::string octalMode(mode_t m) {
  // The mask drops the file type and leaves at most four octal digits, so they fit: 0100664 gives
  // "0664".
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(m & 07777));
  return buf;
}

const char* typeName(mode_t m) {
  if (S_ISDIR(m)) return "a directory";
  if (S_ISFIFO(m)) return "a FIFO";
  if (S_ISCHR(m)) return "a character device";
  if (S_ISBLK(m)) return "a block device";
  if (S_ISSOCK(m)) return "a socket";
  return "not a regular file";
}

Error tooLarge(const std::string& name, size_t limit) {
  return Error("read " + name + ": more than " + formatLimit(limit) + ", the limit");
}

// Owned by this user or by root, and writable by no one else. `what` is
// "it" for the file and "its directory <dir>" for the directory.
Status checkOwnerAndMode(const std::string& file, const std::string& what, const std::string& path,
                         const struct stat& st, uid_t self, const char* privateMode) {
  if (st.st_uid != self && st.st_uid != 0) {
    return refusal(file, what + " is owned by uid " + std::to_string(st.st_uid) +
                             ", not by you (uid " + std::to_string(self) +
                             ") or root; if you trust it, fix with `chown " + std::to_string(self) +
                             " " + shellWord(path) + "`");
  }
  // Only the write bits count: 0644 passes, 0664 is refused, and so is 1777 despite its sticky
  // bit.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return refusal(file, what + " is writable by group or others (mode " + octalMode(st.st_mode) +
                             "); fix with `chmod " + privateMode + " " + shellWord(path) + "`");
  }
  return {};
}

}  // namespace

Error osError(const std::string& op, const std::string& path, int errnum) {
  return Error(op + " " + path + ": " + std::strerror(errnum));
}

std::string joinPath(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return (dir == "/" ? "" : dir) + "/" + std::string(name);
}

std::string dirOf(const std::string& path) {
  // A trailing slash counts as a separator: "a/b/" gives "a/b" here and an empty name in baseOf.
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Status lockExclusive(int fd, const std::string& name, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // flock has no timeout of its own, so the lock is polled without blocking. The deadline is
    // tested after an attempt, so a zero timeout still tries once.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {};
    if (errno != EWOULDBLOCK && errno != EINTR) return osError("lock", name, errno);
    if (std::chrono::steady_clock::now() >= deadline) {
      return Error("lock " + name + ": another process kept it for longer than " +
                   std::to_string(timeout.count()) + "ms");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string baseOf(const std::string& path) {
  // Without a slash, npos + 1 wraps to 0 and the whole path is returned.
  return path.substr(path.rfind('/') + 1);
}

// Works on the text alone, so "a/../b" becomes "b" even if a is a symbolic link. "/../a//./b/.."
// gives "/a", and "../../a/.." gives "../..".
std::string cleanPath(const std::string& path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string elem = path.substr(i, j - i);
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // A ".." already kept stands for an unknown parent and must not be popped; above the root,
      // ".." is simply dropped.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back("..");
      }
      continue;
    }
    parts.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string formatLimit(size_t bytes) {
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

Result<std::string> readAll(int fd, const std::string& name, size_t limit, size_t expected) {
  std::string data;
  // The size is only a hint, capped by the limit: reading goes on to the end, so a file that has
  // grown since is still read and measured.
  if (expected > 0) data.reserve(std::min(expected, limit) + 1);
  char buf[65536];
  for (;;) {
    // One byte past the limit tells a file of exactly `limit` bytes from a
    // longer one.
    size_t want = std::min(sizeof buf, limit + 1 - data.size());
    // Here data holds at most limit bytes, so at least one byte is requested and a result of 0 can
    // only mean the end.
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("read", name, errno);
    }
    if (n == 0) return data;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > limit) return tooLarge(name, limit);
  }
}

Result<std::string> readAll(std::istream& in, const std::string& name, size_t limit) {
  std::string data;
  char buf[65536];
  while (in) {
    size_t want = std::min(sizeof buf, limit + 1 - data.size());
    in.read(buf, static_cast<std::streamsize>(want));
    // The last, short read puts the stream in a failed state but still delivers bytes, so they are
    // appended before the loop tests the stream again.
    data.append(buf, static_cast<size_t>(in.gcount()));
    if (data.size() > limit) return tooLarge(name, limit);
  }
  // Reaching the end also sets the fail bit; only the bad bit marks a real read error.
  if (in.bad()) return Error("read " + name + ": input/output error");
  return data;
}

Result<std::optional<std::string>> readLine(std::istream& in, const std::string& name,
                                            size_t limit) {
  auto tooLong = [&] {
    return Error("read " + name + ": a line of more than " + formatLimit(limit) + ", the limit");
  };
  std::string line;
  bool any = false;
  bool ended = false;  // by "\n", not by the end of the input
  char c;
  while (in.get(c)) {
    any = true;
    ended = c == '\n';
    if (ended) break;
    // One byte beyond the limit leaves room for the "\r" of a "\r\n".
    if (line.size() > limit) return tooLong();
    line += c;
  }
  if (in.bad()) return Error("read " + name + ": input/output error");
  // Tells the end of input from an empty line, which returns an empty string.
  if (!any) return std::optional<std::string>();
  // With limit 4, "abcd\r\n" grows to five bytes and shrinks back to four here, while "abcde\n"
  // stays at five and is refused below. A "\r" at the end of an unterminated last line is kept.
  if (ended && !line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > limit) return tooLong();
  return std::optional<std::string>(std::move(line));
}

Result<std::string> readUserFile(const std::string& path, size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return osError("open", path, errno);
  UniqueFd file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return osError("stat", path, errno);
  if (S_ISDIR(st.st_mode)) return osError("read", path, EISDIR);
  // The status of a pipe or device gives no usable length, so the limit is applied while reading.
  if (!S_ISREG(st.st_mode)) return readAll(fd, path, limit);
  if (static_cast<uint64_t>(st.st_size) > limit) return tooLarge(path, limit);
  return readAll(fd, path, limit, static_cast<size_t>(st.st_size));
}

Status checkTrustedDir(const std::string& file, const std::string& dir, const struct stat& dirStat,
                       uid_t self) {
  return checkOwnerAndMode(file, "its directory " + dir, dir, dirStat, self, "700");
}

Status checkTrusted(const std::string& file, const struct stat& fileStat, const std::string& dir,
                    const struct stat& dirStat, uid_t self) {
  // The directory comes first: whoever can write to it can replace the file, whatever the file's
  // own mode.
  if (Status s = checkTrustedDir(file, dir, dirStat, self); !s.ok()) return s;
  if (!S_ISREG(fileStat.st_mode)) {
    return refusal(file,
                   std::string("it is ") + typeName(fileStat.st_mode) + ", not a regular file");
  }
  return checkOwnerAndMode(file, "it", file, fileStat, self, "600");
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

Result<std::optional<UniqueFd>> openKeptFile(const std::string& path, size_t limit, size_t* size,
                                             const Dir* dir) {
  // Declared outside the block because dir points into it until the function returns.
  std::optional<Dir> opened;
  if (dir == nullptr) {
    auto reached = openDir(dirOf(path), path, Reach::Read);
    if (!reached.ok()) return reached.error();
    if (!reached->has_value()) return std::optional<UniqueFd>();
    opened = std::move(*reached);
    dir = &*opened;
  }
  // The file is opened through the directory that is checked, so that the
  // two checks are about the same directory whatever happens to the path.
  auto entry = followEntry(*dir, baseOf(path), path, Reach::Read, true);
  if (!entry.ok()) return entry.error();
  // Missing either way: a link leads into a missing directory, or the file itself does not exist.
  if (!entry->has_value() || !(*entry)->File) return std::optional<UniqueFd>();
  UniqueFd file = std::move(*(*entry)->File);
  struct stat fileStat {
  }, dirStat{};
  if (::fstat(file.get(), &fileStat) != 0) return osError("stat", path, errno);
  if (::fstat(dir->fd(), &dirStat) != 0) return osError("stat", dir->path(), errno);
  if (Status s = checkTrusted(path, fileStat, dir->path(), dirStat, ::geteuid()); !s.ok()) {
    return s.error();
  }
  if (static_cast<uint64_t>(fileStat.st_size) > limit) {
    return refusal(path, "it is larger than " + formatLimit(limit) + ", the limit for this file");
  }
  // Set only once every check has passed; otherwise the caller's value stays untouched.
  if (size != nullptr) *size = static_cast<size_t>(fileStat.st_size);
  return std::optional<UniqueFd>(std::move(file));
}

Result<std::optional<std::string>> readKeptFile(const std::string& path, size_t limit,
                                                const Dir* dir) {
  size_t size = 0;
  auto file = openKeptFile(path, limit, &size, dir);
  if (!file.ok()) return file.error();
  if (!file->has_value()) return std::optional<std::string>();
  auto data = readAll((*file)->get(), path, limit, size);
  if (!data.ok()) return data.error();
  return std::optional<std::string>(std::move(*data));
}

Status makeDirPrivate(const Dir& dir, const std::string& file) {
  struct stat st {};
  if (::fstat(dir.fd(), &st) != 0) return osError("stat", dir.path(), errno);
  const uid_t self = ::geteuid();
  // For root, the check below always ends in a refusal, since the owner is neither self nor uid 0.
  if (st.st_uid != self && st.st_uid != 0) {
    // Root could make it private and write into it while it stays the other
    // user's, who could then replace what was written; anyone else fails to
    // change its mode, and is told so without trying.
    if (self == 0) return checkTrustedDir(file, dir.path(), st, self);
    return osError("chmod", dir.path(), EPERM);
  }
  // A descriptor held by O_PATH cannot be used for fchmod, so the lack of read permission is
  // reported instead.
  if (!dir.readable()) return osError("open", dir.path(), EACCES);
  // A directory owned by root gets this far for an ordinary user too, and the call then fails.
  if (::fchmod(dir.fd(), 0700) != 0) return osError("chmod", dir.path(), errno);
  return {};
}

}  // namespace vorn::util

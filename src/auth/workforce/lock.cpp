#include "auth/workforce/lock.h"
#include "util/crypto.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "auth/workforce/oauth.h"

namespace vorn::auth::workforce {

namespace {

// A process killed inside the few system calls of a takeover leaves the
// takeover directory behind; after this long it is certainly abandoned.
constexpr std::chrono::seconds kTakeoverStale{10};

Error osError(const std::string& op, const std::string& path, int errnum) {
  return Error(op + " " + path + ": " + std::strerror(errnum));
}

std::string dirOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Status mkdirAll(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Status::Ok();
    return osError("mkdir", dir, ENOTDIR);
  }
  std::string parent = dirOf(dir);
  if (parent != dir) {
    if (auto s = mkdirAll(parent); !s.ok()) return s;
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return osError("mkdir", dir, errno);
  return Status::Ok();
}

bool sameLock(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::chrono::nanoseconds age(const struct stat& st) {
  auto mtime = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return std::chrono::system_clock::now() - mtime;
}

// Removes the stale lock `judged` found at `lock`.
//
// Judging a lock stale and removing it are two steps; a process doing them
// naively could remove a fresh lock that another process created after a
// takeover in between, and both would then hold the lock. So a takeover is
// itself serialised by a second directory (lock + ".takeover"): under it the
// lock is looked at again and only removed when it is still the very
// directory that was judged stale (same device, inode and modification time).
// It is moved aside with rename, which is atomic, and checked once more
// after the move; a lock that turns out not to be the stale one is put back
// with RENAME_NOREPLACE.
//
// Windows that remain:
// - A holder still alive after 120 s that releases its lock just between the
//   check and the rename while a third process takes it: the fresh lock is
//   moved aside and put back, unless a fourth process created the lock in
//   the few microseconds in between (the third then loses exclusivity).
// - A takeover directory left by a process killed inside the takeover is
//   removed after 10 s; two processes judging that same one abandoned may
//   both enter the takeover, where the identity checks above still keep the
//   lock itself from being removed twice.
Status takeOverStale(const std::string& lock, const struct stat& judged, const LockTiming& timing) {
  const std::string guard = lock + ".takeover";
  if (mkdir(guard.c_str(), 0700) != 0) {
    if (errno != EEXIST) return osError("mkdir", guard, errno);
    struct stat gs;
    if (stat(guard.c_str(), &gs) == 0 && age(gs) > kTakeoverStale) rmdir(guard.c_str());
    return Status::Ok();  // someone else is taking over; the caller waits and retries
  }
  struct stat now;
  if (stat(lock.c_str(), &now) == 0 && sameLock(now, judged) && age(now) > timing.staleAfter) {
    const std::string aside =
        lock + ".stale-" + std::to_string(getpid()) + "-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    if (rename(lock.c_str(), aside.c_str()) == 0) {
      struct stat moved;
      bool stale = stat(aside.c_str(), &moved) == 0 && sameLock(moved, judged);
      if (stale ||
          renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, lock.c_str(), RENAME_NOREPLACE) != 0) {
        rmdir(aside.c_str());
      }
    }
  }
  rmdir(guard.c_str());
  return Status::Ok();
}

}  // namespace

std::string renewalLockPath(const std::string& credentialsPath, const std::string& name) {
  const auto md = crypto::sha256(name);
  static const char hex[] = "0123456789abcdef";
  std::string h;
  for (int i = 0; i < 8; ++i) {
    h += hex[md[i] >> 4];
    h += hex[md[i] & 15];
  }
  return dirOf(credentialsPath) + "/.workforce-renew-" + h + ".lock";
}

Result<Credential> withCredentialLock(Deadline deadline, const std::string& credentialsPath,
                                      const std::string& name,
                                      const std::function<Result<Credential>()>& action,
                                      const LockTiming& timing) {
  const std::string lock = renewalLockPath(credentialsPath, name);
  if (auto s = mkdirAll(dirOf(credentialsPath)); !s.ok()) return s.error();
  for (;;) {
    if (mkdir(lock.c_str(), 0700) == 0) {
      struct stat mine {};
      bool known = stat(lock.c_str(), &mine) == 0;
      Result<Credential> result = action();
      // Release only our own lock: if this process held it past the stale
      // age, another may have taken it over, and that one stays.
      struct stat now;
      if (!known || (stat(lock.c_str(), &now) == 0 && sameLock(now, mine))) rmdir(lock.c_str());
      return result;
    }
    if (errno != EEXIST) return osError("mkdir", lock, errno);
    struct stat st;
    if (stat(lock.c_str(), &st) == 0 && age(st) > timing.staleAfter) {
      if (auto s = takeOverStale(lock, st, timing); !s.ok()) return s.error();
      if (stat(lock.c_str(), &st) != 0) continue;  // gone: try again at once
    }
    if (deadline.expired()) return deadlineError();
    auto wait = std::min<std::chrono::milliseconds>(timing.pollEvery, deadline.remaining());
    std::this_thread::sleep_for(wait);
    if (deadline.expired()) return deadlineError();
  }
}

}  // namespace vorn::auth::workforce

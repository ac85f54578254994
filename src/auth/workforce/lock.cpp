#include "auth/workforce/lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "auth/workforce/lock_holder.h"
#include "text/encoding.h"
#include "util/digest.h"
#include "util/dir.h"
#include "util/files.h"

// The lock is a directory: mkdir is atomic on every file system the
// credentials file may live on, network ones shared by several machines
// included, and versions of this program that know nothing of the holder
// record still see and honour it. It is created with mode 0700 and its
// modification time is the moment it was taken. Right after creating it the
// holder writes a record of itself into it (lock_holder.h).
//
// Stale-lock policy: a waiter removes a lock directory and takes the lock
// - when it is more than 120 s old (LockTiming::staleAfter), whoever holds
//   it: renewals end well within that, so its holder hangs or is gone;
// - at once when the record names a process of this machine (same boot id
//   and pid namespace) that no longer runs: it was killed or crashed, or its
//   pid now belongs to a process that started later;
// - when it is dated more than 60 s in the future (LockTiming::futureSkew)
//   and its holder is not known to be running: such a time stamp says
//   nothing about when it was taken.
// A lock whose holder cannot be checked (no record yet, an unreadable one,
// another machine sharing the home directory) is left to the age rule.
// On SIGINT and SIGTERM the holder removes its lock itself before it ends
// (see "Release on SIGINT and SIGTERM" below); after SIGKILL or a crash the
// record lets the next process on the machine take over at once.

namespace vorn::auth::workforce {

struct RenewalLock::State {
  int Dir = -1;       // the directory holding the lock, checked and held open
  int LockDir = -1;   // the lock directory as created
  std::string Name;   // its name in dir
  struct stat Id {};  // the lock directory as created, holder record included
  pid_t Owner = 0;    // a child forked meanwhile inherits the handler, not the lock
  int Slot = -1;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (LockDir >= 0) close(LockDir);
    if (Dir >= 0) close(Dir);
  }
};

namespace {

using util::dirOf;
using util::osError;

// A process killed inside the few system calls of a takeover leaves the
// takeover directory behind; after this long it is certainly abandoned.
constexpr std::chrono::seconds kTakeoverStale{10};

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

// Removes whatever is at `name` in `dir`: a lock directory with its holder
// record, or anything else found there (a symbolic link is removed itself,
// never followed). Only calls that are safe in a signal handler.
void removeEntry(int dir, const char* name) {
  if (unlinkat(dir, name, 0) == 0) return;  // no directory
  int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    unlinkat(fd, kLockHolderFile, 0);
    close(fd);
  }
  unlinkat(dir, name, AT_REMOVEDIR);
}

// Removes a held lock directory if it is still the one this process created
// (one taken over after the stale age belongs to someone else now). Only
// async-signal-safe calls: the signal handler runs it too.
void removeIfStillOurs(const RenewalLock::State& held) {
  struct stat now;
  if (fstatat(held.Dir, held.Name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      !sameLock(now, held.Id)) {
    return;
  }
  unlinkat(held.LockDir, kLockHolderFile, 0);
  unlinkat(held.Dir, held.Name.c_str(), AT_REMOVEDIR);
}

enum class Found { Gone, Live, Stale };

// Looks at the lock `name` in `dir`, filling `st`. The record is read
// through the directory that was looked at, so the verdict is about that
// directory even when the entry is replaced meanwhile. Anything else at that
// name (a symbolic link, a file) is judged by the entry itself, by its age.
Found inspect(int dir, const std::string& name, struct stat& st, const LockTiming& timing) {
  int fd = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Found::Gone;
    // Not a directory we may read: only its age can tell.
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT ? Found::Gone : Found::Live;
    }
    return age(st) > timing.StaleAfter ? Found::Stale : Found::Live;
  }
  const util::UniqueFd dirFd(fd);
  Found found = Found::Live;
  if (fstat(fd, &st) == 0) {
    const auto a = age(st);
    if (a > timing.StaleAfter) {
      found = Found::Stale;
    } else {
      switch (recordedLockHolderState(fd)) {
        case HolderState::Gone:
          found = Found::Stale;
          break;
        case HolderState::Running:
          break;
        case HolderState::Unknown:
          if (-a > timing.FutureSkew) found = Found::Stale;
          break;
      }
    }
  }
  return found;
}

// Removes the stale lock `judged` found at `name` in `dir`.
//
// Judging a lock stale and removing it are two steps; a process doing them
// naively could remove a fresh lock that another process created after a
// takeover in between, and both would then hold the lock. So a takeover is
// itself serialised by a second directory (name + ".takeover"): under it the
// lock is judged again and only removed when it is still the very entry
// that was judged stale (same device, inode and modification time, of the
// entry itself: a symbolic link is never followed). It is moved aside with
// rename, which is atomic, and checked once more after the move; a lock that
// turns out not to be the stale one is put back with RENAME_NOREPLACE.
//
// Windows that remain:
// - A holder still alive after 120 s that releases its lock just between the
//   check and the rename while a third process takes it: the fresh lock is
//   moved aside and put back, unless a fourth process created the lock in
//   the few microseconds in between (the third then loses exclusivity).
// - A takeover directory left by a process killed inside the takeover is
//   removed after 10 s; two processes judging that same one abandoned may
//   both enter the takeover, where the identity checks above still keep the
//   lock itself from being removed twice. (SIGINT and SIGTERM are held back
//   during a takeover, so only SIGKILL or a crash leaves one.)
// - A holder that dies between creating the lock and writing its record
//   (only SIGKILL or a crash can: the other signals are held back then)
//   leaves a lock without a record, which waits out the age rule.
// - A holder's record is checked by pid and start time; the start time has
//   a resolution of one clock tick (10 ms), so a pid reused within the same
//   tick would pass for the holder, and its lock would wait out the age rule.
util::Status takeOverStale(const util::Dir& dir, const std::string& name, const struct stat& judged,
                           const LockTiming& timing) {
  const int dfd = dir.fd();
  const std::string guard = name + ".takeover";
  if (mkdirat(dfd, guard.c_str(), 0700) != 0) {
    if (errno != EEXIST) return util::osError("mkdir", dir.pathOf(guard), errno);
    struct stat gs;
    if (fstatat(dfd, guard.c_str(), &gs, AT_SYMLINK_NOFOLLOW) == 0 && age(gs) > kTakeoverStale) {
      removeEntry(dfd, guard.c_str());
    }
    return {};  // someone else is taking over; the caller waits and retries
  }
  struct stat now;
  if (inspect(dfd, name, now, timing) == Found::Stale && sameLock(now, judged)) {
    const std::string aside =
        name + ".stale-" + std::to_string(getpid()) + "-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    if (renameat(dfd, name.c_str(), dfd, aside.c_str()) == 0) {
      struct stat moved;
      bool stale =
          fstatat(dfd, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && sameLock(moved, judged);
      if (stale || renameat2(dfd, aside.c_str(), dfd, name.c_str(), RENAME_NOREPLACE) != 0) {
        removeEntry(dfd, aside.c_str());
      }
    }
  }
  unlinkat(dfd, guard.c_str(), AT_REMOVEDIR);
  return {};
}

// ---- Release on SIGINT and SIGTERM ------------------------------------------
//
// While this process holds a lock, SIGINT and SIGTERM run a handler that
// removes the held locks (fstatat and unlinkat relative to the directories
// held open, all async-signal-safe), restores the default disposition and
// raises the signal again, so the process still ends as killed by that
// signal. The handlers are installed when the process takes its first lock
// and the previous dispositions are restored when it releases its last one;
// nothing is installed at start-up. A signal that is ignored, or caught by
// someone else, is left alone.
//
// Taking a lock (mkdir, record, slot) and releasing it happen with both
// signals blocked in the calling thread, and so does a takeover, so a signal
// arriving in between is delivered afterwards, when the slots say exactly
// what exists. The slots are the one piece of process-wide state here: a
// signal handler has nothing else to go by.

constexpr int kReleaseSignals[] = {SIGINT, SIGTERM};
constexpr size_t kReleaseSignalCount = sizeof kReleaseSignals / sizeof kReleaseSignals[0];

// The locks held, as the handler sees them. A slot is filled last when a
// lock is taken and emptied first when it is released, by exchange, so that
// exactly one of the handler and the normal release removes the directory.
// The program holds at most two at once (nested names); threads of tests
// hold a few more. A lock taken while every slot is busy is held without
// release on signals, and recovered through its holder record.
std::atomic<const RenewalLock::State*> gSlots[16];
static_assert(std::atomic<const RenewalLock::State*>::is_always_lock_free);

std::mutex gHandlersMu;  // guards the rest, never touched by the handler
int gHeld = 0;
struct sigaction gPrevious[kReleaseSignalCount];
bool gInstalled[kReleaseSignalCount] = {};

void releaseLocksOnSignal(int sig) {
  const int savedErrno = errno;
  const pid_t self = getpid();
  for (auto& slot : gSlots) {
    const RenewalLock::State* held = slot.load();
    if (held == nullptr || held->Owner != self) continue;
    if (slot.compare_exchange_strong(held, nullptr)) removeIfStillOurs(*held);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  // Blocked while this handler runs: delivered, with the default action, as
  // soon as it returns.
  raise(sig);
  errno = savedErrno;
}

// Under gHandlersMu.
void installHandlers() {
  struct sigaction ours {};
  ours.sa_handler = releaseLocksOnSignal;
  sigemptyset(&ours.sa_mask);
  for (int sig : kReleaseSignals) sigaddset(&ours.sa_mask, sig);
  for (size_t i = 0; i < kReleaseSignalCount; ++i) {
    struct sigaction current {};
    if (sigaction(kReleaseSignals[i], nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    if (sigaction(kReleaseSignals[i], &ours, nullptr) != 0) continue;
    gPrevious[i] = current;
    gInstalled[i] = true;
  }
}

// Under gHandlersMu.
void restoreHandlers() {
  for (size_t i = 0; i < kReleaseSignalCount; ++i) {
    if (!gInstalled[i]) continue;
    sigaction(kReleaseSignals[i], &gPrevious[i], nullptr);
    gInstalled[i] = false;
  }
}

// Blocks SIGINT and SIGTERM in this thread for its lifetime.
class ReleaseSignalsBlocked {
 public:
  ReleaseSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kReleaseSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~ReleaseSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  ReleaseSignalsBlocked(const ReleaseSignalsBlocked&) = delete;
  ReleaseSignalsBlocked& operator=(const ReleaseSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

RenewalLock::RenewalLock(std::unique_ptr<State> state) : state_(std::move(state)) {}
RenewalLock::RenewalLock(RenewalLock&& other) noexcept = default;
RenewalLock::~RenewalLock() {
  release();
}

util::Result<RenewalLock> RenewalLock::acquire(util::Deadline deadline, const util::Dir& dir,
                                               const std::string& name, const LockTiming& timing) {
  const std::string path = dir.pathOf(name);
  for (;;) {
    {
      ReleaseSignalsBlocked blocked;
      if (mkdirat(dir.fd(), name.c_str(), 0700) == 0) {
        auto s = std::make_unique<State>();
        s->Name = name;
        s->Owner = getpid();
        s->Dir = fcntl(dir.fd(), F_DUPFD_CLOEXEC, 0);
        s->LockDir =
            openat(dir.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (s->Dir < 0 || s->LockDir < 0 || fstat(s->LockDir, &s->Id) != 0) {
          const int e = errno;
          unlinkat(dir.fd(), name.c_str(), AT_REMOVEDIR);
          return util::osError("open", path, e);
        }
        // Whatever the umask: the holder needs to write its record.
        fchmod(s->LockDir, 0700);
        // Without a record waiters judge the lock by its age alone.
        (void)writeLockHolder(s->LockDir);
        fstat(s->LockDir, &s->Id);
        std::lock_guard<std::mutex> l(gHandlersMu);
        for (size_t i = 0; i < std::size(gSlots); ++i) {
          if (gSlots[i].load() != nullptr) continue;
          s->Slot = static_cast<int>(i);
          gSlots[i].store(s.get());
          if (gHeld++ == 0) installHandlers();
          break;
        }
        return RenewalLock(std::move(s));
      }
      if (errno != EEXIST) return util::osError("mkdir", path, errno);
      struct stat st;
      Found found = inspect(dir.fd(), name, st, timing);
      if (found == Found::Stale) {
        if (auto s = takeOverStale(dir, name, st, timing); !s.ok()) return s.error();
        found = inspect(dir.fd(), name, st, timing);
      }
      if (found == Found::Gone) continue;  // try again at once
    }
    if (deadline.expired()) return util::deadlineError();
    auto wait = std::min<std::chrono::milliseconds>(timing.PollEvery, deadline.remaining());
    std::this_thread::sleep_for(wait);
    if (deadline.expired()) return util::deadlineError();
  }
}

void RenewalLock::release() {
  if (!state_) return;
  ReleaseSignalsBlocked blocked;
  if (state_->Slot >= 0) {
    if (gSlots[state_->Slot].exchange(nullptr) == nullptr) {
      // A signal handler on another thread is removing it and ending the
      // process; it may still read its name and descriptors.
      (void)state_.release();
      return;
    }
    std::lock_guard<std::mutex> l(gHandlersMu);
    if (--gHeld == 0) restoreHandlers();
  }
  removeIfStillOurs(*state_);
  state_.reset();
}

std::string renewalLockName(const std::string& name) {
  const auto md = util::sha256(name);
  std::string h = text::hexLower(std::string_view(reinterpret_cast<const char*>(md.data()), 8));
  return ".workforce-renew-" + h + ".lock";
}

std::string renewalLockPath(const std::string& credentialsPath, const std::string& name) {
  return util::joinPath(util::dirOf(credentialsPath), renewalLockName(name));
}

util::Result<credentials::Credential> withCredentialLock(
    util::Deadline deadline, const std::string& credentialsPath, const std::string& name,
    const std::function<util::Result<credentials::Credential>()>& action,
    const LockTiming& timing) {
  auto dir = util::openDir(util::dirOf(credentialsPath), credentialsPath, util::Reach::Create);
  if (!dir.ok()) return dir.error();
  // The lock lives beside the file and is trusted as the file would be.
  struct stat st {};
  if (fstat((*dir)->fd(), &st) != 0) return util::osError("stat", (*dir)->path(), errno);
  if (auto s = util::checkTrustedDir(credentialsPath, (*dir)->path(), st, geteuid()); !s.ok()) {
    return s.error();
  }
  auto held = RenewalLock::acquire(deadline, **dir, renewalLockName(name), timing);
  if (!held.ok()) return held.error();
  util::Result<credentials::Credential> result = action();
  held->release();
  return result;
}

}  // namespace vorn::auth::workforce

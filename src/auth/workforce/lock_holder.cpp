/*
 * Ties a lock to the process that took it and later judges whether that process still runs. On the
 * writing side the process's own identity is gathered from /proc, formatted as one line and stored
 * in the lock directory. On the reading side that line is parsed, the reader's own identity is
 * gathered the same way, and the two are compared before the recorded pid is looked up. Doubt on
 * the reading side ends as Unknown; Gone needs positive evidence, namely an exited state, a
 * different start time or no such process.
 */
#include "auth/workforce/lock_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "util/files.h"

namespace vorn::auth::workforce {

namespace {

// /proc files and the record are a few hundred bytes; anything longer is
// not what it should be.
constexpr size_t kMaxRead = 1024;

// The whole of a small file (relative to the directory dirfd), or nothing;
// errno tells why.
std::optional<std::string> readSmall(const std::string& path, int dirfd = AT_FDCWD) {
  int fd = ::openat(dirfd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  // A successful close leaves errno as the read set it.
  const util::UniqueFd guard(fd);
  std::string data;
  // One byte above the limit, so an oversized file shows itself: 1024 bytes are returned, 1025
  // fail with EFBIG.
  char buf[kMaxRead + 1];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return data;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > kMaxRead) {
      errno = EFBIG;
      return std::nullopt;
    }
  }
}

template <typename T>
bool parseNumber(std::string_view s, T& out) {
  if (s.empty()) return false;
  // The whole text must be consumed: "12x" stops at the x and is refused, as are a leading blank,
  // a plus sign and a value too large for T.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// A record value: printable ASCII without blanks or "=".
bool plainToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c <= ' ' || c > '~' || c == '=') return false;
  }
  return true;
}

struct ProcStat {
  long Pid = 0;
  char State = 0;
  unsigned long long StartTicks = 0;
};

// "PID (COMM) STATE PPID ..." where COMM may hold blanks and parentheses.
std::optional<ProcStat> parseProcStat(std::string_view s) {
  ProcStat st;
  // The last ")" ends COMM, since the name may hold one itself: in "7 (a) b) S 1" the state is S,
  // not b. The fields after it are a letter and numbers.
  auto open = s.find(" (");
  auto close = s.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
      !parseNumber(s.substr(0, open), st.Pid)) {
    return std::nullopt;
  }
  std::string_view rest = s.substr(close + 1);
  // Fields 3 (state) to 22 (start time), each behind one blank.
  for (int field = 3; field <= 22; ++field) {
    if (rest.empty() || rest[0] != ' ') return std::nullopt;
    rest.remove_prefix(1);
    auto end = rest.find_first_of(" \n");
    std::string_view value = rest.substr(0, end);
    if (field == 3) {
      if (value.size() != 1) return std::nullopt;
      st.State = value[0];
    } else if (field == 22 && !parseNumber(value, st.StartTicks)) {
      return std::nullopt;
    }
    // The blank stays at the front of rest, because the next pass checks for it and removes it.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  return st;
}

}  // namespace

std::optional<LockHolder> currentLockHolder() {
  LockHolder me;
  me.Pid = static_cast<long>(::getpid());
  auto stat = readSmall("/proc/self/stat");
  if (!stat) return std::nullopt;
  auto parsed = parseProcStat(*stat);
  // A /proc mounted for another pid namespace names other processes.
  if (!parsed || parsed->Pid != me.Pid) return std::nullopt;
  me.StartTicks = parsed->StartTicks;

  auto boot = readSmall("/proc/sys/kernel/random/boot_id");
  if (!boot) return std::nullopt;
  if (!boot->empty() && boot->back() == '\n') boot->pop_back();
  me.BootID = std::move(*boot);

  char ns[128];
  ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns);
  // readlink neither terminates the text nor reports truncation, so a result that fills the buffer
  // may be cut short and is refused.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof ns) return std::nullopt;
  me.PidNamespace.assign(ns, static_cast<size_t>(n));

  // parseLockHolder applies the same test; a blank inside a value would shift the fields of the
  // record.
  if (!plainToken(me.BootID) || !plainToken(me.PidNamespace)) return std::nullopt;
  return me;
}

std::string formatLockHolder(const LockHolder& h) {
  return "pid=" + std::to_string(h.Pid) + " start=" + std::to_string(h.StartTicks) +
         " boot=" + h.BootID + " pidns=" + h.PidNamespace + "\n";
}

std::optional<LockHolder> parseLockHolder(std::string_view text) {
  if (text.empty() || text.back() != '\n') return std::nullopt;
  text.remove_suffix(1);
  LockHolder h;
  const char* keys[] = {"pid", "start", "boot", "pidns"};
  for (int i = 0; i < 4; ++i) {
    auto end = text.find(' ');
    // The first three fields must be followed by a blank and the last must not, so a missing or an
    // extra field is refused.
    if ((i < 3) != (end != std::string_view::npos)) return std::nullopt;
    std::string_view field = text.substr(0, end);
    std::string_view key = keys[i];
    // The length test comes first because it keeps the index of "=" inside the field. An empty
    // value, as in "pid=", passes here and fails in the value check.
    if (field.size() <= key.size() || field.substr(0, key.size()) != key ||
        field[key.size()] != '=') {
      return std::nullopt;
    }
    std::string_view value = field.substr(key.size() + 1);
    bool ok = i == 0   ? parseNumber(value, h.Pid) && h.Pid > 0
              : i == 1 ? parseNumber(value, h.StartTicks)
                       : plainToken(value);
    if (!ok) return std::nullopt;
    if (i == 2) h.BootID = value;
    if (i == 3) h.PidNamespace = value;
    if (end != std::string_view::npos) text.remove_prefix(end + 1);
  }
  return h;
}

HolderState recordedLockHolderState(int lockDirFd) {
  auto text = readSmall(kLockHolderFile, lockDirFd);
  if (!text) return HolderState::Unknown;
  auto holder = parseLockHolder(*text);
  if (!holder) return HolderState::Unknown;
  auto self = currentLockHolder();
  if (!self) return HolderState::Unknown;
  return lockHolderState(*holder, *self);
}

bool writeLockHolder(int lockDirFd) {
  auto me = currentLockHolder();
  if (!me) return false;
  // O_EXCL makes an existing record an error, so another holder's record is never overwritten.
  int fd = ::openat(lockDirFd, kLockHolderFile,
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string record = formatLockHolder(*me);
  // One write: a reader sees nothing, or a prefix that does not parse, or all.
  bool ok = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  // The close stands first in the condition so that the descriptor is closed even after a failed
  // write.
  ok = ::close(fd) == 0 && ok;
  return ok;
}

HolderState lockHolderState(const LockHolder& holder, const LockHolder& self) {
  if (holder.BootID != self.BootID || holder.PidNamespace != self.PidNamespace) {
    return HolderState::Unknown;
  }
  if (auto stat = readSmall("/proc/" + std::to_string(holder.Pid) + "/stat")) {
    auto st = parseProcStat(*stat);
    if (!st || st->Pid != holder.Pid) return HolderState::Unknown;
    // A zombie has exited; only its parent has not collected it yet.
    if (st->State == 'Z' || st->State == 'X') return HolderState::Gone;
    // With 90100 recorded and 95500 found under the same pid, the pid now belongs to a later
    // process and the holder is gone.
    return st->StartTicks == holder.StartTicks ? HolderState::Running : HolderState::Gone;
  }
  // errno still comes from readSmall here and must be tested before kill replaces it. A missing
  // /proc entry is not enough by itself, so signal 0, which delivers nothing, has to report ESRCH
  // too; EPERM would mean that the process exists.
  if (errno == ENOENT && ::kill(static_cast<pid_t>(holder.Pid), 0) != 0 && errno == ESRCH) {
    return HolderState::Gone;
  }
  return HolderState::Unknown;
}

}  // namespace vorn::auth::workforce

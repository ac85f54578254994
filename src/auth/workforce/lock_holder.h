// Who holds a renewal lock. The holder writes this record into the lock
// directory so that a waiter on the same machine can tell a holder that has
// died (killed, crashed) from one still at work, and take the lock over at
// once instead of waiting for it to age.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::auth::workforce {

struct LockHolder {
  long Pid = 0;
  // Start time in clock ticks after boot (/proc/PID/stat field 22): a pid
  // reused by a later process has a different one.
  unsigned long long StartTicks = 0;
  // /proc/sys/kernel/random/boot_id: the same machine, since its last boot.
  std::string BootID;
  // The pid namespace (/proc/self/ns/pid): containers on one kernel share a
  // boot id, but a pid means the same process only within one namespace.
  std::string PidNamespace;
};

// This process, or nothing when /proc cannot say who it is.
std::optional<LockHolder> currentLockHolder();

// The record: one line "pid=P start=S boot=B pidns=N\n".
std::string formatLockHolder(const LockHolder& holder);

// Nothing unless `text` is exactly one record line, newline included, so a
// record caught half-written reads as no record.
std::optional<LockHolder> parseLockHolder(std::string_view text);

enum class HolderState {
  Running,  // a process of this machine that still runs
  Gone,     // a process of this machine that has exited (or whose pid was reused)
  Unknown,  // another machine, boot or pid namespace, or /proc cannot tell
};

// What the waiter `self` can tell about `holder`.
HolderState lockHolderState(const LockHolder& holder, const LockHolder& self);

// The record's file name inside the lock directory.
inline constexpr const char* kLockHolderFile = "holder";

// Writes this process's record into the lock directory it has just created
// (open as lockDirFd). False when /proc cannot say who this process is or
// the write fails; the lock is then judged by its age alone.
bool writeLockHolder(int lockDirFd);

// What this process can tell about the holder recorded in the lock directory
// open as lockDirFd; Unknown without a complete record.
HolderState recordedLockHolderState(int lockDirFd);

}  // namespace vorn::auth::workforce

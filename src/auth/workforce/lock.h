// The renewal lock: one directory per credential name next to the
// credentials file, serialising renewal and logout across processes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "credentials/credential.h"
#include "util/deadline.h"
#include "util/dir.h"
#include "util/result.h"

namespace vorn::auth::workforce {

struct LockTiming {
  std::chrono::seconds StaleAfter{120};      // a lock older than this was abandoned
  std::chrono::milliseconds PollEvery{100};  // wait between attempts
  std::chrono::seconds FutureSkew{60};       // a lock dated further ahead says nothing
};

// ".workforce-renew-" + the first 8 bytes of SHA-256(name) in lower-case hex
// + ".lock", in the directory of the credentials file.
std::string renewalLockName(const std::string& name);
std::string renewalLockPath(const std::string& credentialsPath, const std::string& name);

// A held renewal lock. Releasing it (or destroying it) removes the lock
// directory when it is still this holder's. While any lock is held, SIGINT
// and SIGTERM release it before they end the process.
class RenewalLock {
 public:
  // Takes the lock directory `name` in `dir`, waiting while another process
  // holds it; ends with the deadline error when the deadline passes first.
  // Everything happens relative to `dir`, which the lock keeps open.
  static util::Result<RenewalLock> acquire(util::Deadline deadline, const util::Dir& dir,
                                           const std::string& name, const LockTiming& timing = {});

  RenewalLock(RenewalLock&& other) noexcept;
  RenewalLock& operator=(RenewalLock&&) = delete;
  RenewalLock(const RenewalLock&) = delete;
  RenewalLock& operator=(const RenewalLock&) = delete;
  ~RenewalLock();

  void release();

  struct State;

 private:
  explicit RenewalLock(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Takes the lock of `name`, runs the action, releases the lock and returns
// what the action returned. Waiting for a busy lock ends with the deadline
// error when the deadline passes first.
util::Result<credentials::Credential> withCredentialLock(
    util::Deadline deadline, const std::string& credentialsPath, const std::string& name,
    const std::function<util::Result<credentials::Credential>()>& action,
    const LockTiming& timing = {});

}  // namespace vorn::auth::workforce

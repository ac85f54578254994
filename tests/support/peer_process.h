// A server program from the machine's packages run as a child of the test:
// in the foreground, in a process group of its own (so that its helpers and
// workers are stopped with it), with standard output and error in a log
// file. The destructor stops and reaps it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorn::support {

// A loopback port that was free a moment ago (bound to port 0 and released).
// A peer that then loses the race for it fails to start; callers retry.
std::uint16_t freeLoopbackPort();

class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess() { stop(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Starts argv[0] (an absolute path) with the test's environment and waits
  // until the process itself listens on 127.0.0.1 on every one of ports.
  // Returns "" when it does; otherwise stops it and returns why it did not
  // come up, with the end of its log.
  std::string start(const std::vector<std::string>& argv, const std::string& logPath,
                    const std::vector<std::uint16_t>& ports,
                    std::chrono::seconds timeout = std::chrono::seconds(30));

  // Sends SIGTERM, waits for the process to end (then SIGKILL for the whole
  // group) and reaps it. Safe to call twice.
  void stop(std::chrono::seconds grace = std::chrono::seconds(10));

  pid_t pid() const { return pid_; }

 private:
  bool listensOnAll(const std::vector<std::uint16_t>& ports) const;

  pid_t pid_ = -1;
  std::string logPath_;
};

// Polls a file until ready(content) holds or the timeout passes; returns the
// last content read. Logs are written when a transaction ends, which can be
// a moment after the client saw its answer.
std::string waitForFile(const std::string& path,
                        const std::function<bool(const std::string&)>& ready,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace vorn::support

#include "support/peer_process.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/run.h"

extern char** environ;

namespace vorn::support {

namespace {

using Clock = std::chrono::steady_clock;

// Inodes of the sockets the process holds open.
std::set<unsigned long> socketInodes(pid_t pid) {
  std::set<unsigned long> inodes;
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return inodes;
  while (dirent* e = ::readdir(d)) {
    char link[64];
    ssize_t n = ::readlink((dir + "/" + e->d_name).c_str(), link, sizeof link - 1);
    if (n <= 0) continue;
    // readlink adds no terminator, hence the byte held back in the size above.
    link[n] = '\0';
    unsigned long inode = 0;
    if (std::sscanf(link, "socket:[%lu]", &inode) == 1) inodes.insert(inode);
  }
  ::closedir(d);
  return inodes;
}

std::string tail(const std::string& path, size_t bytes = 2000) {
  std::string data = readFile(path);
  return data.size() > bytes ? "..." + data.substr(data.size() - bytes) : data;
}

}  // namespace

std::uint16_t freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 lets the kernel choose a port; getsockname then reads the choice back into addr.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool PeerProcess::listensOnAll(const std::vector<std::uint16_t>& ports) const {
  // Matching by inode keeps a foreign process that already listens on the port from passing for
  // this peer.
  std::set<unsigned long> mine = socketInodes(pid_);
  std::set<std::uint16_t> listening;
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // column titles
  while (std::getline(tcp, line)) {
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
    unsigned addr = 0, port = 0, state = 0;
    unsigned long inode = 0;
    if (std::sscanf(line.c_str(), " %*d: %8X:%4X %*8X:%*4X %2X %*s %*s %*s %*d %*d %lu", &addr,
                    &port, &state, &inode) != 4)
      continue;
    // 0A is LISTEN; the address is in network byte order as read from memory.
    if (state == 0x0A && ntohl(addr) == INADDR_LOOPBACK && mine.count(inode) != 0)
      listening.insert(static_cast<std::uint16_t>(port));
  }
  // With no ports given this is true at once.
  for (auto p : ports)
    if (listening.count(p) == 0) return false;
  return true;
}

std::string PeerProcess::start(const std::vector<std::string>& argv, const std::string& logPath,
                               const std::vector<std::uint16_t>& ports,
                               std::chrono::seconds timeout) {
  stop();
  logPath_ = logPath;
  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  // Appending keeps the output of earlier starts that used the same path.
  int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (log < 0 || devNull < 0) throw std::runtime_error("cannot open " + logPath);
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // Parent and child both call setpgid, so the group exists whichever runs first; otherwise an
  // early kill(-pid) could miss it.
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test killed by a timeout takes its peer along
    if (::getppid() != parent) ::_exit(127);
    // Ignored signals and the blocked mask survive exec, so both are reset lest the server inherit
    // the test's settings.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(devNull, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::execve(cargv[0], cargv.data(), environ);
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  ::close(log);
  ::close(devNull);
  pid_ = pid;

  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int ws = 0;
    // An exit is checked before the ports, and clearing pid_ after the reap keeps stop() from
    // signalling a pid that is no longer ours.
    if (::waitpid(pid_, &ws, WNOHANG) == pid_) {
      pid_ = -1;
      ::kill(-pid, SIGKILL);  // helpers it may have left
      std::string how = WIFEXITED(ws) ? "exited with status " + std::to_string(WEXITSTATUS(ws))
                                      : "was killed by signal " + std::to_string(WTERMSIG(ws));
      return argv[0] + " " + how + " before it listened; its log:\n" + tail(logPath);
    }
    if (listensOnAll(ports)) return "";
    // stop() adds its own grace period, so with the defaults a failing start can take about 40
    // seconds.
    if (Clock::now() >= deadline) {
      stop();
      return argv[0] + " did not listen within " + std::to_string(timeout.count()) +
             " s; its log:\n" + tail(logPath);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void PeerProcess::stop(std::chrono::seconds grace) {
  if (pid_ <= 0) return;
  const pid_t pid = pid_;
  pid_ = -1;
  ::kill(pid, SIGTERM);
  const auto deadline = Clock::now() + grace;
  bool reaped = false;
  // SIGTERM went to the leader alone, which gets the grace period to shut down its workers before
  // the whole group is killed.
  while (!reaped && Clock::now() < deadline) {
    int ws = 0;
    reaped = ::waitpid(pid, &ws, WNOHANG) == pid;
    if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid, SIGKILL);  // what is left of the group: helpers, workers, or a stuck leader
  if (!reaped) ::waitpid(pid, nullptr, 0);
}

std::string waitForFile(const std::string& path,
                        const std::function<bool(const std::string&)>& ready,
                        std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    std::string content = readFile(path);
    // The content is returned on timeout too, so callers must check it themselves. One read
    // happens even with a zero timeout.
    if (ready(content) || Clock::now() >= deadline) return content;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace vorn::support

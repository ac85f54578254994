#include "util/dir.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

namespace vorn::util {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;
// A directory made by the walk and removed by someone else before it was
// opened is made again, a few times.
constexpr int kMaxMakeAttempts = 8;

constexpr int kSearchFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The target of the symbolic link `link` open (O_PATH | O_NOFOLLOW) as
// linkFd, of status `st`, when this user (`self`) or root owns it; `file` is
// the file the walk is for. Owner and target are read from the one
// descriptor, so they are about the same link.
Result<std::string> trustedTarget(int linkFd, const struct stat& st, const std::string& link,
                                  const std::string& file, uid_t self) {
  if (st.st_uid != self && st.st_uid != 0) {
    const std::string me = std::to_string(self);
    return refusal(file, (link == file ? std::string("it") : link) +
                             " is a symbolic link owned by uid " + std::to_string(st.st_uid) +
                             ", not by you (uid " + me +
                             ") or root; if you trust it, fix with `chown -h " + me + " " +
                             shellWord(link) + "`");
  }
  char buf[PATH_MAX];
  ssize_t n = ::readlinkat(linkFd, "", buf, sizeof buf);
  if (n < 0) return osError("readlink", link, errno);
  if (static_cast<size_t>(n) >= sizeof buf) return osError("readlink", link, ENAMETOOLONG);
  if (n == 0) return osError("readlink", link, ENOENT);
  return std::string(buf, static_cast<size_t>(n));
}

// The components of path, in order, in front of `todo`.
void prepend(std::deque<std::string>& todo, std::string_view path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) parts.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  todo.insert(todo.begin(), parts.begin(), parts.end());
}

// One walk: a stack of the directories passed, so that ".." goes back
// where the walk came from, physically, as the kernel resolves it.
class Walk {
 public:
  Walk(std::string dirPath, std::string file, Reach reach)
      : dirPath_(std::move(dirPath)), file_(std::move(file)), reach_(reach), self_(::geteuid()) {}

  // Starts at "/" for an absolute path, else at `from` (the working
  // directory when null).
  Status start(const std::string& path, const Dir* from) {
    if (!path.empty() && path[0] == '/') return restartAtRoot();
    int fd = from != nullptr ? ::fcntl(from->fd(), F_DUPFD_CLOEXEC, 0)
                             : ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failure(errno);
    stack_.emplace_back(fd);
    shown_ = from != nullptr ? from->path() : "";
    return {};
  }

  // Walks `path`; false when a component is missing and nothing is made.
  Result<bool> run(const std::string& path) {
    std::deque<std::string> todo;
    prepend(todo, path);
    int made = 0;  // attempts at the current component
    while (!todo.empty()) {
      const std::string name = std::move(todo.front());
      todo.pop_front();
      if (name == ".") continue;
      if (name == "..") {
        if (Status s = up(); !s.ok()) return s.error();
        continue;
      }
      int fd = ::openat(top(), name.c_str(), kSearchFlags);
      if (fd >= 0) {
        stack_.emplace_back(fd);
        shown_ = joinPath(shown_, name);
        made = 0;
        continue;
      }
      const int e = errno;
      if (e == ENOENT) {
        if (reach_ != Reach::Create) return false;
        if (++made > kMaxMakeAttempts) return osError("mkdir", joinPath(shown_, name), EEXIST);
        if (Status s = make(name); !s.ok()) return s.error();
        todo.push_front(name);
        continue;
      }
      if (e != ENOTDIR && e != ELOOP) return failure(e);
      auto target = linkTarget(name);
      if (!target.ok()) return target.error();
      if (!target->empty() && (*target)[0] == '/') {
        if (Status s = restartAtRoot(); !s.ok()) return s.error();
      }
      prepend(todo, *target);
    }
    return true;
  }

  // The directory reached, open for reading when it may be read.
  Result<Dir> finish() {
    int fd = ::openat(top(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return Dir(UniqueFd(fd), dirPath_, true);
    if (errno == EACCES && reach_ == Reach::Read) {
      return Dir(std::move(stack_.back()), dirPath_, false);
    }
    return osError("open", reach_ == Reach::Read ? file_ : dirPath_, errno);
  }

  // The target of the symbolic link `name` in the current directory, when
  // this user or root owns it.
  Result<std::string> linkTarget(const std::string& name) {
    int fd = ::openat(top(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failure(errno);
    UniqueFd link(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failure(errno);
    if (!S_ISLNK(st.st_mode)) return failure(ENOTDIR);
    if (++links_ > kMaxLinks) return failure(ELOOP);
    return trustedTarget(fd, st, joinPath(shown_, name), file_, self_);
  }

  int top() const { return stack_.back().get(); }

 private:
  // What a failed step is reported as: the call the walk replaces.
  Error failure(int e) const {
    if (reach_ == Reach::Read) return osError("open", file_, e);
    return osError(reach_ == Reach::Create ? "mkdir" : "open", dirPath_, e);
  }

  Status restartAtRoot() {
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failure(errno);
    stack_.clear();
    stack_.emplace_back(fd);
    shown_.assign(1, '/');
    return {};
  }

  Status up() {
    if (stack_.size() > 1) {
      stack_.pop_back();
    } else {
      int fd = ::openat(top(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return failure(errno);
      stack_.back() = UniqueFd(fd);
    }
    if (shown_.empty() || shown_ == ".." || shown_.ends_with("/..")) {
      shown_ = joinPath(shown_, "..");  // above where a relative walk started
    } else {
      auto slash = shown_.rfind('/');
      shown_ = slash == std::string::npos ? "" : slash == 0 ? "/" : shown_.substr(0, slash);
    }
    return {};
  }

  // Makes the directory `name` in the current one, private whatever the
  // umask: its mode is set through a descriptor of what was made, never by
  // name.
  Status make(const std::string& name) {
    if (::mkdirat(top(), name.c_str(), 0700) != 0) {
      if (errno == EEXIST) return {};  // made meanwhile: opened like any other
      return osError("mkdir", joinPath(shown_, name), errno);
    }
    int fd = ::openat(top(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      ::fchmod(fd, 0700);
      ::close(fd);
    } else if ((fd = ::openat(top(), name.c_str(), kSearchFlags)) >= 0) {
      // The umask took the owner's read bit.
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      ::chmod(self.c_str(), 0700);
      ::close(fd);
    }
    return {};
  }

  std::string dirPath_;
  std::string file_;
  Reach reach_;
  uid_t self_;
  std::vector<UniqueFd> stack_;
  std::string shown_;  // where the walk is, for messages
  int links_ = 0;
};

// Walks `path` from `from` (or from "/" or the working directory).
Result<std::optional<Dir>> walkTo(const std::string& path, const std::string& shownPath,
                                  const std::string& file, Reach reach, const Dir* from) {
  Walk walk(shownPath, file, reach);
  if (Status s = walk.start(path, from); !s.ok()) return s.error();
  auto reached = walk.run(path);
  if (!reached.ok()) return reached.error();
  if (!*reached) return std::optional<Dir>();
  auto dir = walk.finish();
  if (!dir.ok()) return dir.error();
  return std::optional<Dir>(std::move(*dir));
}

}  // namespace

std::string Dir::pathOf(std::string_view name) const {
  return joinPath(path_, name);
}

Result<Dir> Dir::duplicate() const {
  int fd = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return osError("dup", path_, errno);
  return Dir(UniqueFd(fd), path_, readable_);
}

Result<std::optional<Dir>> openDir(const std::string& path, const std::string& file, Reach reach) {
  return walkTo(path, path, file, reach, nullptr);
}

Result<std::optional<Entry>> followEntry(const Dir& dir, const std::string& name,
                                         const std::string& file, Reach reach, bool open) {
  auto first = dir.duplicate();
  if (!first.ok()) return first.error();
  Entry at{std::move(*first), name, false, std::nullopt};
  auto failed = [&](int e) { return osError("open", file, e); };
  for (int links = 0;;) {
    if (open) {
      int fd = ::openat(at.Dir.fd(), at.Name.c_str(),
                        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) {
        at.File.emplace(fd);
        return std::optional<Entry>(std::move(at));
      }
      if (errno == ENOENT) return std::optional<Entry>(std::move(at));
      if (errno != ELOOP) return failed(errno);
    }
    int fd = ::openat(at.Dir.fd(), at.Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return std::optional<Entry>(std::move(at));
      return failed(errno);
    }
    UniqueFd link(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed(errno);
    if (!S_ISLNK(st.st_mode)) {
      if (!open) return std::optional<Entry>(std::move(at));
      if (++links > kMaxLinks) return failed(ELOOP);
      continue;  // replaced by a file since the open: open that
    }
    if (++links > kMaxLinks) return failed(ELOOP);
    auto target = trustedTarget(fd, st, at.Dir.pathOf(at.Name), file, ::geteuid());
    if (!target.ok()) return target.error();
    // "dir/name" or "name"; a target ending in "/" names a directory, which
    // the checks of the file then refuse.
    const std::string_view t = *target;
    const auto slash = t.rfind('/');
    const std::string dirPart(slash == std::string_view::npos ? std::string_view()
                              : slash == 0                    ? t.substr(0, 1)
                                                              : t.substr(0, slash));
    std::string base(slash == std::string_view::npos ? t : t.substr(slash + 1));
    if (base.empty()) base.assign(1, '.');
    if (!dirPart.empty()) {
      // The same rules as on the way to the directory, from the directory
      // holding the link.
      const std::string shown =
          dirPart[0] == '/' ? dirPart : cleanPath(joinPath(at.Dir.path(), dirPart));
      auto next = walkTo(dirPart, shown, file, reach, &at.Dir);
      if (!next.ok()) return next.error();
      if (!next->has_value()) return std::optional<Entry>();
      at.Dir = std::move(**next);
    }
    at.Name = std::move(base);
    at.Linked = true;
  }
}

}  // namespace vorn::util

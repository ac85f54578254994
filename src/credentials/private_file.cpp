#include "credentials/private_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "util/random.h"

namespace vorn::credentials {

namespace {

using util::osError;

// Digits of 64 random bits from the kernel's source.
util::Result<std::string> randomSuffix() {
  uint64_t v = 0;
  if (util::Status s = util::secureRandom(reinterpret_cast<unsigned char*>(&v), sizeof v); !s.ok())
    return s.error();
  return std::to_string(v);
}

util::Status writeAll(int fd, std::string_view data, const std::string& path) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return util::osError("write", path, errno);
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

// The temporary file names of a private file named stem + ".json": "." +
// stem + "-", decimal digits, ".json".
std::string tempHead(std::string_view stem) {
  std::string head = ".";
  head.append(stem);
  head += '-';
  return head;
}

bool isTempName(std::string_view n, std::string_view stem) {
  const std::string head = tempHead(stem);
  constexpr std::string_view kTail = ".json";
  if (n.size() <= head.size() + kTail.size() || !n.starts_with(head) || !n.ends_with(kTail))
    return false;
  std::string_view digits = n.substr(head.size(), n.size() - head.size() - kTail.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A writer killed between creating its temporary file and the rename leaves
// that file behind, with a copy of every secret of its day. Such files are
// removed once they are older than kStaleTempAge: a live writer keeps its file
// for milliseconds (a renewal that made room for its secret, for at most its
// deadline), so only a writer stalled for that long could still own one
// (that writer's rename then fails and it reports the error; the file it meant
// to replace stays intact). Only regular files of this user under the exact
// name pattern are touched; symbolic links and the live file never are. Best
// effort: failures are ignored.
constexpr int64_t kStaleTempAge = 10 * 60;

void removeStaleTemps(const util::Dir& dir, std::string_view stem, const text::Instant& now) {
  // A descriptor of its own: a listing moves the position of the one it reads.
  const int fd = ::openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* e = ::readdir(d)) {
    if (!isTempName(e->d_name, stem)) continue;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (now.UnixSeconds - static_cast<int64_t>(st.st_mtim.tv_sec) <= kStaleTempAge) continue;
    ::unlinkat(fd, e->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace

util::Status tightenDirectory(const util::Dir& dir, const std::string& file) {
  util::Status s = util::makeDirPrivate(dir, file);
  if (s.ok() || s.error().is(util::ErrorKind::RefusedFile)) return s;
  return util::wrap("tighten credential directory permissions", s.error());
}

PendingReplace::PendingReplace(util::Dir dir, std::string name, std::string stem, std::string tmp,
                               util::UniqueFd fd, size_t allocated)
    : dir_(std::move(dir)),
      name_(std::move(name)),
      stem_(std::move(stem)),
      tmp_(std::move(tmp)),
      fd_(std::move(fd)),
      allocated_(allocated) {}

PendingReplace::PendingReplace(PendingReplace&& o) noexcept
    : dir_(std::move(o.dir_)),
      name_(std::move(o.name_)),
      stem_(std::move(o.stem_)),
      tmp_(std::exchange(o.tmp_, std::string())),
      fd_(std::move(o.fd_)),
      allocated_(o.allocated_) {}

PendingReplace::~PendingReplace() {
  // By name, relative to the directory it was made in: the rename that
  // would have consumed it did not happen, so the name is still this one's.
  if (!tmp_.empty()) ::unlinkat(dir_.fd(), tmp_.c_str(), 0);
}

util::Result<PendingReplace> PendingReplace::prepare(const util::Dir& dir, const std::string& name,
                                                     std::string_view stem, const std::string& file,
                                                     size_t room) {
  if (util::Status s = tightenDirectory(dir, file); !s.ok()) return s.error();
  // A link in place of the file keeps leading to the new content: the file
  // it leads to is the one replaced, in its own directory.
  auto entry = util::followEntry(dir, name, file, util::Reach::Create, false);
  if (!entry.ok()) return entry.error();
  util::Entry& at = **entry;  // never nothing when creating
  if (at.Linked) {
    if (util::Status s = tightenDirectory(at.Dir, file); !s.ok()) return s.error();
  }

  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    auto suffix = randomSuffix();
    if (!suffix.ok())
      return util::wrap("name a temporary file in " + at.Dir.path(), suffix.error());
    tmp = tempHead(stem) + *suffix + ".json";
    fd = ::openat(at.Dir.fd(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
    if (fd < 0 && errno != EEXIST) return util::osError("open", at.Dir.pathOf(tmp), errno);
  }
  if (fd < 0) return util::osError("open", at.Dir.pathOf(tmp), EEXIST);
  PendingReplace p(std::move(at.Dir), std::move(at.Name), std::string(stem), tmp,
                   util::UniqueFd(fd), 0);
  const std::string tmpPath = p.dir_.pathOf(tmp);
  if (::fchmod(fd, 0600) != 0) return util::osError("chmod", tmpPath, errno);
  if (room > 0) {
    struct stat st {};
    size_t held = 0;
    if (::fstatat(p.dir_.fd(), p.name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
      held = static_cast<size_t>(st.st_size);
    }
    if (int e = ::posix_fallocate(fd, 0, static_cast<off_t>(held + room)); e != 0) {
      return util::osError("allocate", tmpPath, e);
    }
    p.allocated_ = held + room;
  }
  return util::Result<PendingReplace>(std::move(p));
}

util::Status PendingReplace::commit(std::string_view data, const text::Instant& now) {
  if (tmp_.empty() || fd_.get() < 0) return util::Error("replace " + dir_.pathOf(name_) + ": done");
  const std::string tmpPath = dir_.pathOf(tmp_);
  if (util::Status s = writeAll(fd_.get(), data, tmpPath); !s.ok()) return s;
  // Shrinking what was allocated needs no space.
  if (allocated_ > data.size() && ::ftruncate(fd_.get(), static_cast<off_t>(data.size())) != 0) {
    return util::osError("truncate", tmpPath, errno);
  }
  if (::fsync(fd_.get()) != 0) return util::osError("sync", tmpPath, errno);
  if (::close(fd_.release()) != 0) return util::osError("close", tmpPath, errno);
  if (::renameat(dir_.fd(), tmp_.c_str(), dir_.fd(), name_.c_str()) != 0) {
    return util::osError("rename", tmpPath, errno);
  }
  tmp_.clear();
  removeStaleTemps(dir_, stem_, now);
  // Flushes the directory entry of the rename to stable storage. File
  // systems that cannot sync a directory (EINVAL) have nothing to flush.
  if (::fsync(dir_.fd()) != 0 && errno != EINVAL) return util::osError("sync", dir_.path(), errno);
  return {};
}

util::Status replacePrivateFile(const util::Dir& dir, const std::string& name,
                                std::string_view data, std::string_view stem,
                                const std::string& file, const text::Instant& now) {
  auto pending = PendingReplace::prepare(dir, name, stem, file);
  if (!pending.ok()) return pending.error();
  return pending->commit(data, now);
}

}  // namespace vorn::credentials

// Reading and atomically replacing the credentials file.
#include "credentials/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <random>

#include <boost/json/array.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include "json/json.h"
#include "text/text.h"
#include "util/files.h"

namespace vorn::auth {
namespace bj = boost::json;

namespace {

// The file's content: a format version and the records in file order.
struct DiskState {
  int64_t version = 1;
  std::vector<Credential> credentials;
};

using files::dirOf;
using files::osError;

// Removes the temporary file by name when the write gives up; a successful
// rename disarms it, so a file that another process may have created under
// the same name afterwards is never touched.
class TempGuard {
 public:
  explicit TempGuard(std::string path) : path_(std::move(path)) {}
  ~TempGuard() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempGuard(const TempGuard&) = delete;
  TempGuard& operator=(const TempGuard&) = delete;
  void disarm() { path_.clear(); }

 private:
  std::string path_;
};

Result<DiskState> load(const std::string& path) {
  DiskState state;
  auto data = files::readKeptFile(path, kCredentialsFileLimit);
  if (!data.ok()) return data.error();
  if (!data->has_value()) return state;

  auto shape = [&](const std::string& what) { return Error("parse " + path + ": " + what); };
  boost::system::error_code ec;
  bj::monotonic_resource mr;
  bj::value doc = bj::parse(**data, ec, &mr);
  if (ec) return shape("invalid JSON: " + ec.message());
  if (!doc.is_object()) return shape("the file must hold a JSON object");
  const bj::object& root = doc.get_object();

  if (auto it = root.find("version"); it != root.end() && !it->value().is_null()) {
    const bj::value& v = it->value();
    if (v.is_int64()) {
      state.version = v.get_int64();
    } else if (v.is_uint64() &&
               v.get_uint64() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      state.version = static_cast<int64_t>(v.get_uint64());
    } else {
      return shape("\"version\" must be an integer");
    }
    if (state.version == 0) state.version = 1;
  }

  if (auto it = root.find("credentials"); it != root.end() && !it->value().is_null()) {
    if (!it->value().is_array()) return shape("\"credentials\" must be an array");
    const bj::array& list = it->value().get_array();
    state.credentials.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      auto c = credentialFromJSON(list[i]);
      if (!c.ok()) return shape("credential " + std::to_string(i + 1) + ": " + c.error().message);
      state.credentials.push_back(std::move(c).value());
    }
  }
  return state;
}

std::string randomSuffix() {
  static_assert(sizeof(std::random_device::result_type) >= 4);
  std::random_device rd;
  uint64_t v = (static_cast<uint64_t>(rd()) << 32) | rd();
  return std::to_string(v);
}

Status writeAll(int fd, std::string_view data, const std::string& path) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("write", path, errno);
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

// Flushes the directory entry of a rename to stable storage. File systems
// that cannot sync a directory (EINVAL) have nothing to flush.
Status syncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return osError("open", dir, errno);
  files::UniqueFd guard(fd);
  if (::fsync(fd) != 0 && errno != EINVAL) return osError("sync", dir, errno);
  return {};
}

std::string serialise(const DiskState& state) {
  bj::array list;
  list.reserve(state.credentials.size());
  for (const auto& c : state.credentials) list.push_back(toJSON(c));
  bj::object root;
  root.emplace("version", state.version == 0 ? int64_t{1} : state.version);
  root.emplace("credentials", std::move(list));
  std::string out;
  json::write(out, root);
  out += '\n';
  return out;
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
  constexpr std::string_view tail = ".json";
  if (n.size() <= head.size() + tail.size() || !n.starts_with(head) || !n.ends_with(tail))
    return false;
  std::string_view digits = n.substr(head.size(), n.size() - head.size() - tail.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A writer killed between creating its temporary file and the rename leaves
// that file behind, with a copy of every secret of its day. Such files are
// removed once they are older than kStaleTempAge: a live writer keeps its file
// for milliseconds, so only a writer stalled for that long could still own one
// (that writer's rename then fails and it reports the error; the file it meant
// to replace stays intact). Only regular files of this user under the exact
// name pattern are touched; symbolic links and the live file never are. Best
// effort: failures are ignored.
constexpr int64_t kStaleTempAge = 10 * 60;

void removeStaleTemps(const std::string& dir, std::string_view stem, const text::Instant& now) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const int dfd = ::dirfd(d);
  while (const dirent* e = ::readdir(d)) {
    if (!isTempName(e->d_name, stem)) continue;
    struct stat st {};
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (now.unixSeconds - static_cast<int64_t>(st.st_mtim.tv_sec) <= kStaleTempAge) continue;
    ::unlinkat(dfd, e->d_name, 0);
  }
  ::closedir(d);
}

// Serialises the read-modify-write cycles of processes changing the file at
// once, which would otherwise lose all but the last one's change: an flock
// on the directory, which the rename that replaces the file leaves in place.
// Held until `held` closes. A missing directory is created when `create`,
// and otherwise left missing: then there is nothing to change.
constexpr std::chrono::seconds kChangeLockTimeout{10};

Status lockForChange(const std::string& path, bool create, std::optional<files::UniqueFd>& held) {
  const std::string dir = dirOf(path);
  if (create) {
    if (Status s = files::makePrivateDirs(dir); !s.ok()) return s;
  }
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && !create) return {};
  if (fd < 0) return osError("open", dir, errno);
  held.emplace(fd);
  return files::lockExclusive(fd, dir, kChangeLockTimeout);
}

Status write(const std::string& path, const DiskState& state, const text::Instant& now) {
  return replacePrivateFile(path, serialise(state), "credentials", now);
}

}  // namespace

Status replacePrivateFile(const std::string& path, std::string_view data, std::string_view stem,
                          const text::Instant& now) {
  const std::string dir = dirOf(path);
  if (Status s = files::makePrivateDirs(dir); !s.ok()) return s;
  if (::chmod(dir.c_str(), 0700) != 0 && errno != ENOENT)
    return wrap("tighten credential directory permissions", osError("chmod", dir, errno));

  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = (dir == "/" ? "" : dir) + "/" + tempHead(stem) + randomSuffix() + ".json";
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return osError("open", tmp, errno);
  }
  if (fd < 0) return osError("open", tmp, EEXIST);
  TempGuard removeTemp(tmp);
  files::UniqueFd file(fd);

  if (::fchmod(fd, 0600) != 0) return osError("chmod", tmp, errno);
  if (Status s = writeAll(fd, data, tmp); !s.ok()) return s;
  if (::fsync(fd) != 0) return osError("sync", tmp, errno);
  if (::close(file.release()) != 0) return osError("close", tmp, errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return osError("rename", tmp, errno);
  removeTemp.disarm();
  removeStaleTemps(dir, stem, now);

  Status mode;
  if (::chmod(path.c_str(), 0600) != 0) mode = osError("chmod", path, errno);
  Status durable = syncDir(dir);
  if (!mode.ok()) return mode;
  return durable;
}

Status Store::Save(Credential c) const {
  if (Status s = validateCredential(c); !s.ok()) return s;
  std::optional<files::UniqueFd> lock;
  if (Status s = lockForChange(path, true, lock); !s.ok()) return s;
  auto state = load(path);
  if (!state.ok()) return state.error();

  text::Instant stamp = currentTime().utc();
  stamp.nanos = 0;
  c.UpdatedAt = stamp;

  auto& list = state->credentials;
  auto it =
      std::find_if(list.begin(), list.end(), [&](const Credential& s) { return s.Name == c.Name; });
  if (it != list.end()) {
    if (c.CreatedAt.isZero()) c.CreatedAt = it->CreatedAt.isZero() ? stamp : it->CreatedAt;
    *it = std::move(c);
  } else {
    if (c.CreatedAt.isZero()) c.CreatedAt = stamp;
    list.push_back(std::move(c));
  }
  return write(path, *state, currentTime());
}

Result<Credential> Store::Get(const std::string& name) const {
  auto state = load(path);
  if (!state.ok()) return state.error();
  for (auto& c : state->credentials) {
    if (c.Name == name) return std::move(c);
  }
  return Error("credential " + text::quote(name) + " not found", ErrorKind::NotFound);
}

Result<std::vector<Credential>> Store::List() const {
  auto state = load(path);
  if (!state.ok()) return state.error();
  auto list = std::move(state->credentials);
  std::stable_sort(list.begin(), list.end(),
                   [](const Credential& a, const Credential& b) { return a.Name < b.Name; });
  return list;
}

Status Store::Check() const {
  auto file = files::openKeptFile(path, kCredentialsFileLimit);
  if (!file.ok()) return file.error();
  return {};
}

Result<bool> Store::Delete(const std::string& name) const {
  std::optional<files::UniqueFd> lock;
  if (Status s = lockForChange(path, false, lock); !s.ok()) return s.error();
  auto state = load(path);
  if (!state.ok()) return state.error();
  auto& list = state->credentials;
  auto kept =
      std::remove_if(list.begin(), list.end(), [&](const Credential& c) { return c.Name == name; });
  if (kept == list.end()) return false;
  list.erase(kept, list.end());
  if (Status s = write(path, *state, currentTime()); !s.ok()) return s.error();
  return true;
}

}  // namespace vorn::auth

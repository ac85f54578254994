// Finding, reading and atomically replacing the credentials file.
#include "credentials/store.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>

#include <boost/json/array.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include "credentials/private_file.h"
#include "json/json.h"
#include "text/text.h"
#include "util/dir.h"
#include "util/files.h"

namespace vorn::credentials {
namespace bj = boost::json;

namespace {

// The file's content: a format version and the records in file order.
struct DiskState {
  // A file with a missing, null or zero version is read as 1. Any other integer is kept as it is
  // and written back.
  int64_t Version = 1;
  std::vector<Credential> Credentials;
};

using util::dirOf;

// Reads the file at `path`, through its directory when that is open already.
util::Result<DiskState> load(const std::string& path, const util::Dir* dir = nullptr) {
  DiskState state;
  auto data = util::readKeptFile(path, kCredentialsFileLimit, dir);
  if (!data.ok()) return data.error();
  // No content is an empty state and not an error, so the first save starts from an empty list and
  // get answers "not found".
  if (!data->has_value()) return state;

  auto shape = [&](const std::string& what) { return util::Error("parse " + path + ": " + what); };
  boost::system::error_code ec;
  // Holds the memory of doc and must outlive it, so it is declared first. The records copy their
  // texts out, so nothing in the state returned points into it.
  bj::monotonic_resource mr;
  bj::value doc = bj::parse(**data, ec, &mr);
  if (ec) return shape("invalid JSON: " + ec.message());
  if (!doc.is_object()) return shape("the file must hold a JSON object");
  const bj::object& root = doc.get_object();

  if (auto it = root.find("version"); it != root.end() && !it->value().is_null()) {
    const bj::value& v = it->value();
    if (v.is_int64()) {
      state.Version = v.get_int64();
    } else if (v.is_uint64() &&
               v.get_uint64() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      state.Version = static_cast<int64_t>(v.get_uint64());
    } else {
      return shape("\"version\" must be an integer");
    }
    if (state.Version == 0) state.Version = 1;
  }

  if (auto it = root.find("credentials"); it != root.end() && !it->value().is_null()) {
    if (!it->value().is_array()) return shape("\"credentials\" must be an array");
    const bj::array& list = it->value().get_array();
    state.Credentials.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      auto c = credentialFromJSON(list[i]);
      // Records are counted from 1 in the message. One bad record fails the whole load: a change
      // rewrites the file from this state, so a record skipped here would be lost with the next
      // save.
      if (!c.ok()) return shape("credential " + std::to_string(i + 1) + ": " + c.error().Message);
      state.Credentials.push_back(std::move(c).value());
    }
  }
  return state;
}

// The file is rebuilt from the state alone, so a key that load does not read is not written back.
std::string serialise(const DiskState& state) {
  bj::array list;
  list.reserve(state.Credentials.size());
  for (const auto& c : state.Credentials) list.push_back(toJSON(c));
  bj::object root;
  root.emplace("version", state.Version == 0 ? int64_t{1} : state.Version);
  root.emplace("credentials", std::move(list));
  std::string out;
  json::write(out, root);
  out += '\n';
  return out;
}

// Serialises the read-modify-write cycles of processes changing the file at
// once, which would otherwise lose all but the last one's change: an flock
// on the directory, which the rename that replaces the file leaves in place.
// Held while the directory returned stays open; everything the change reads
// and writes goes through it. A missing directory is created when `create`,
// and otherwise left missing (nothing): then there is nothing to change.
constexpr std::chrono::seconds kChangeLockTimeout{10};

util::Result<std::optional<util::Dir>> lockForChange(const std::string& path, bool create) {
  const std::string dir = util::dirOf(path);
  auto opened = util::openDir(dir, path, create ? util::Reach::Create : util::Reach::Change);
  if (!opened.ok()) return opened.error();
  if (opened->has_value()) {
    if (util::Status s = util::lockExclusive((*opened)->fd(), dir, kChangeLockTimeout); !s.ok()) {
      return s.error();
    }
  }
  return opened;
}

// Call it with the directory from lockForChange still open, so that the lock covers the
// replacement. The stem gives temporary files such as ".credentials-123.json", and now is the time
// against which the age of leftover ones is measured.
util::Status write(const util::Dir& dir, const std::string& path, const DiskState& state,
                   const text::Instant& now) {
  return replacePrivateFile(dir, util::baseOf(path), serialise(state), "credentials", path, now);
}

}  // namespace

util::Status Store::save(Credential c) const {
  // Checked before the lock is taken, so a refused record neither creates the directory nor waits
  // for another process.
  if (util::Status s = validateCredential(c); !s.ok()) return s;
  auto dir = lockForChange(Path, true);
  if (!dir.ok()) return dir.error();
  // Read only after the lock is held. The lock lasts until dir goes out of scope, after the write,
  // so no other process that takes it can change the file in between.
  auto state = load(Path, &**dir);
  if (!state.ok()) return state.error();

  text::Instant stamp = currentTime().utc();
  // Times are stamped in whole seconds: 12:00:05.7 becomes 12:00:05.
  stamp.Nanos = 0;
  c.UpdatedAt = stamp;

  auto& list = state->Credentials;
  auto it =
      std::find_if(list.begin(), list.end(), [&](const Credential& s) { return s.Name == c.Name; });
  // A replaced record keeps its place in the file and a new one goes last. If a name occurs twice,
  // the first is replaced, which is also the one get returns.
  if (it != list.end()) {
    // A creation time given by the caller wins, then the stored one, then the stamp.
    if (c.CreatedAt.isZero()) c.CreatedAt = it->CreatedAt.isZero() ? stamp : it->CreatedAt;
    *it = std::move(c);
  } else {
    if (c.CreatedAt.isZero()) c.CreatedAt = stamp;
    list.push_back(std::move(c));
  }
  return write(**dir, Path, *state, currentTime());
}

// Takes no lock: writers replace the file by a rename, so a reader gets either the old content or
// the new, not a mix.
util::Result<Credential> Store::get(const std::string& name) const {
  auto state = load(Path);
  if (!state.ok()) return state.error();
  for (auto& c : state->Credentials) {
    if (c.Name == name) return std::move(c);
  }
  return util::Error("credential " + text::quote(name) + " not found", util::ErrorKind::NotFound);
}

util::Result<std::vector<Credential>> Store::list() const {
  auto state = load(Path);
  if (!state.ok()) return state.error();
  auto list = std::move(state->Credentials);
  // Names are compared byte by byte, so "Zed" comes before "alpha". Records with the same name
  // stay in file order.
  std::stable_sort(list.begin(), list.end(),
                   [](const Credential& a, const Credential& b) { return a.Name < b.Name; });
  return list;
}

// Does not parse the content, so a file with invalid JSON can pass here and still fail in get or
// list.
util::Status Store::check() const {
  auto file = util::openKeptFile(Path, kCredentialsFileLimit);
  if (!file.ok()) return file.error();
  return {};
}

util::Result<bool> Store::deleteRecord(const std::string& name) const {
  auto dir = lockForChange(Path, false);
  if (!dir.ok()) return dir.error();
  if (!dir->has_value()) return false;  // no directory, no file: nothing to delete
  auto state = load(Path, &**dir);
  if (!state.ok()) return state.error();
  auto& list = state->Credentials;
  // Moves the records to keep to the front; every record with the name is dropped, not just the
  // first.
  auto kept =
      std::remove_if(list.begin(), list.end(), [&](const Credential& c) { return c.Name == name; });
  // Without a match the file is not rewritten.
  if (kept == list.end()) return false;
  list.erase(kept, list.end());
  if (util::Status s = write(**dir, Path, *state, currentTime()); !s.ok()) return s.error();
  return true;
}

// A variable set to an empty text counts as unset. VORN_CLI_HOME is used as it stands: "/tmp/v"
// gives "/tmp/v/credentials.json". The other two get a "vorn" directory: HOME "/home/u" gives
// "/home/u/.config/vorn/credentials.json".
util::Result<Store> defaultStore() {
  std::string dir;
  const char* home = std::getenv("VORN_CLI_HOME");
  if (home && *home) {
    dir = home;
  } else {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string config;
    if (xdg && *xdg) {
      config = xdg;
      if (config[0] != '/') return util::Error("path in $XDG_CONFIG_HOME is relative");
    } else {
      const char* h = std::getenv("HOME");
      if (!h || !*h) return util::Error("neither $XDG_CONFIG_HOME nor $HOME are defined");
      config = std::string(h) + "/.config";
    }
    dir = config + "/vorn";
  }
  return Store{util::cleanPath(dir + "/credentials.json"), nullptr};
}

}  // namespace vorn::credentials

/*
 * Keeps renewal secrets as items in one JSON file and implements lookup, storing, deletion and a
 * readability check on it. Each change opens the directory, holds the lock file, loads the whole
 * document, edits it in memory and replaces the file. A caller may reserve first, which prepares
 * the replacement without taking the lock; the next set() then locks, reloads and commits through
 * it. Lookups and the check only load and take no lock.
 */
#include "auth/workforce/file_secrets.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <cerrno>
#include <cstring>
#include <optional>

#include "auth/workforce/keyring.h"
#include "credentials/private_file.h"
#include "credentials/store.h"
#include "json/json.h"
#include "text/text.h"
#include "util/dir.h"
#include "util/files.h"

namespace vorn::auth::workforce {

namespace bj = boost::json;

namespace {

constexpr std::string_view kStem = "renewal-secrets";
// A separate file carries the lock because the secrets file is itself replaced: an flock belongs
// to the opened file, so one on the old file would not exclude a process opening the new one.
constexpr const char* kLockName = ".renewal-secrets.lock";

// Relies on load() having checked the types, since get_object() and get_string() throw on other
// kinds. A missing member compares as empty text, so an item without a service never matches.
bool isItem(const bj::value& v, const std::string& account) {
  const auto& o = v.get_object();
  auto str = [&](std::string_view key) -> std::string_view {
    auto it = o.find(key);
    return it == o.end() ? std::string_view() : std::string_view(it->value().get_string());
  };
  return str("service") == kRenewalService && str("account") == account;
}

// The file's content: {"version": 1, "items": [{"service", "account",
// "secret"}, ...]}. Every read of the file goes through here. Members this
// program does not know, and items of other services, are kept as they are.
util::Result<bj::object> load(const std::string& path, const util::Dir* dir = nullptr) {
  // The same checks as for the credentials file: ours, private, regular and
  // of sane size, or refused before a secret is read from it.
  auto data = util::readKeptFile(path, credentials::kCredentialsFileLimit, dir);
  if (!data.ok()) return data.error();
  bj::object root;
  if (!data->has_value()) {
    root["version"] = 1;
    root["items"] = bj::array();
    return root;
  }
  // Messages name the path and the broken rule but quote none of the file's text, which holds
  // secrets.
  auto shape = [&](const std::string& what) { return util::Error("parse " + path + ": " + what); };
  boost::system::error_code ec;
  bj::value doc = bj::parse(**data, ec);
  if (ec) return shape("invalid JSON: " + ec.message());
  if (!doc.is_object()) return shape("the file must hold a JSON object");
  root = std::move(doc.get_object());
  bj::value& items = root["items"];
  // operator[] inserts null for a missing key, so a missing and a null "items" both become an
  // empty array here, and callers can use get_array() unchecked.
  if (items.is_null()) items = bj::array();
  if (!items.is_array()) return shape("\"items\" must be an array");
  for (const auto& item : items.get_array()) {
    if (!item.is_object()) return shape("every item must be an object");
    for (std::string_view key : {"service", "account", "secret"}) {
      auto it = item.get_object().find(key);
      // Absent members pass, but {"service": 5} is refused, even in an item of another service,
      // because isItem() reads these members as strings.
      if (it != item.get_object().end() && !it->value().is_string()) {
        return shape(text::quote(key) + " must be a string");
      }
    }
  }
  return root;
}

std::string serialise(const bj::object& root) {
  std::string data = json::write(root);
  data += '\n';
  return data;
}

// The file's directory, made private, and the lock file beside the file
// (kept for older versions of this program, which lock it), created when
// missing. Read-modify-write cycles of processes sharing the file are
// serialised by an flock on it, taken when `take`.
struct ForChange {
  util::Dir Dir;
  // Closing this descriptor drops the flock, so the lock lasts as long as the ForChange that took
  // it.
  util::UniqueFd Lock;
};

util::Status takeLock(const ForChange& c, std::chrono::milliseconds timeout) {
  return util::lockExclusive(c.Lock.get(), c.Dir.pathOf(kLockName), timeout);
}

util::Result<ForChange> openForChange(const std::string& path, std::chrono::milliseconds timeout,
                                      bool take) {
  auto dir = util::openDir(util::dirOf(path), path, util::Reach::Create);
  if (!dir.ok()) return dir.error();
  // Before anything is created in it.
  if (util::Status s = credentials::tightenDirectory(**dir, path); !s.ok()) return s.error();
  // O_NOFOLLOW makes a symbolic link at this name fail instead of opening its target. O_CLOEXEC
  // keeps an executed child from inheriting the descriptor and with it the flock.
  const int fd = ::openat((*dir)->fd(), kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return util::osError("open", (*dir)->pathOf(kLockName), errno);
  ForChange c{std::move(**dir), util::UniqueFd(fd)};
  if (take) {
    if (util::Status s = takeLock(c, timeout); !s.ok()) return s.error();
  }
  return util::Result<ForChange>(std::move(c));
}

}  // namespace

std::string renewalSecretsPath(const std::string& credentialsPath) {
  return util::joinPath(util::dirOf(credentialsPath), kRenewalSecretsFile);
}

// Pending is declared after Change, so it is destroyed while the directory it was prepared in is
// still open.
struct FileSecretStore::Reserved {
  std::string Name;
  ForChange Change;
  credentials::PendingReplace Pending;
};

FileSecretStore::FileSecretStore(std::string path, std::chrono::milliseconds lockTimeout)
    : path_(std::move(path)), lockTimeout_(lockTimeout) {}

// Defined here, where Reserved is complete, as the unique_ptr needs to delete it.
FileSecretStore::~FileSecretStore() = default;

util::Status FileSecretStore::reserve(const std::string& name) {
  // Dropped first, so a failure below leaves no reservation behind, not even the earlier one.
  reserved_.reset();
  // Not locked: other processes can change the file between reserve() and set().
  auto change = openForChange(path_, lockTimeout_, false);
  if (!change.ok()) return change.error();
  auto pending = credentials::PendingReplace::prepare(change->Dir, util::baseOf(path_), kStem,
                                                      path_, kSecretRoom);
  if (!pending.ok()) return pending.error();
  reserved_.reset(new Reserved{name, std::move(*change), std::move(*pending)});
  return {};
}

void FileSecretStore::release() {
  reserved_.reset();
}

util::Result<std::string> FileSecretStore::get(const std::string& name) {
  auto root = load(path_);
  if (!root.ok()) return root.error();
  for (const auto& item : root->at("items").get_array()) {
    if (!isItem(item, name)) continue;
    auto it = item.get_object().find("secret");
    // The first matching item decides; without a secret it counts as not found, even if a
    // duplicate follows.
    if (it == item.get_object().end()) break;
    return std::string(it->value().get_string());
  }
  return util::Error(kRenewalNotFound, util::ErrorKind::NotFound);
}

util::Status FileSecretStore::set(const std::string& name, const std::string& secret) {
  // A reservation serves one set() of its name.
  std::unique_ptr<Reserved> reserved = std::move(reserved_);
  if (reserved && reserved->Name != name) reserved.reset();
  std::optional<ForChange> opened;
  if (reserved) {
    if (util::Status s = takeLock(reserved->Change, lockTimeout_); !s.ok()) return s;
  } else {
    auto change = openForChange(path_, lockTimeout_, true);
    if (!change.ok()) return change.error();
    opened.emplace(std::move(*change));
  }
  const util::Dir& dir = reserved ? reserved->Change.Dir : opened->Dir;
  // Loaded only once the lock is held, so changes made since reserve() are kept rather than
  // overwritten. The lock's owner, reserved or opened, lives until the function returns, past the
  // replacement.
  auto root = load(path_, &dir);
  if (!root.ok()) return root.error();
  bj::array& items = root->at("items").get_array();
  auto it =
      std::find_if(items.begin(), items.end(), [&](const bj::value& v) { return isItem(v, name); });
  if (it != items.end()) {
    it->get_object()["secret"] = secret;
  } else {
    bj::object item;
    item["service"] = kRenewalService;
    item["account"] = name;
    item["secret"] = secret;
    items.push_back(std::move(item));
  }
  const std::string data = serialise(*root);
  if (reserved) return reserved->Pending.commit(data, text::now());
  return credentials::replacePrivateFile(dir, util::baseOf(path_), data, kStem, path_, text::now());
}

util::Status FileSecretStore::deleteSecret(const std::string& name) {
  auto change = openForChange(path_, lockTimeout_, true);
  if (!change.ok()) return change.error();
  auto root = load(path_, &change->Dir);
  if (!root.ok()) return root.error();
  bj::array& items = root->at("items").get_array();
  const size_t before = items.size();
  for (auto it = items.begin(); it != items.end();) {
    // erase() returns the element after the removed one, so stepping again would skip it. With
    // items [x, x, y], deleting x removes both and leaves y.
    it = isItem(*it, name) ? items.erase(it) : it + 1;
  }
  if (items.size() == before) return {};  // nothing to delete, nothing written
  return credentials::replacePrivateFile(change->Dir, util::baseOf(path_), serialise(*root), kStem,
                                         path_, text::now());
}

util::Status FileSecretStore::check() {
  auto root = load(path_);
  if (!root.ok()) return root.error();
  return {};
}

}  // namespace vorn::auth::workforce

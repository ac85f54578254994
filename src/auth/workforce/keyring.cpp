// The Secret Service backend of the renewal secret store.
//
// libsecret is opened with dlopen on first use and only the handful of
// libsecret/glib entry points used here are resolved, declared below as plain
// function pointers so the program neither links nor includes glib.
//
// Every call runs on a worker thread and the caller waits at most
// Options::timeout for it. When the Secret Service does not answer in time the
// call is cancelled through its GCancellable and the caller gets an error at
// once. If the worker is still stuck inside libsecret after that, it is left
// detached: the process is short-lived and exits soon after the error is
// reported. The worker owns copies of everything it touches (arguments and the
// function pointers), so nothing it uses is freed under it.
#include "auth/workforce/keyring.h"

#include <dlfcn.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace vorn::auth::workforce {

namespace {

// The glib and libsecret types the calls need, reduced to what is touched.
struct GError {
  uint32_t domain;
  int code;
  char* message;
};
using gpointer = void*;
using GHashFunc = unsigned (*)(const void*);
using GEqualFunc = int (*)(const void*, const void*);

struct SchemaAttribute {
  const char* name;
  int type;  // SECRET_SCHEMA_ATTRIBUTE_STRING = 0
};
struct SecretSchema {
  const char* name;
  int flags;  // SECRET_SCHEMA_DONT_MATCH_NAME = 1 << 1
  SchemaAttribute attributes[32];
  int reserved;
  gpointer reserved1, reserved2, reserved3, reserved4, reserved5, reserved6, reserved7;
};

constexpr int kServiceOpenSession = 1 << 1;  // SECRET_SERVICE_OPEN_SESSION
constexpr int kItemCreateReplace = 1 << 1;   // SECRET_ITEM_CREATE_REPLACE
constexpr const char* kLoginCollection = "/org/freedesktop/secrets/collection/login";
constexpr const char* kContentType = "text/plain; charset=utf8";

// Lookups and deletions match the attributes username and service only (the
// schema name is not matched), so items written by other tools are found.
const SecretSchema kSchema = {"org.freedesktop.Secret.Generic",
                              1 << 1,
                              {{"username", 0}, {"service", 0}, {nullptr, 0}},
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

}  // namespace

struct KeyringSecretStore::Library {
  // glib / gobject / gio
  gpointer (*g_hash_table_new)(GHashFunc, GEqualFunc);
  int (*g_hash_table_insert)(gpointer, gpointer, gpointer);
  void (*g_hash_table_unref)(gpointer);
  GHashFunc g_str_hash;
  GEqualFunc g_str_equal;
  gpointer (*g_list_append)(gpointer, gpointer);
  void (*g_list_free)(gpointer);
  void (*g_error_free)(GError*);
  void (*g_object_unref)(gpointer);
  gpointer (*g_cancellable_new)();
  void (*g_cancellable_cancel)(gpointer);
  // libsecret
  gpointer (*secret_service_get_sync)(int, gpointer, GError**);
  gpointer (*secret_collection_new_for_dbus_path_sync)(gpointer, const char*, int, gpointer,
                                                       GError**);
  gpointer (*secret_collection_for_alias_sync)(gpointer, const char*, int, gpointer, GError**);
  int (*secret_collection_get_locked)(gpointer);
  int (*secret_service_unlock_sync)(gpointer, gpointer, gpointer, gpointer*, GError**);
  gpointer (*secret_value_new)(const char*, long, const char*);
  void (*secret_value_unref)(gpointer);
  gpointer (*secret_item_create_sync)(gpointer, const SecretSchema*, gpointer, const char*,
                                      gpointer, int, gpointer, GError**);
  char* (*secret_password_lookupv_sync)(const SecretSchema*, gpointer, gpointer, GError**);
  int (*secret_password_clearv_sync)(const SecretSchema*, gpointer, gpointer, GError**);
  void (*secret_password_free)(char*);
};

namespace {

using Library = KeyringSecretStore::Library;

// Outcome of one worker call: a value, "absent" (not found), or an error text.
struct Outcome {
  bool ok = false;
  bool absent = false;
  std::string value;
  std::string error;
};

std::string takeError(const Library& L, GError* e, const std::string& fallback) {
  if (!e) return fallback;
  std::string m = e->message ? e->message : fallback;
  L.g_error_free(e);
  return m;
}

// A username/service attribute table, released by the owner.
struct Attributes {
  const Library& L;
  gpointer table;
  std::string name, service;
  Attributes(const Library& lib, const std::string& n)
      : L(lib),
        table(lib.g_hash_table_new(lib.g_str_hash, lib.g_str_equal)),
        name(n),
        service(kRenewalService) {
    L.g_hash_table_insert(table, const_cast<char*>("username"), name.data());
    L.g_hash_table_insert(table, const_cast<char*>("service"), service.data());
  }
  ~Attributes() { L.g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

Outcome doGet(const Library& L, gpointer cancel, const std::string& name) {
  Attributes attrs(L, name);
  GError* e = nullptr;
  char* pw = L.secret_password_lookupv_sync(&kSchema, attrs.table, cancel, &e);
  Outcome o;
  if (pw) {
    o.ok = true;
    o.value = pw;
    L.secret_password_free(pw);
  } else if (!e) {
    o.absent = true;
  } else {
    o.error = takeError(L, e, "lookup failed");
  }
  return o;
}

Outcome doDelete(const Library& L, gpointer cancel, const std::string& name) {
  Attributes attrs(L, name);
  GError* e = nullptr;
  L.secret_password_clearv_sync(&kSchema, attrs.table, cancel, &e);
  Outcome o;
  if (e) {
    o.error = takeError(L, e, "delete failed");
  } else {
    o.ok = true;  // removed, or nothing was there
  }
  return o;
}

// A session with the Secret Service, or null with o.error set.
gpointer openService(const Library& L, gpointer cancel, Outcome& o) {
  GError* e = nullptr;
  gpointer service = L.secret_service_get_sync(kServiceOpenSession, cancel, &e);
  if (!service) o.error = takeError(L, e, "cannot reach the Secret Service");
  return service;
}

Outcome doSet(const Library& L, gpointer cancel, const std::string& name,
              const std::string& secret) {
  Outcome o;
  gpointer service = openService(L, cancel, o);
  if (!service) return o;
  GError* e = nullptr;
  // The login collection; a Secret Service without one (not every
  // implementation has it) gets the item in its default collection.
  gpointer coll =
      L.secret_collection_new_for_dbus_path_sync(service, kLoginCollection, 0, cancel, &e);
  if (!coll) {
    std::string loginErr = takeError(L, e, "no login collection");
    e = nullptr;
    coll = L.secret_collection_for_alias_sync(service, "default", 0, cancel, &e);
    if (!coll) {
      o.error = e ? takeError(L, e, loginErr) : loginErr;
      L.g_object_unref(service);
      return o;
    }
  }
  if (L.secret_collection_get_locked(coll)) {
    gpointer list = L.g_list_append(nullptr, coll);
    L.secret_service_unlock_sync(service, list, cancel, nullptr, &e);
    L.g_list_free(list);
    if (e) {
      o.error = takeError(L, e, "unlock failed");
      L.g_object_unref(coll);
      L.g_object_unref(service);
      return o;
    }
  }
  Attributes attrs(L, name);
  std::string label = "Password for '" + name + "' on '" + kRenewalService + "'";
  gpointer value =
      L.secret_value_new(secret.data(), static_cast<long>(secret.size()), kContentType);
  // No schema: the item carries exactly the two attributes. REPLACE swaps
  // the secret of an item with the same attributes instead of adding one.
  gpointer item = L.secret_item_create_sync(coll, nullptr, attrs.table, label.c_str(), value,
                                            kItemCreateReplace, cancel, &e);
  L.secret_value_unref(value);
  if (item) L.g_object_unref(item);
  L.g_object_unref(coll);
  L.g_object_unref(service);
  if (!item || e) {
    o.error = takeError(L, e, "store failed");
    return o;
  }
  o.ok = true;
  return o;
}

Outcome doCheck(const Library& L, gpointer cancel) {
  Outcome o;
  gpointer service = openService(L, cancel, o);
  if (!service) return o;
  L.g_object_unref(service);
  o.ok = true;
  return o;
}

// Runs fn on a worker thread and waits at most `timeout` for it.
Outcome bounded(const Library& lib, std::chrono::milliseconds timeout,
                std::function<Outcome(const Library&, gpointer)> fn) {
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Outcome> result;
  };
  auto shared = std::make_shared<Shared>();
  gpointer cancel = lib.g_cancellable_new();
  Library L = lib;  // the worker's own copy of the entry points
  // The cancellable stays owned by this side: released after a normal end,
  // deliberately leaked when the worker is left behind (it may still use it).
  std::thread worker([shared, L, cancel, fn = std::move(fn)] {
    Outcome o = fn(L, cancel);
    std::lock_guard<std::mutex> g(shared->mu);
    shared->result = std::move(o);
    shared->cv.notify_all();
  });
  std::unique_lock<std::mutex> lk(shared->mu);
  if (shared->cv.wait_for(lk, timeout, [&] { return shared->result.has_value(); })) {
    lk.unlock();
    worker.join();
    lib.g_object_unref(cancel);
    return *shared->result;
  }
  // No answer in time: cancel while the worker cannot have finished (it sets
  // the result under the lock held here) and leave it to end, or not, on
  // its own.
  lib.g_cancellable_cancel(cancel);
  lk.unlock();
  worker.detach();
  Outcome o;
  auto ms = timeout.count();
  o.error = "the Secret Service did not answer within " +
            (ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms");
  return o;
}

util::Error storeError(const std::string& what) {
  return util::Error("secret store: " + what, util::ErrorKind::SecretStore);
}

}  // namespace

KeyringSecretStore::KeyringSecretStore() : KeyringSecretStore(Options{}) {}
KeyringSecretStore::KeyringSecretStore(Options options) : options_(std::move(options)) {}
KeyringSecretStore::~KeyringSecretStore() = default;

util::Result<const KeyringSecretStore::Library*> KeyringSecretStore::load() {
  std::lock_guard<std::mutex> guard(loadMu_);
  if (loaded_) {
    if (!lib_) return storeError(loadError_);
    return static_cast<const Library*>(lib_.get());
  }
  loaded_ = true;
  // Never closed: detached workers may still be running inside it.
  void* h = dlopen(options_.library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = dlerror();
    loadError_ = "libsecret is not available (" + std::string(why ? why : options_.library) +
                 "); a desktop Secret Service is needed to keep the workforce renewal secret";
    return storeError(loadError_);
  }
  auto lib = std::make_unique<Library>();
  std::string missing;
  auto sym = [&](auto& fp, const char* name) {
    void* p = dlsym(h, name);
    if (!p && missing.empty()) missing = name;
    fp = reinterpret_cast<std::remove_reference_t<decltype(fp)>>(p);
  };
  sym(lib->g_hash_table_new, "g_hash_table_new");
  sym(lib->g_hash_table_insert, "g_hash_table_insert");
  sym(lib->g_hash_table_unref, "g_hash_table_unref");
  sym(lib->g_str_hash, "g_str_hash");
  sym(lib->g_str_equal, "g_str_equal");
  sym(lib->g_list_append, "g_list_append");
  sym(lib->g_list_free, "g_list_free");
  sym(lib->g_error_free, "g_error_free");
  sym(lib->g_object_unref, "g_object_unref");
  sym(lib->g_cancellable_new, "g_cancellable_new");
  sym(lib->g_cancellable_cancel, "g_cancellable_cancel");
  sym(lib->secret_service_get_sync, "secret_service_get_sync");
  sym(lib->secret_collection_new_for_dbus_path_sync, "secret_collection_new_for_dbus_path_sync");
  sym(lib->secret_collection_for_alias_sync, "secret_collection_for_alias_sync");
  sym(lib->secret_collection_get_locked, "secret_collection_get_locked");
  sym(lib->secret_service_unlock_sync, "secret_service_unlock_sync");
  sym(lib->secret_value_new, "secret_value_new");
  sym(lib->secret_value_unref, "secret_value_unref");
  sym(lib->secret_item_create_sync, "secret_item_create_sync");
  sym(lib->secret_password_lookupv_sync, "secret_password_lookupv_sync");
  sym(lib->secret_password_clearv_sync, "secret_password_clearv_sync");
  sym(lib->secret_password_free, "secret_password_free");
  if (!missing.empty()) {
    loadError_ = options_.library + " lacks " + missing + "; libsecret 0.19 or newer is needed";
    return storeError(loadError_);
  }
  lib_ = std::move(lib);
  return static_cast<const Library*>(lib_.get());
}

util::Result<std::string> KeyringSecretStore::Get(const std::string& name) {
  auto lib = load();
  if (!lib.ok()) return lib.error();
  Outcome o = bounded(**lib, options_.timeout,
                      [name](const Library& L, gpointer c) { return doGet(L, c, name); });
  if (o.absent) return util::Error(kRenewalNotFound, util::ErrorKind::NotFound);
  if (!o.ok) return storeError(o.error);
  return o.value;
}

util::Status KeyringSecretStore::Set(const std::string& name, const std::string& secret) {
  auto lib = load();
  if (!lib.ok()) return lib.error();
  Outcome o = bounded(**lib, options_.timeout, [name, secret](const Library& L, gpointer c) {
    return doSet(L, c, name, secret);
  });
  if (!o.ok) return storeError(o.error);
  return util::Status::Ok();
}

util::Status KeyringSecretStore::Delete(const std::string& name) {
  auto lib = load();
  if (!lib.ok()) return lib.error();
  Outcome o = bounded(**lib, options_.timeout,
                      [name](const Library& L, gpointer c) { return doDelete(L, c, name); });
  if (!o.ok) return storeError(o.error);
  return util::Status::Ok();
}

util::Status KeyringSecretStore::Check() {
  auto lib = load();
  if (!lib.ok()) return lib.error();
  Outcome o =
      bounded(**lib, options_.timeout, [](const Library& L, gpointer c) { return doCheck(L, c); });
  if (!o.ok) return storeError(o.error);
  return util::Status::Ok();
}

RenewalSecretStore& KeyringRenewalSecretStore() {
  // Intentionally leaked: a worker left behind by a timed-out call may
  // outlive static destruction.
  static KeyringSecretStore* s = new KeyringSecretStore();
  return *s;
}

}  // namespace vorn::auth::workforce

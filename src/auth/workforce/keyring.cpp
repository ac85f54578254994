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
// NOLINTBEGIN(readability-identifier-naming): glib's and libsecret's own names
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
// NOLINTEND(readability-identifier-naming)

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
  // NOLINTBEGIN(readability-identifier-naming): the entry points' own names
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
  // NOLINTEND(readability-identifier-naming)
};

namespace {

using Library = KeyringSecretStore::Library;

// Outcome of one worker call: a value, "absent" (not found), or an error text.
struct Outcome {
  bool Ok = false;
  bool Absent = false;
  std::string Value;
  std::string Error;
};

std::string takeError(const Library& gl, GError* e, const std::string& fallback) {
  if (!e) return fallback;
  std::string m = e->message ? e->message : fallback;
  gl.g_error_free(e);
  return m;
}

// A username/service attribute table, released by the owner.
struct Attributes {
  const Library& Gl;
  gpointer Table;
  std::string Name, Service;
  Attributes(const Library& lib, const std::string& n)
      : Gl(lib),
        Table(lib.g_hash_table_new(lib.g_str_hash, lib.g_str_equal)),
        Name(n),
        Service(kRenewalService) {
    Gl.g_hash_table_insert(Table, const_cast<char*>("username"), Name.data());
    Gl.g_hash_table_insert(Table, const_cast<char*>("service"), Service.data());
  }
  ~Attributes() { Gl.g_hash_table_unref(Table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

Outcome doGet(const Library& gl, gpointer cancel, const std::string& name) {
  Attributes attrs(gl, name);
  GError* e = nullptr;
  char* pw = gl.secret_password_lookupv_sync(&kSchema, attrs.Table, cancel, &e);
  Outcome o;
  if (pw) {
    o.Ok = true;
    o.Value = pw;
    gl.secret_password_free(pw);
  } else if (!e) {
    o.Absent = true;
  } else {
    o.Error = takeError(gl, e, "lookup failed");
  }
  return o;
}

Outcome doDelete(const Library& gl, gpointer cancel, const std::string& name) {
  Attributes attrs(gl, name);
  GError* e = nullptr;
  gl.secret_password_clearv_sync(&kSchema, attrs.Table, cancel, &e);
  Outcome o;
  if (e) {
    o.Error = takeError(gl, e, "delete failed");
  } else {
    o.Ok = true;  // removed, or nothing was there
  }
  return o;
}

// A session with the Secret Service, or null with o.error set.
gpointer openService(const Library& gl, gpointer cancel, Outcome& o) {
  GError* e = nullptr;
  gpointer service = gl.secret_service_get_sync(kServiceOpenSession, cancel, &e);
  if (!service) o.Error = takeError(gl, e, "cannot reach the Secret Service");
  return service;
}

Outcome doSet(const Library& gl, gpointer cancel, const std::string& name,
              const std::string& secret) {
  Outcome o;
  gpointer service = openService(gl, cancel, o);
  if (!service) return o;
  GError* e = nullptr;
  // The login collection; a Secret Service without one (not every
  // implementation has it) gets the item in its default collection.
  gpointer coll =
      gl.secret_collection_new_for_dbus_path_sync(service, kLoginCollection, 0, cancel, &e);
  if (!coll) {
    std::string loginErr = takeError(gl, e, "no login collection");
    e = nullptr;
    coll = gl.secret_collection_for_alias_sync(service, "default", 0, cancel, &e);
    if (!coll) {
      o.Error = e ? takeError(gl, e, loginErr) : loginErr;
      gl.g_object_unref(service);
      return o;
    }
  }
  if (gl.secret_collection_get_locked(coll)) {
    gpointer list = gl.g_list_append(nullptr, coll);
    gl.secret_service_unlock_sync(service, list, cancel, nullptr, &e);
    gl.g_list_free(list);
    if (e) {
      o.Error = takeError(gl, e, "unlock failed");
      gl.g_object_unref(coll);
      gl.g_object_unref(service);
      return o;
    }
  }
  Attributes attrs(gl, name);
  std::string label = "Password for '" + name + "' on '" + kRenewalService + "'";
  gpointer value =
      gl.secret_value_new(secret.data(), static_cast<long>(secret.size()), kContentType);
  // No schema: the item carries exactly the two attributes. REPLACE swaps
  // the secret of an item with the same attributes instead of adding one.
  gpointer item = gl.secret_item_create_sync(coll, nullptr, attrs.Table, label.c_str(), value,
                                             kItemCreateReplace, cancel, &e);
  gl.secret_value_unref(value);
  if (item) gl.g_object_unref(item);
  gl.g_object_unref(coll);
  gl.g_object_unref(service);
  if (!item || e) {
    o.Error = takeError(gl, e, "store failed");
    return o;
  }
  o.Ok = true;
  return o;
}

Outcome doCheck(const Library& gl, gpointer cancel) {
  Outcome o;
  gpointer service = openService(gl, cancel, o);
  if (!service) return o;
  gl.g_object_unref(service);
  o.Ok = true;
  return o;
}

// Runs fn on a worker thread and waits at most `timeout` for it.
Outcome bounded(const Library& lib, std::chrono::milliseconds timeout,
                std::function<Outcome(const Library&, gpointer)> fn) {
  struct Shared {
    std::mutex Mu;
    std::condition_variable Cv;
    std::optional<Outcome> Result;
  };
  auto shared = std::make_shared<Shared>();
  gpointer cancel = lib.g_cancellable_new();
  Library gl = lib;  // the worker's own copy of the entry points
  // The cancellable stays owned by this side: released after a normal end,
  // deliberately leaked when the worker is left behind (it may still use it).
  std::thread worker([shared, gl, cancel, fn = std::move(fn)] {
    Outcome o = fn(gl, cancel);
    std::lock_guard<std::mutex> g(shared->Mu);
    shared->Result = std::move(o);
    shared->Cv.notify_all();
  });
  std::unique_lock<std::mutex> lk(shared->Mu);
  if (shared->Cv.wait_for(lk, timeout, [&] { return shared->Result.has_value(); })) {
    lk.unlock();
    worker.join();
    lib.g_object_unref(cancel);
    return *shared->Result;
  }
  // No answer in time: cancel while the worker cannot have finished (it sets
  // the result under the lock held here) and leave it to end, or not, on
  // its own.
  lib.g_cancellable_cancel(cancel);
  lk.unlock();
  worker.detach();
  Outcome o;
  auto ms = timeout.count();
  o.Error = "the Secret Service did not answer within " +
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
  void* h = dlopen(options_.Library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = dlerror();
    loadError_ = "libsecret is not available (" + std::string(why ? why : options_.Library) +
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
    loadError_ = options_.Library + " lacks " + missing + "; libsecret 0.19 or newer is needed";
    return storeError(loadError_);
  }
  lib_ = std::move(lib);
  return static_cast<const Library*>(lib_.get());
}

util::Result<std::string> KeyringSecretStore::get(const std::string& name) {
  auto lib = load();
  if (!lib.ok()) return lib.error();
  Outcome o = bounded(**lib, options_.Timeout,
                      [name](const Library& gl, gpointer c) { return doGet(gl, c, name); });
  if (o.Absent) return util::Error(kRenewalNotFound, util::ErrorKind::NotFound);
  if (!o.Ok) return storeError(o.Error);
  return o.Value;
}

util::Status KeyringSecretStore::set(const std::string& name, const std::string& secret) {
  auto lib = load();
  if (!lib.ok()) return lib.error();
  Outcome o = bounded(**lib, options_.Timeout, [name, secret](const Library& gl, gpointer c) {
    return doSet(gl, c, name, secret);
  });
  if (!o.Ok) return storeError(o.Error);
  return {};
}

util::Status KeyringSecretStore::deleteSecret(const std::string& name) {
  auto lib = load();
  if (!lib.ok()) return lib.error();
  Outcome o = bounded(**lib, options_.Timeout,
                      [name](const Library& gl, gpointer c) { return doDelete(gl, c, name); });
  if (!o.Ok) return storeError(o.Error);
  return {};
}

util::Status KeyringSecretStore::check() {
  auto lib = load();
  if (!lib.ok()) return lib.error();
  Outcome o = bounded(**lib, options_.Timeout,
                      [](const Library& gl, gpointer c) { return doCheck(gl, c); });
  if (!o.Ok) return storeError(o.Error);
  return {};
}

RenewalSecretStore& keyringRenewalSecretStore() {
  // Intentionally leaked: a worker left behind by a timed-out call may
  // outlive static destruction.
  static KeyringSecretStore* s = new KeyringSecretStore();
  return *s;
}

}  // namespace vorn::auth::workforce

// `auth workforce login|renew` and the remote part of `auth logout`, with
// their environment, waiting and clock injectable for tests.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "auth/workforce/device.h"
#include "auth/workforce/renew.h"
#include "auth/workforce/secret_store.h"
#include "credentials/store.h"
#include "net/http.h"

namespace vorn::auth::workforce {

struct CommandEnv {
  std::function<const char*(const char*)> getenv;  // empty: the process environment
  Pacing pacing = Pacing::system();
  RenewalOptions renewal;
};

// `auth workforce login` and `auth workforce renew` on the words after the verb.
int runLogin(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool json,
             net::HttpClient& http, const Store& store, RenewalSecretStore& secrets,
             const CommandEnv& env);
int runRenew(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool json,
             net::HttpClient& http, const Store& store, RenewalSecretStore& secrets,
             const CommandEnv& env);

}  // namespace vorn::auth::workforce

// The foundation commands that keep and use credentials.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "auth/store.h"
#include "auth/workforce/secret_store.h"
#include "net/http.h"

namespace vorn::auth {

using Words = std::vector<std::string>;

int runConfigure(const Words& args, std::ostream& out, std::ostream& err, bool json,
                 const Store& store);
int runAuth(const Words& args, std::ostream& out, std::ostream& err, bool json,
            net::HttpClient& http, const Store& store, workforce::RenewalSecretStore& secrets);
// `auth workforce ...` (login, renew) and `auth logout`; the auth router
// passes on its HTTP client, store (file path and clock) and secret store.
int runAuthWorkforce(const Words& args, std::ostream& out, std::ostream& err, bool json,
                     net::HttpClient& http, const Store& store,
                     workforce::RenewalSecretStore& secrets);
int runAuthLogout(const Words& args, std::ostream& out, std::ostream& err, bool json,
                  net::HttpClient& http, const Store& store, workforce::RenewalSecretStore& secrets);

int runSts(const Words& args, std::ostream& out, std::ostream& err, bool json,
           net::HttpClient& http);

}  // namespace vorn::auth

// What a credential, sign-in or workload-token command runs with besides its
// words: the verb's context and what the commands of this layer reach.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <utility>

#include "auth/workforce/device.h"
#include "auth/workforce/renew.h"
#include "auth/workforce/secret_store.h"
#include "config/verb_context.h"
#include "credentials/store.h"
#include "net/http.h"

namespace vorn::auth {

using config::Words;

// Time allowed for one token exchange or role assumption, its attempts
// included: the sts commands' and the CI role's.
inline constexpr std::chrono::seconds kStsTimeout{30};

struct CommandContext : config::VerbContext {
  explicit CommandContext(config::VerbContext verb) : config::VerbContext(std::move(verb)) {}

  net::HttpClient* Http = nullptr;            // the commands that send: sts, login, renew, logout
  const credentials::Store* Store = nullptr;  // configure and auth
  workforce::RenewalSecretStore* Secrets = nullptr;  // login, renew and logout
  // Writes the command's usage text, for a verb that answers --help itself.
  std::function<void(std::ostream&)> WriteUsage;

  // What tests replace: the environment a sign-in reads (CI, the terminal),
  // its waiting and clock, the renewal's clock and lock timing, and the time
  // each sts call may take.
  std::function<const char*(const char*)> Getenv;  // empty: the process environment
  workforce::Pacing Pacing = workforce::Pacing::system();
  workforce::RenewalOptions Renewal;
  std::chrono::milliseconds StsTimeout = kStsTimeout;
};

}  // namespace vorn::auth

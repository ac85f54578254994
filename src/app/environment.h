// The VORN_* variables that stand in for command-line choices:
//
//   VORN_AUTH, VORN_PROFILE      --auth and --profile when the flag is not given
//   VORN_ACCESS_KEY_ID,          a credential for tier commands that is not in
//   VORN_SECRET_ACCESS_KEY,      the credentials file (the session token,
//   VORN_SESSION_TOKEN,          expiration and account id are optional)
//   VORN_EXPIRATION,
//   VORN_ACCOUNT_ID
//   VORN_TIMEOUT                 seconds allowed for a tier call (default 30)
//   VORN_MAX_ATTEMPTS            attempts of a tier call (default 1)
//   VORN_DRY_RUN                 1: show the request instead of sending it
//
// An empty variable is the same as an unset one. Each is read only where it
// is needed, so commands that do not use them pay nothing.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "credentials/credential.h"
#include "util/deadline.h"
#include "util/result.h"

namespace vorn::app {

// The value of a variable, empty when unset.
using EnvFn = std::function<std::string(const char* name)>;

// The process environment.
EnvFn processEnvironment();

struct CallSettings {
  std::chrono::milliseconds Timeout = util::kTierCallTimeout;
  int MaxAttempts = 1;
  bool DryRun = false;
};

// Each fails with a message naming the variable and the refused value.
util::Result<std::chrono::milliseconds> parseTimeout(std::string_view value);
util::Result<int> parseMaxAttempts(std::string_view value);
util::Result<bool> parseDryRun(std::string_view value);
// VORN_TIMEOUT, VORN_MAX_ATTEMPTS and VORN_DRY_RUN together.
util::Result<CallSettings> callSettingsFrom(const EnvFn& env);

// The name the credential from the environment carries in the runtime.
inline constexpr std::string_view kEnvironmentCredentialName = "environment";

// The credential of VORN_ACCESS_KEY_ID and VORN_SECRET_ACCESS_KEY with the
// optional VORN_SESSION_TOKEN, VORN_EXPIRATION and VORN_ACCOUNT_ID: a
// service-user credential held to the rules `configure` applies (values
// verbatim; the account id may be left out, since only the identity tier
// sends it). Nothing when neither key variable is set; an error when only
// one is, or when one of the optional three is set without them.
util::Result<std::optional<credentials::Credential>> credentialFrom(const EnvFn& env);

}  // namespace vorn::app

/*
 * Reads call settings and a credential out of environment variables, refusing bad values with
 * errors that name their source. Callers pass in the lookup function, so the parsing does not
 * depend on the real environment, which processEnvironment supplies. Empty values count as unset:
 * settings fall back to defaults, and a credential with neither key is absent, while one with only
 * part of what it needs is an error. callSettingsFrom and credentialFrom are independent and can
 * be called in either order.
 */
#include "app/environment.h"

#include <cstdint>

#include "auth/commands.h"
#include "config/profile.h"
#include "net/retry.h"
#include "text/text.h"
#include "util/env.h"

namespace vorn::app {

namespace {

constexpr int64_t kMaxTimeoutMillis = int64_t{86400} * 1000;
// What a refusal of the credential from the environment begins with.
constexpr std::string_view kFromEnvironment = "credential from the environment";

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

EnvFn processEnvironment() {
  return [](const char* name) { return util::envOrEmpty(name); };
}

// Adds up milliseconds in integers, so no floating-point rounding enters: 2.5 becomes 2000 + 5 *
// 100 = 2500. An empty value gives the default for tier calls.
util::Result<std::chrono::milliseconds> parseTimeout(std::string_view value) {
  if (value.empty()) return util::kTierCallTimeout;
  auto refuse = [&] {
    return util::Error(
        "VORN_TIMEOUT must be a number of seconds above 0 and at most 86400 (such as 30 "
        "or 2.5), got " +
        text::quote(value));
  };
  // Whole seconds, optionally with a fraction; digits past milliseconds are
  // dropped.
  size_t i = 0;
  int64_t millis = 0;
  while (i < value.size() && isDigit(value[i])) {
    // Each new digit counts as whole seconds, 1000 ms apiece: 30 goes to 3000, then 30000.
    // Checking the limit after each digit keeps a long run of digits from overflowing.
    millis = millis * 10 + (value[i] - '0') * 1000;
    if (millis > kMaxTimeoutMillis) return refuse();
    ++i;
  }
  if (i == 0) return refuse();
  if (i < value.size() && value[i] == '.') {
    size_t start = ++i;
    int64_t scale = 100;
    // scale goes 100, 10, 1, 0, so 1.2345 gives 1234 and the fourth digit adds nothing.
    while (i < value.size() && isDigit(value[i])) {
      millis += (value[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return refuse();
  }
  // Refuses what the loops let through: trailing text as in 30s, a value that comes to 0 such as
  // 0.0004, and 86400.5, whose whole part is still within the limit.
  if (i != value.size() || millis <= 0 || millis > kMaxTimeoutMillis) return refuse();
  return std::chrono::milliseconds(millis);
}

util::Result<int> parseMaxAttempts(std::string_view value) {
  if (value.empty()) return 1;
  std::optional<int> n = text::countAtMost(value, net::kMaxAttemptsLimit);
  if (!n) {
    return util::Error("VORN_MAX_ATTEMPTS must be a whole number from 1 to " +
                       std::to_string(net::kMaxAttemptsLimit) + ", got " + text::quote(value));
  }
  return *n;
}

util::Result<bool> parseDryRun(std::string_view value) {
  if (value.empty() || value == "0") return false;
  if (value == "1") return true;
  return util::Error("VORN_DRY_RUN must be 1 (show requests instead of sending them) or 0, got " +
                     text::quote(value));
}

// Stops at the first bad variable, so one error is reported even when several are wrong.
util::Result<CallSettings> callSettingsFrom(const EnvFn& env) {
  CallSettings s;
  auto timeout = parseTimeout(env("VORN_TIMEOUT"));
  if (!timeout) return timeout.error();
  s.Timeout = *timeout;
  auto attempts = parseMaxAttempts(env("VORN_MAX_ATTEMPTS"));
  if (!attempts) return attempts.error();
  s.MaxAttempts = *attempts;
  auto dryRun = parseDryRun(env("VORN_DRY_RUN"));
  if (!dryRun) return dryRun.error();
  s.DryRun = *dryRun;
  return s;
}

util::Result<std::optional<credentials::Credential>> credentialFrom(const EnvFn& env) {
  const std::string keyID = env("VORN_ACCESS_KEY_ID");
  const std::string secret = env("VORN_SECRET_ACCESS_KEY");
  if (keyID.empty() && secret.empty()) {
    // A session without its keys is a recipe that went wrong half-way;
    // falling back to a stored credential would hide that.
    for (const char* name : {"VORN_SESSION_TOKEN", "VORN_EXPIRATION", "VORN_ACCOUNT_ID"}) {
      if (!env(name).empty()) {
        return util::Error(
            std::string(name) +
            " is set, but VORN_ACCESS_KEY_ID and VORN_SECRET_ACCESS_KEY are not; set "
            "them too, or unset " +
            name + " to use a stored credential");
      }
    }
    // An empty optional, not an error: the caller is free to use a stored credential.
    return std::optional<credentials::Credential>();
  }
  if (keyID.empty() || secret.empty()) {
    const char* given = keyID.empty() ? "VORN_SECRET_ACCESS_KEY" : "VORN_ACCESS_KEY_ID";
    const char* missing = keyID.empty() ? "VORN_ACCESS_KEY_ID" : "VORN_SECRET_ACCESS_KEY";
    return util::Error(std::string(given) + " is set, but " + missing +
                       " is not; set both, or neither to use a stored credential");
  }

  // The checks `configure` makes of the values it stores as given.
  for (auto [name, identifier] :
       {std::pair{"VORN_ACCESS_KEY_ID", true}, std::pair{"VORN_SECRET_ACCESS_KEY", false},
        std::pair{"VORN_SESSION_TOKEN", true}, std::pair{"VORN_ACCOUNT_ID", true}}) {
    if (util::Status s = auth::checkStoredValue(name, env(name), identifier); !s.ok())
      return util::wrap(kFromEnvironment, s.error());
  }

  credentials::Credential c;
  c.Name = std::string(kEnvironmentCredentialName);
  c.Kind = credentials::CredentialKind::ServiceUser;
  c.Profile = std::string(config::kDefaultProfile);  // replaced by the profile the command selects
  c.AccountID = env("VORN_ACCOUNT_ID");
  c.AccessKeyID = keyID;
  c.SecretAccessKey = secret;
  c.SessionToken = env("VORN_SESSION_TOKEN");
  c.NoConsoleAccess = true;
  const std::string expiration = env("VORN_EXPIRATION");
  auto at = auth::parseCredentialExpiration(expiration);
  if (!at) {
    // The flag's message, naming the variable the value came from.
    std::string message = at.error().Message;
    // Only a leading flag name is replaced; a message that starts otherwise is passed on as it is.
    constexpr std::string_view kFlag = "--expiration";
    if (text::startsWith(message, kFlag)) message.replace(0, kFlag.size(), "VORN_EXPIRATION");
    return util::wrap(kFromEnvironment, util::Error(message));
  }
  c.Expiration = *at;

  // The check sees a copy whose empty account is filled with a dash, because VORN_ACCOUNT_ID may
  // be left unset. The credential returned keeps the empty account, so later code can still tell
  // that none was given.
  credentials::Credential checked = c;
  if (checked.AccountID.empty()) checked.AccountID = "-";
  if (util::Status valid = credentials::validateCredential(checked); !valid) {
    return util::wrap(kFromEnvironment, valid.error());
  }
  return std::optional<credentials::Credential>(std::move(c));
}

}  // namespace vorn::app

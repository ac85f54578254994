// A CI job's workload identity as the credential of tier commands, api and
// batch: with VORN_ROLE_VRN and VORN_WEB_IDENTITY_TOKEN_FILE set (and
// optionally VORN_ROLE_SESSION_NAME), the command assumes the role itself,
// as `sts assume-role` does, at the API base URL it calls, reading the token
// file afresh each time (CI systems rotate it). The temporary key is held in
// memory only, never stored.
#pragma once

#include <optional>
#include <string>

#include "app/environment.h"
#include "credentials/credential.h"
#include "net/http.h"
#include "text/instant.h"
#include "util/result.h"

namespace vorn::app {

// The prefix of a session name made up when VORN_ROLE_SESSION_NAME is unset.
inline constexpr std::string_view kRoleSessionPrefix = "vorn-cli-";
// What errors call the credential the role gives.
inline constexpr std::string_view kRoleCredentialSubject = "the role of VORN_ROLE_VRN";

struct EnvironmentRole {
  std::string RoleVRN;
  std::string TokenFile;
  std::string SessionName;  // VORN_ROLE_SESSION_NAME, or kRoleSessionPrefix + 16 random hex digits
};

// The role of the variables; nothing when none of the three is set. Refused
// (an error): only one of VORN_ROLE_VRN and VORN_WEB_IDENTITY_TOKEN_FILE, a
// session name without them, a blank value, or the role together with
// VORN_ACCESS_KEY_ID.
util::Result<std::optional<EnvironmentRole>> roleFrom(const EnvFn& env);

// Assumes the role at baseURL within the deadline of an sts call: a
// service-user credential holding the temporary key, its account and the
// session's end. A failure names the role's variable.
util::Result<credentials::Credential> assumeRole(const EnvironmentRole& role,
                                                 const std::string& baseURL, net::HttpClient& http);

// A stand-in for the role's key in a dry run, which sends nothing: the
// request is shown signed as it would be, its secrets redacted anyway.
credentials::Credential dryRunRoleCredential(const text::Instant& now);

// True when the session the role gave ends within the renewal window of
// sessions (the 300 seconds of workforce renewal), or has ended.
bool roleSessionDue(const credentials::Credential& c, const text::Instant& now);

}  // namespace vorn::app

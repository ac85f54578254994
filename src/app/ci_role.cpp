/*
 * Turns the role variables of the environment into a temporary credential. roleFrom reads and
 * cross-checks the variables, assumeRole trades the result for a key over the network, and
 * roleSessionDue tells when that key needs replacing; dryRunRoleCredential builds a credential
 * without a call. No state is kept here, so the caller has to hold the credential and assume the
 * role again when it is due.
 */
#include "app/ci_role.h"

#include "auth/sts.h"
#include "auth/workforce/renew.h"
#include "text/encoding.h"
#include "text/text.h"
#include "util/random.h"

namespace vorn::app {

namespace {

constexpr const char* kRoleVariables[] = {"VORN_ROLE_VRN", "VORN_WEB_IDENTITY_TOKEN_FILE"};

// Eight random bytes give 16 hex digits, so a made-up name is 9 + 16 = 25 characters long. The
// error can point to VORN_ROLE_SESSION_NAME because this runs only when that variable is empty.
util::Result<std::string> newSessionName() {
  unsigned char bytes[8];
  if (util::Status st = util::secureRandom(bytes, sizeof bytes); !st) {
    return util::Error("no random source for the role session name (" + st.error().Message +
                       "); set VORN_ROLE_SESSION_NAME");
  }
  return std::string(kRoleSessionPrefix) +
         text::hexLower(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

}  // namespace

util::Result<std::optional<EnvironmentRole>> roleFrom(const EnvFn& env) {
  EnvironmentRole role{env("VORN_ROLE_VRN"), env("VORN_WEB_IDENTITY_TOKEN_FILE"),
                       env("VORN_ROLE_SESSION_NAME")};
  if (role.RoleVRN.empty() && role.TokenFile.empty()) {
    if (!role.SessionName.empty()) {
      return util::Error(
          "VORN_ROLE_SESSION_NAME is set, but VORN_ROLE_VRN and VORN_WEB_IDENTITY_TOKEN_FILE are "
          "not; set them too, or unset VORN_ROLE_SESSION_NAME to use a stored credential");
    }
    return std::optional<EnvironmentRole>();
  }
  // With only the token file set, this names that variable; with both set it names VORN_ROLE_VRN,
  // which the clash with an access key below reports too.
  const char* given = role.RoleVRN.empty() ? kRoleVariables[1] : kRoleVariables[0];
  if (role.RoleVRN.empty() || role.TokenFile.empty()) {
    const char* missing = role.RoleVRN.empty() ? kRoleVariables[0] : kRoleVariables[1];
    return util::Error(std::string(given) + " is set, but " + missing +
                       " is not; set both, or neither to use a stored credential");
  }
  if (!env("VORN_ACCESS_KEY_ID").empty()) {
    return util::Error(
        std::string(given) +
        " and VORN_ACCESS_KEY_ID are both set; a command signs either with the role or "
        "with the key: unset one of them");
  }
  for (auto [name, value] : {std::pair{"VORN_ROLE_VRN", &role.RoleVRN},
                             std::pair{"VORN_ROLE_SESSION_NAME", &role.SessionName}}) {
    // An empty session name passes, since one is made up below; white space is not empty and would
    // otherwise be kept as the name.
    if (!value->empty() && text::isBlank(*value)) {
      return util::Error(std::string(name) + " holds only white space");
    }
  }
  if (role.SessionName.empty()) {
    auto name = newSessionName();
    if (!name) return name.error();
    role.SessionName = std::move(*name);
  }
  return std::optional<EnvironmentRole>(std::move(role));
}

util::Result<credentials::Credential> assumeRole(const EnvironmentRole& role,
                                                 const std::string& baseURL,
                                                 net::HttpClient& http) {
  auto failed = [](const util::Error& e) {
    return util::wrap(std::string(kRoleCredentialSubject) + " could not be assumed", e);
  };
  auth::AssumeRoleInput in;
  in.BaseURL = baseURL;
  in.TokenFile = role.TokenFile;
  in.RoleVRN = role.RoleVRN;
  in.RoleSessionName = role.SessionName;
  auto r = auth::assumeRoleAsWorkload(http, util::Deadline::in(auth::kStsTimeout), in);
  if (!r) return failed(r.error());
  // Parsed before the credential is built, so one returned from here has an end that
  // roleSessionDue can compare.
  auto ends = text::parseRFC3339(r->Expiration);
  if (!ends) {
    return failed(util::Error("assume-role returned the expiration " + text::quote(r->Expiration) +
                              ", which is not an RFC 3339 time"));
  }
  credentials::Credential c;
  c.Name = std::string(kEnvironmentCredentialName);
  c.Kind = credentials::CredentialKind::ServiceUser;
  c.AccountID = r->AccountID;
  c.AccessKeyID = r->AccessKeyID;
  c.SecretAccessKey = r->SecretAccessKey;
  c.SessionToken = r->SessionToken;
  c.Expiration = ends->utc();
  c.NoConsoleAccess = true;
  return c;
}

credentials::Credential dryRunRoleCredential(const text::Instant& now) {
  credentials::Credential c;
  c.Name = std::string(kEnvironmentCredentialName);
  c.Kind = credentials::CredentialKind::ServiceUser;
  c.AccessKeyID = "ASIADRYRUNPLACEHOLDER";
  c.SecretAccessKey = "dry-run-placeholder-secret";
  c.SessionToken = "dry-run-placeholder-session";
  // An hour ahead, so with a 300-second window roleSessionDue stays false for the first 3300
  // seconds.
  c.Expiration = now.utc().addSeconds(3600);
  c.NoConsoleAccess = true;
  return c;
}

// The negated less-than makes the boundary count as due: with 300 seconds, a session ending at
// 12:05:00 is due from 12:00:00 on.
bool roleSessionDue(const credentials::Credential& c, const text::Instant& now) {
  return !(now.addSeconds(auth::workforce::kFreshnessSeconds) < c.Expiration);
}

}  // namespace vorn::app

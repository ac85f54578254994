#include "credentials/credential.h"

#include <limits>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>

#include "signing/signer.h"
#include "text/text.h"

namespace vorn::auth {
namespace bj = boost::json;

namespace {

constexpr std::string_view kServiceUser = "service-user";
constexpr std::string_view kWorkforceSTS = "workforce-sts";

bool hasASIAPrefix(const Credential& c) {
  return signing::isTemporaryKeyID(c.AccessKeyID, signing::KeyIDReading::TrimmedIgnoreCase);
}

Status validateServiceUser(const Credential& c) {
  bool session = !text::isBlank(c.SessionToken);
  if (text::isBlank(c.AccountID))
    return Error("account id is required for service-user credentials");
  if (text::isBlank(c.AccessKeyID) || text::isBlank(c.SecretAccessKey))
    return Error("access key id and secret access key are required for service-user credentials");
  if (hasASIAPrefix(c) && !session)
    return Error("session token is required for a temporary ASIA credential");
  if (session && !hasASIAPrefix(c))
    return Error("session token requires an ASIA temporary access key id");
  if (!c.Expiration.isZero() && !session)
    return Error(
        "expiration requires a session token; a static AKIA service-user credential does not "
        "expire");
  if (!c.BearerToken.empty())
    return Error("service-user credentials cannot persist a bearer token");
  if (!c.NoConsoleAccess) return Error("service-user credentials must preserve no-console-access");
  return {};
}

// The realm an issuer URL names: the text after its last "/realms/".
std::string issuerRealm(std::string_view issuer) {
  std::string s(text::trimTrailingSlashes(text::trimSpace(issuer)));
  auto at = s.rfind("/realms/");
  if (at == std::string::npos) return "";
  return s.substr(at + std::string_view("/realms/").size());
}

Status validateWorkforceSTS(const Credential& c) {
  if (text::isBlank(c.AccountID))
    return Error("account id is required for workforce STS credentials");
  if (text::isBlank(c.PermissionSetID))
    return Error("permission set id is required for workforce STS credentials");
  std::string_view realm = text::trimSpace(c.Realm);
  if (realm.empty() || realm != issuerRealm(c.Issuer))
    return Error("the workforce credential's realm must be the realm its issuer names");
  if (!hasASIAPrefix(c)) return Error("temporary STS credentials require an ASIA access key id");
  if (text::isBlank(c.SecretAccessKey) || text::isBlank(c.SessionToken))
    return Error("secret access key and session token are required for workforce STS credentials");
  if (c.Expiration.isZero()) return Error("expiration is required for workforce STS credentials");
  if (c.DurationSeconds < 1 || c.DurationSeconds > 43200)
    return Error("duration seconds must be between 1 and 43200 for workforce STS credentials");
  if (!c.BearerToken.empty())
    return Error("workforce STS credentials cannot persist a human bearer token");
  if (!c.NoConsoleAccess) return Error("workforce STS credentials must preserve no-console-access");
  return {};
}

// Appends the member unless the text is empty.
void putText(bj::object& o, std::string_view key, const std::string& v) {
  if (!v.empty()) o.emplace(key, v);
}
void putInstant(bj::object& o, std::string_view key, const text::Instant& t) {
  o.emplace(key, text::formatRFC3339(t));
}
void putFlag(bj::object& o, std::string_view key, bool v) {
  if (v) o.emplace(key, true);
}
void putDuration(bj::object& o, std::string_view key, int64_t v) {
  if (v != 0) o.emplace(key, v);
}

// "\"key\"<what>", built by appending (g++ 12 warns falsely on prepending).
Error keyError(std::string_view key, std::string_view what) {
  std::string m = "\"";
  m += key;
  m += '"';
  m += what;
  return Error(std::move(m));
}

// The text fields under their JSON keys. The file holds JSON text, which
// cannot carry invalid UTF-8: the writer would replace it, and the record
// stored would differ from the one saved (a secret that no longer signs, a
// name that no longer finds its record).
Status checkUTF8(const Credential& c) {
  static constexpr std::pair<std::string_view, std::string Credential::*> kText[] = {
      {"name", &Credential::Name},
      {"kind", &Credential::Kind},
      {"profile", &Credential::Profile},
      {"bearer_token", &Credential::BearerToken},
      {"session_context_id", &Credential::SessionContextID},
      {"account_id", &Credential::AccountID},
      {"permission_set_id", &Credential::PermissionSetID},
      {"realm", &Credential::Realm},
      {"issuer", &Credential::Issuer},
      {"access_key_id", &Credential::AccessKeyID},
      {"secret_access_key", &Credential::SecretAccessKey},
      {"session_token", &Credential::SessionToken},
      {"subject_token_file", &Credential::SubjectTokenFile},
      {"audience", &Credential::Audience},
  };
  for (const auto& [key, field] : kText) {
    if (!text::isValidUTF8(c.*field)) return keyError(key, " is not valid UTF-8");
  }
  return {};
}

// Field readers for the JSON form. A null member leaves the field empty; a
// member of another type is a shape error naming the key (never its value,
// which may be a secret).
Status readText(const bj::object& o, std::string_view key, std::string& out) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return {};
  if (!it->value().is_string()) return keyError(key, " must be a string");
  out = std::string(it->value().get_string());
  return {};
}

Status readInstant(const bj::object& o, std::string_view key, text::Instant& out) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return {};
  if (!it->value().is_string()) return keyError(key, " must be an RFC 3339 time string");
  auto t = text::parseRFC3339(std::string_view(it->value().get_string()));
  if (!t.ok()) return keyError(key, ": " + t.error().message);
  out = *t;
  return {};
}

Status readInt64(const bj::object& o, std::string_view key, int64_t& out) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return {};
  const bj::value& v = it->value();
  if (v.is_int64()) {
    out = v.get_int64();
    return {};
  }
  if (v.is_uint64() &&
      v.get_uint64() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    out = static_cast<int64_t>(v.get_uint64());
    return {};
  }
  return keyError(key, " must be a 64-bit integer");
}

Status readBool(const bj::object& o, std::string_view key, bool& out) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return {};
  if (!it->value().is_bool()) return keyError(key, " must be a boolean");
  out = it->value().get_bool();
  return {};
}

Status refuseKind(const std::string& kind) {
  if (kind == "human-interactive")
    return Error(
        "human bearer credentials are not supported by the CLI; use an AWS-shaped access key, "
        "static AKIA or temporary ASIA with a session token");
  if (kind == "workload-identity")
    return Error(
        "workload-identity bearer credentials are not supported by the CLI; `vorn sts "
        "exchange-token` mints a workload token for the runtime's own HTTP calls, it is not a "
        "stored vorn profile. Use an AWS-shaped access key, static AKIA or temporary ASIA with a "
        "session token");
  return Error("unknown credential kind " + text::quote(kind));
}

}  // namespace

Status validateCredential(const Credential& c) {
  if (text::isBlank(c.Name)) return Error("credential name is required");
  if (text::isBlank(c.Profile)) return Error("profile is required");
  Status kindRules;
  if (c.Kind == kServiceUser) {
    kindRules = validateServiceUser(c);
  } else if (c.Kind == kWorkforceSTS) {
    kindRules = validateWorkforceSTS(c);
  } else {
    return refuseKind(c.Kind);
  }
  if (!kindRules.ok()) return kindRules;
  return checkUTF8(c);
}

std::string sessionExpiryLabel(const Credential& c) {
  if (!text::isBlank(c.SessionToken) && c.Expiration.isZero()) return "unknown";
  return "";
}

PublicCredential Public(const Credential& c) {
  PublicCredential p;
  p.Name = c.Name;
  p.Kind = c.Kind;
  p.Profile = c.Profile;
  p.CreatedAt = c.CreatedAt;
  p.UpdatedAt = c.UpdatedAt;
  p.SessionContextID = c.SessionContextID;
  p.AccountID = c.AccountID;
  p.PermissionSetID = c.PermissionSetID;
  p.DurationSeconds = c.DurationSeconds;
  p.Realm = c.Realm;
  p.AccessKeyID = c.AccessKeyID;
  p.Expiration = c.Expiration;
  p.SubjectTokenFile = c.SubjectTokenFile;
  p.Audience = c.Audience;
  p.NoConsoleAccess = c.NoConsoleAccess;
  p.HasBearerToken = !c.BearerToken.empty();
  p.HasSecret = !c.SecretAccessKey.empty();
  p.HasSessionToken = !c.SessionToken.empty();
  p.SessionExpiry = sessionExpiryLabel(c);
  return p;
}

bj::value toJSON(const Credential& c) {
  bj::object o;
  o.reserve(19);
  o.emplace("name", c.Name);
  o.emplace("kind", c.Kind);
  o.emplace("profile", c.Profile);
  putInstant(o, "created_at", c.CreatedAt);
  putInstant(o, "updated_at", c.UpdatedAt);
  putText(o, "bearer_token", c.BearerToken);
  putText(o, "session_context_id", c.SessionContextID);
  putText(o, "account_id", c.AccountID);
  putText(o, "permission_set_id", c.PermissionSetID);
  putDuration(o, "duration_seconds", c.DurationSeconds);
  putText(o, "realm", c.Realm);
  putText(o, "issuer", c.Issuer);
  putText(o, "access_key_id", c.AccessKeyID);
  putText(o, "secret_access_key", c.SecretAccessKey);
  putText(o, "session_token", c.SessionToken);
  putInstant(o, "expiration", c.Expiration);
  putText(o, "subject_token_file", c.SubjectTokenFile);
  putText(o, "audience", c.Audience);
  putFlag(o, "no_console_access", c.NoConsoleAccess);
  return o;
}

bj::value toJSON(const PublicCredential& c) {
  bj::object o;
  o.reserve(19);
  o.emplace("name", c.Name);
  o.emplace("kind", c.Kind);
  o.emplace("profile", c.Profile);
  putInstant(o, "created_at", c.CreatedAt);
  putInstant(o, "updated_at", c.UpdatedAt);
  putText(o, "session_context_id", c.SessionContextID);
  putText(o, "account_id", c.AccountID);
  putText(o, "permission_set_id", c.PermissionSetID);
  putDuration(o, "duration_seconds", c.DurationSeconds);
  putText(o, "realm", c.Realm);
  putText(o, "access_key_id", c.AccessKeyID);
  putInstant(o, "expiration", c.Expiration);
  putText(o, "subject_token_file", c.SubjectTokenFile);
  putText(o, "audience", c.Audience);
  putFlag(o, "no_console_access", c.NoConsoleAccess);
  putFlag(o, "has_bearer_token", c.HasBearerToken);
  putFlag(o, "has_secret", c.HasSecret);
  putFlag(o, "has_session_token", c.HasSessionToken);
  putText(o, "session_expiry", c.SessionExpiry);
  return o;
}

Result<Credential> credentialFromJSON(const bj::value& v) {
  if (!v.is_object()) return Error("a credential must be a JSON object");
  const bj::object& o = v.as_object();
  Credential c;
  for (Status s : {
           readText(o, "name", c.Name),
           readText(o, "kind", c.Kind),
           readText(o, "profile", c.Profile),
           readInstant(o, "created_at", c.CreatedAt),
           readInstant(o, "updated_at", c.UpdatedAt),
           readText(o, "bearer_token", c.BearerToken),
           readText(o, "session_context_id", c.SessionContextID),
           readText(o, "account_id", c.AccountID),
           readText(o, "permission_set_id", c.PermissionSetID),
           readInt64(o, "duration_seconds", c.DurationSeconds),
           readText(o, "realm", c.Realm),
           readText(o, "issuer", c.Issuer),
           readText(o, "access_key_id", c.AccessKeyID),
           readText(o, "secret_access_key", c.SecretAccessKey),
           readText(o, "session_token", c.SessionToken),
           readInstant(o, "expiration", c.Expiration),
           readText(o, "subject_token_file", c.SubjectTokenFile),
           readText(o, "audience", c.Audience),
           readBool(o, "no_console_access", c.NoConsoleAccess),
       }) {
    if (!s.ok()) return s.error();
  }
  return c;
}

}  // namespace vorn::auth

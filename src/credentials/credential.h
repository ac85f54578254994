// The stored credential record, its validation rules and its secret-free view.
#pragma once

#include <cstdint>
#include <string>

#include <boost/json/value.hpp>

#include "text/instant.h"
#include "util/result.h"

namespace vorn::auth {

struct Credential {
  std::string Name;
  std::string Kind;  // "service-user" or "workforce-sts"
  std::string Profile;
  text::Instant CreatedAt;
  text::Instant UpdatedAt;
  std::string BearerToken;
  std::string SessionContextID;
  std::string AccountID;
  std::string PermissionSetID;
  int64_t DurationSeconds = 0;
  std::string Realm;
  std::string Issuer;
  std::string AccessKeyID;
  std::string SecretAccessKey;
  std::string SessionToken;
  text::Instant Expiration;  // zero: none recorded
  std::string SubjectTokenFile;
  std::string Audience;
  bool NoConsoleAccess = false;
};

// The secret-free view of a record: its fields with the bearer token, secret
// access key, session token and issuer left empty, plus whether each secret
// is present. Only Public() fills it from a record.
struct PublicCredential : Credential {
  bool HasBearerToken = false;
  bool HasSecret = false;
  bool HasSessionToken = false;
  std::string SessionExpiry;
};

Status validateCredential(const Credential& c);
PublicCredential Public(const Credential& c);
std::string sessionExpiryLabel(const Credential& c);

boost::json::value toJSON(const Credential& c);
boost::json::value toJSON(const PublicCredential& c);
// Reads the JSON form; unknown keys are ignored, missing keys leave fields empty.
Result<Credential> credentialFromJSON(const boost::json::value& v);

}  // namespace vorn::auth

// The stored credential record, its validation rules and its secret-free view.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "text/instant.h"
#include "util/result.h"

namespace vorn::credentials {

// The credential a command uses, and the commands that save or sign out
// name, when none is given.
inline constexpr std::string_view kDefaultCredentialName = "default";

// The kind of a credential record, read from its text where the record is
// read. The text itself is kept: a record of a kind this program does not
// know is listed and written back exactly as it was.
class CredentialKind {
 public:
  enum Value : uint8_t {
    None,              // empty text
    ServiceUser,       // "service-user"
    WorkforceSTS,      // "workforce-sts"
    HumanInteractive,  // "human-interactive": never stored
    WorkloadIdentity,  // "workload-identity": never stored
    Other,             // any other text, compared exactly
  };

  CredentialKind() = default;
  CredentialKind(Value v);                // NOLINT(google-explicit-constructor)
  CredentialKind(std::string text);       // NOLINT(google-explicit-constructor)
  CredentialKind(const char* text) : CredentialKind(std::string(text)) {}  // NOLINT

  Value value() const { return value_; }
  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }
  bool operator==(Value v) const { return value_ == v; }
  bool operator==(std::string_view text) const { return text_ == text; }

 private:
  Value value_ = None;
  std::string text_;
};

struct Credential {
  std::string Name;
  CredentialKind Kind;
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
// is present. Only publicCredential() fills it from a record.
struct PublicCredential : Credential {
  bool HasBearerToken = false;
  bool HasSecret = false;
  bool HasSessionToken = false;
  std::string SessionExpiry;
};

util::Status validateCredential(const Credential& c);
PublicCredential publicCredential(const Credential& c);
std::string sessionExpiryLabel(const Credential& c);

boost::json::value toJSON(const Credential& c);
boost::json::value toJSON(const PublicCredential& c);
// Reads the JSON form; unknown keys are ignored, missing keys leave fields empty.
util::Result<Credential> credentialFromJSON(const boost::json::value& v);

}  // namespace vorn::credentials

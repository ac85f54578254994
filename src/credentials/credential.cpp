/*
 * Checks credential records, converts them to and from JSON and makes the copy that is shown
 * without secrets. The table kFields ties each JSON key to a member of Credential and drives the
 * reading, the writing, the text checks and the clearing of hidden text, so all four agree on the
 * keys. Parsing and validation are separate steps: credentialFromJSON checks JSON types only, and
 * the rules of a kind apply when validateCredential is called. No state is kept between calls.
 */
#include "credentials/credential.h"

#include <iterator>
#include <limits>
#include <variant>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>

#include "signing/signer.h"
#include "text/text.h"

namespace vorn::credentials {
namespace bj = boost::json;

namespace {

// The kinds under their stored text.
constexpr std::pair<CredentialKind::Value, std::string_view> kKindTexts[] = {
    {CredentialKind::ServiceUser, "service-user"},
    {CredentialKind::WorkforceSTS, "workforce-sts"},
    {CredentialKind::HumanInteractive, "human-interactive"},
    {CredentialKind::WorkloadIdentity, "workload-identity"},
};

bool hasASIAPrefix(const Credential& c) {
  return signing::isTemporaryKeyID(c.AccessKeyID, signing::KeyIDReading::TrimmedIgnoreCase);
}

// A session token and an ASIA key id must come together. With neither, the record is a static key
// and may have no expiration. With both, the expiration stays optional, and sessionExpiryLabel
// calls a missing one "unknown".
util::Status validateServiceUser(const Credential& c) {
  bool session = !text::isBlank(c.SessionToken);
  if (text::isBlank(c.AccountID))
    return util::Error("account id is required for service-user credentials");
  if (text::isBlank(c.AccessKeyID) || text::isBlank(c.SecretAccessKey))
    return util::Error(
        "access key id and secret access key are required for service-user credentials");
  if (hasASIAPrefix(c) && !session)
    return util::Error("session token is required for a temporary ASIA credential");
  if (session && !hasASIAPrefix(c))
    return util::Error("session token requires an ASIA temporary access key id");
  if (!c.Expiration.isZero() && !session)
    return util::Error(
        "expiration requires a session token; a static AKIA service-user credential does not "
        "expire");
  // Tests for empty rather than blank, so a token of spaces alone is refused too.
  if (!c.BearerToken.empty())
    return util::Error("service-user credentials cannot persist a bearer token");
  if (!c.NoConsoleAccess)
    return util::Error("service-user credentials must preserve no-console-access");
  return {};
}

// The realm an issuer URL names: the text after its last "/realms/".
std::string issuerRealm(std::string_view issuer) {
  // Slashes at the end go first, so ".../realms/acme/" gives "acme". An issuer that ends in
  // "/realms/" loses the slash the search needs and gives no realm.
  std::string s(text::trimTrailingSlashes(text::trimSpace(issuer)));
  auto at = s.rfind("/realms/");
  if (at == std::string::npos) return "";
  return s.substr(at + std::string_view("/realms/").size());
}

util::Status validateWorkforceSTS(const Credential& c) {
  if (text::isBlank(c.AccountID))
    return util::Error("account id is required for workforce STS credentials");
  if (text::isBlank(c.PermissionSetID))
    return util::Error("permission set id is required for workforce STS credentials");
  std::string_view realm = text::trimSpace(c.Realm);
  // issuerRealm returns an empty text when the issuer names no realm. The empty test comes first,
  // so that an empty realm cannot pass by matching it. The comparison is exact, letter case
  // included.
  if (realm.empty() || realm != issuerRealm(c.Issuer))
    return util::Error("the workforce credential's realm must be the realm its issuer names");
  if (!hasASIAPrefix(c))
    return util::Error("temporary STS credentials require an ASIA access key id");
  if (text::isBlank(c.SecretAccessKey) || text::isBlank(c.SessionToken))
    return util::Error(
        "secret access key and session token are required for workforce STS credentials");
  if (c.Expiration.isZero())
    return util::Error("expiration is required for workforce STS credentials");
  // Both ends are accepted, and 43200 seconds is 12 hours. Zero, the value of a field that was
  // never set, is refused here, so a missing duration needs no test of its own.
  if (c.DurationSeconds < 1 || c.DurationSeconds > 43200)
    return util::Error(
        "duration seconds must be between 1 and 43200 for workforce STS credentials");
  if (!c.BearerToken.empty())
    return util::Error("workforce STS credentials cannot persist a human bearer token");
  if (!c.NoConsoleAccess)
    return util::Error("workforce STS credentials must preserve no-console-access");
  return {};
}

// "\"key\"<what>", built by appending (g++ 12 warns falsely on prepending).
util::Error keyError(std::string_view key, std::string_view what) {
  std::string m = "\"";
  m += key;
  m += '"';
  m += what;
  return util::Error(std::move(m));
}

using TextField = std::string Credential::*;
using KindField = CredentialKind Credential::*;
using InstantField = text::Instant Credential::*;
using IntField = int64_t Credential::*;
using BoolField = bool Credential::*;

// One field of the record under its JSON key. The stored form writes the
// fields in this order; an empty text (except the three that are always
// written), a zero duration and a false flag are left out, instants are
// always written. Fields not `Shown` stay out of the public view. Text that
// is an identifier (or the session token) is sent as a header value or names
// the record, and may hold no control character.
struct Field {
  std::string_view Key;
  std::variant<TextField, KindField, InstantField, IntField, BoolField> Member;
  bool Shown = true;
  bool AlwaysWritten = false;
  bool Identifier = false;
};

constexpr bool kHidden = false;
constexpr bool kShown = true;
constexpr bool kIdentifier = true;

// A member of Credential without a row here would be neither stored nor read back, nor checked by
// checkText. A new secret needs kHidden in its row, because Shown is true by default.
constexpr Field kFields[] = {
    {"name", &Credential::Name, kShown, true, kIdentifier},
    {"kind", &Credential::Kind, true, true},
    {"profile", &Credential::Profile, true, true},
    {"created_at", &Credential::CreatedAt},
    {"updated_at", &Credential::UpdatedAt},
    {"bearer_token", &Credential::BearerToken, kHidden},
    {"session_context_id", &Credential::SessionContextID, kShown, false, kIdentifier},
    {"account_id", &Credential::AccountID, kShown, false, kIdentifier},
    {"permission_set_id", &Credential::PermissionSetID, kShown, false, kIdentifier},
    {"duration_seconds", &Credential::DurationSeconds},
    {"realm", &Credential::Realm},
    {"issuer", &Credential::Issuer, kHidden},
    {"access_key_id", &Credential::AccessKeyID, kShown, false, kIdentifier},
    {"secret_access_key", &Credential::SecretAccessKey, kHidden},
    {"session_token", &Credential::SessionToken, kHidden, false, kIdentifier},
    {"expiration", &Credential::Expiration},
    {"subject_token_file", &Credential::SubjectTokenFile},
    {"audience", &Credential::Audience},
    {"no_console_access", &Credential::NoConsoleAccess},
};

// Joins several lambdas into one callable, from which std::visit picks by the type of member
// pointer a row holds. A type added to the variant in Field does not compile until both visits
// handle it.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduces the lambda types from the braces, since a lambda's type has no name to write out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

void writeFields(bj::object& o, const Credential& c, bool publicView) {
  for (const Field& f : kFields) {
    if (publicView && !f.Shown) continue;
    // Only the text branch looks at AlwaysWritten. The kind and the instants are written whatever
    // their value, so the flag on the "kind" row changes nothing here.
    std::visit(Overloaded{
                   [&](TextField m) {
                     if (f.AlwaysWritten || !(c.*m).empty()) o.emplace(f.Key, c.*m);
                   },
                   [&](KindField m) { o.emplace(f.Key, (c.*m).text()); },
                   [&](InstantField m) { o.emplace(f.Key, text::formatRFC3339(c.*m)); },
                   [&](IntField m) {
                     if (c.*m != 0) o.emplace(f.Key, c.*m);
                   },
                   [&](BoolField m) {
                     if (c.*m) o.emplace(f.Key, true);
                   },
               },
               f.Member);
  }
}

// The text fields under their JSON keys. The file holds JSON text, which
// cannot carry invalid UTF-8: the writer would replace it, and the record
// stored would differ from the one saved (a secret that no longer signs, a
// name that no longer finds its record). An identifier with a control
// character would be refused by every request it is sent with.
util::Status checkText(const Credential& c) {
  for (const Field& f : kFields) {
    // m points at the member pointer held in the table, so *m is that pointer and c.**m is the
    // record's text. Rows of other types give null and are skipped.
    auto* m = std::get_if<TextField>(&f.Member);
    if (!m) continue;
    if (!text::isValidUTF8(c.**m)) return keyError(f.Key, " is not valid UTF-8");
    if (f.Identifier && text::hasControl(c.**m))
      return keyError(f.Key, " contains a control character");
  }
  return {};
}

// Reads one member of the JSON form. A missing or null member leaves the
// field empty; a member of another type is a shape error naming the key
// (never its value, which may be a secret).
util::Status readField(const bj::object& o, const Field& f, Credential& c) {
  auto it = o.find(f.Key);
  // The field keeps the value it has in c, which is the default one when credentialFromJSON calls
  // with a new record.
  if (it == o.end() || it->value().is_null()) return {};
  const bj::value& v = it->value();
  return std::visit(
      Overloaded{
          [&](TextField m) -> util::Status {
            if (!v.is_string()) return keyError(f.Key, " must be a string");
            c.*m = std::string(v.get_string());
            return {};
          },
          [&](KindField m) -> util::Status {
            if (!v.is_string()) return keyError(f.Key, " must be a string");
            // No text is refused here: an unknown kind becomes Other and keeps its text, so the
            // record can still be listed and written back.
            c.*m = CredentialKind(std::string(v.get_string()));
            return {};
          },
          [&](InstantField m) -> util::Status {
            if (!v.is_string()) return keyError(f.Key, " must be an RFC 3339 time string");
            auto t = text::parseRFC3339(std::string_view(v.get_string()));
            if (!t.ok()) return keyError(f.Key, ": " + t.error().Message);
            c.*m = *t;
            return {};
          },
          [&](IntField m) -> util::Status {
            if (v.is_int64()) {
              c.*m = v.get_int64();
              return {};
            }
            // A number can be held as unsigned although it fits the field. Up to
            // 9223372036854775807 it is converted; one more is refused, because int64_t cannot
            // hold it. A number written as 3600.0 is held as a double and is refused as well.
            if (v.is_uint64() &&
                v.get_uint64() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
              c.*m = static_cast<int64_t>(v.get_uint64());
              return {};
            }
            return keyError(f.Key, " must be a 64-bit integer");
          },
          [&](BoolField m) -> util::Status {
            if (!v.is_bool()) return keyError(f.Key, " must be a boolean");
            c.*m = v.get_bool();
            return {};
          },
      },
      f.Member);
}

// Returns an error for whatever kind it is given, so it is called only once the two storable kinds
// are ruled out. An empty kind ends in the last message, like an unknown one.
util::Status refuseKind(const CredentialKind& kind) {
  if (kind == CredentialKind::HumanInteractive)
    return util::Error(
        "human bearer credentials are not supported by the CLI; use an AWS-shaped access key, "
        "static AKIA or temporary ASIA with a session token");
  if (kind == CredentialKind::WorkloadIdentity)
    return util::Error(
        "workload-identity bearer credentials are not supported by the CLI; `vorn sts "
        "exchange-token` mints a workload token for the runtime's own HTTP calls, it is not a "
        "stored vorn profile. Use an AWS-shaped access key, static AKIA or temporary ASIA with a "
        "session token");
  return util::Error("unknown credential kind " + text::quote(kind.text()));
}

}  // namespace

// None and Other have no row in the table, so their text stays empty.
CredentialKind::CredentialKind(Value v) : value_(v) {
  for (const auto& [value, text] : kKindTexts) {
    if (value == v) text_ = std::string(text);
  }
}

// value_ is declared before text_ in the class and so is set first, while text still holds its
// content; with the members swapped, the emptiness test would read a text already moved from. A
// match in the table then replaces Other. The match is exact: "Service-User" stays Other.
CredentialKind::CredentialKind(std::string text) : value_(text.empty() ? None : Other), text_(std::move(text)) {
  for (const auto& [value, known] : kKindTexts) {
    if (text_ == known) value_ = value;
  }
}

// The first broken rule is the one reported: name, profile, the rules of the kind, then the text
// check. A record that lacks a field and also holds bad UTF-8 is therefore reported for the
// missing field.
util::Status validateCredential(const Credential& c) {
  if (text::isBlank(c.Name)) return util::Error("credential name is required");
  if (text::isBlank(c.Profile)) return util::Error("profile is required");
  util::Status kindRules;
  if (c.Kind == CredentialKind::ServiceUser) {
    kindRules = validateServiceUser(c);
  } else if (c.Kind == CredentialKind::WorkforceSTS) {
    kindRules = validateWorkforceSTS(c);
  } else {
    return refuseKind(c.Kind);
  }
  if (!kindRules.ok()) return kindRules;
  return checkText(c);
}

// Labels only a session whose end is not recorded. For a static key, or when an expiration is
// present, the text is empty and toJSON leaves "session_expiry" out.
std::string sessionExpiryLabel(const Credential& c) {
  if (!text::isBlank(c.SessionToken) && c.Expiration.isZero()) return "unknown";
  return "";
}

PublicCredential publicCredential(const Credential& c) {
  PublicCredential p;
  // Copies the whole record, secrets included, into the base part; the loop below then clears the
  // hidden fields. It clears text fields only: a hidden field of another type would be left out of
  // the JSON but keep its value in p.
  static_cast<Credential&>(p) = c;
  for (const Field& f : kFields) {
    if (auto* m = std::get_if<TextField>(&f.Member); m && !f.Shown) (p.**m).clear();
  }
  // The flags are read from c, because the same fields in p are empty by now.
  p.HasBearerToken = !c.BearerToken.empty();
  p.HasSecret = !c.SecretAccessKey.empty();
  p.HasSessionToken = !c.SessionToken.empty();
  p.SessionExpiry = sessionExpiryLabel(c);
  return p;
}

bj::value toJSON(const Credential& c) {
  bj::object o;
  o.reserve(std::size(kFields));
  writeFields(o, c, false);
  return o;
}

bj::value toJSON(const PublicCredential& c) {
  bj::object o;
  // The table has 19 rows. Four are hidden and at most four keys are added below, so this is room
  // enough for the public view too.
  o.reserve(std::size(kFields));
  // The hidden rows are skipped by their flag, not by being empty, so a secret put into c after
  // publicCredential made it is still not written.
  writeFields(o, c, true);
  if (c.HasBearerToken) o.emplace("has_bearer_token", true);
  if (c.HasSecret) o.emplace("has_secret", true);
  if (c.HasSessionToken) o.emplace("has_session_token", true);
  if (!c.SessionExpiry.empty()) o.emplace("session_expiry", c.SessionExpiry);
  return o;
}

// Stops at the first field of a wrong type, in table order, and returns no partial record. An
// empty object gives a default record without an error, as required fields are the concern of
// validateCredential.
util::Result<Credential> credentialFromJSON(const bj::value& v) {
  if (!v.is_object()) return util::Error("a credential must be a JSON object");
  Credential c;
  for (const Field& f : kFields) {
    if (util::Status s = readField(v.as_object(), f, c); !s.ok()) return s.error();
  }
  return c;
}

}  // namespace vorn::credentials

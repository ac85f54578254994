// The credential record: validation order and messages, the public view and
// the JSON forms.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "credentials/credential.h"
#include "json/json.h"

namespace vorn::credentials {
namespace {

// Dereferences the parse result unchecked, so it is meant for literals known to be valid RFC 3339.
text::Instant at(const char* rfc3339) {
  return *text::parseRFC3339(rfc3339);
}

// Smallest valid service-user record: a static key with no session token and no expiration. Rows
// that switch to an ASIA key must add a token themselves.
Credential staticKey() {
  Credential c;
  c.Name = "default";
  c.Kind = "service-user";
  c.Profile = "prod";
  c.AccountID = "acct-1";
  c.AccessKeyID = "AKIAEXAMPLE";
  c.SecretAccessKey = "sk-static";
  c.NoConsoleAccess = true;
  return c;
}

// Valid temporary record. Its realm matches the end of the issuer path and its key id starts with
// ASIA, so changing one of these fields alone breaks a rule that ties them to others.
Credential workforce() {
  Credential c;
  c.Name = "wf";
  c.Kind = "workforce-sts";
  c.Profile = "prod";
  c.AccountID = "acct-1";
  c.PermissionSetID = "ps-1";
  c.DurationSeconds = 3600;
  c.Realm = "acme";
  c.Issuer = "https://signin.example/realms/acme";
  c.AccessKeyID = "ASIAEXAMPLE";
  c.SecretAccessKey = "sk-temp";
  c.SessionToken = "st-temp";
  c.Expiration = at("2026-08-19T12:00:00Z");
  c.NoConsoleAccess = true;
  return c;
}

// One row builds a fresh record, damages it and names the expected message. Plain function
// pointers are enough because the lambdas capture nothing.
struct ValidationCase {
  const char* what;
  Credential (*base)();
  void (*change)(Credential&);
  const char* want;  // empty: valid
};

// Kept apart from the table only for its length; the comparison is still for the exact text.
const char* const kWorkloadRefusal =
    "workload-identity bearer credentials are not supported by the CLI; `vorn sts "
    "exchange-token` mints a workload token for the runtime's own HTTP calls, it is not a stored "
    "vorn profile. Use an AWS-shaped access key, static AKIA or temporary ASIA with a session "
    "token";

// Where a row breaks two rules at once, the expected message fixes which is checked first.
// Changing the order of checks in validateCredential therefore fails here even if every rule is
// still present.
const ValidationCase kValidation[] = {
    {"static key", staticKey, [](Credential&) {}, ""},
    {"blank name", staticKey, [](Credential& c) { c.Name = "   "; }, "credential name is required"},
    {"padded name", staticKey, [](Credential& c) { c.Name = "  a  "; }, ""},
    {"blank profile", staticKey, [](Credential& c) { c.Profile = std::string("\t"); },
     "profile is required"},
    {"name before profile", staticKey,
     [](Credential& c) {
       // Both fields are empty, and the name must be the one reported.
       c.Name.clear();
       c.Profile.clear();
     },
     "credential name is required"},
    {"capitalised kind", staticKey, [](Credential& c) { c.Kind = "Service-User"; },
     "unknown credential kind \"Service-User\""},
    {"empty kind", staticKey, [](Credential& c) { c.Kind = ""; },
     "unknown credential kind \"\""},
    {"kind not trimmed", staticKey, [](Credential& c) { c.Kind = " service-user"; },
     "unknown credential kind \" service-user\""},
    {"human", staticKey, [](Credential& c) { c.Kind = "human-interactive"; },
     "human bearer credentials are not supported by the CLI; use an AWS-shaped access key, static "
     "AKIA or temporary ASIA with a session token"},
    {"workload", staticKey, [](Credential& c) { c.Kind = "workload-identity"; }, kWorkloadRefusal},
    // service-user rules
    {"su: account", staticKey, [](Credential& c) { c.AccountID = std::string(" "); },
     "account id is required for service-user credentials"},
    {"su: key id", staticKey, [](Credential& c) { c.AccessKeyID.clear(); },
     "access key id and secret access key are required for service-user credentials"},
    {"su: secret", staticKey, [](Credential& c) { c.SecretAccessKey = " \n"; },
     "access key id and secret access key are required for service-user credentials"},
    {"su: lower-case asia without token", staticKey,
     [](Credential& c) { c.AccessKeyID = " asiax"; },
     "session token is required for a temporary ASIA credential"},
    {"su: blank token counts as none", staticKey,
     [](Credential& c) {
       // A token of white space is treated as missing, so the complaint is about the absent token
       // and not about the key id.
       c.AccessKeyID = "ASIAX";
       c.SessionToken = "  ";
     },
     "session token is required for a temporary ASIA credential"},
    {"su: token with AKIA", staticKey, [](Credential& c) { c.SessionToken = "st"; },
     "session token requires an ASIA temporary access key id"},
    {"su: token with short key", staticKey,
     [](Credential& c) {
       // Three characters, shorter than the ASIA prefix: the prefix test must cope with that
       // length and answer no.
       c.AccessKeyID = "ASI";
       c.SessionToken = "st";
     },
     "session token requires an ASIA temporary access key id"},
    {"su: static key with expiration", staticKey,
     [](Credential& c) { c.Expiration = at("2026-08-19T12:00:00Z"); },
     "expiration requires a session token; a static AKIA service-user credential does not expire"},
    {"su: pasted session without expiry", staticKey,
     [](Credential& c) {
       // An unknown expiry is acceptable for a pasted session. The public view labels it "unknown"
       // instead, whereas the workforce kind refuses a missing expiration.
       c.AccessKeyID = "ASIAX";
       c.SessionToken = "st";
     },
     ""},
    {"su: any static key id", staticKey, [](Credential& c) { c.AccessKeyID = "XYZ"; }, ""},
    {"su: bearer of one space", staticKey, [](Credential& c) { c.BearerToken = std::string(" "); },
     "service-user credentials cannot persist a bearer token"},
    {"su: console access", staticKey, [](Credential& c) { c.NoConsoleAccess = false; },
     "service-user credentials must preserve no-console-access"},
    // workforce-sts rules
    {"wf: valid", workforce, [](Credential&) {}, ""},
    {"wf: account", workforce, [](Credential& c) { c.AccountID.clear(); },
     "account id is required for workforce STS credentials"},
    {"wf: permission set before session token", workforce,
     [](Credential& c) {
       // The token is removed as well, to show that the permission set is checked before the
       // secret and token pair.
       c.PermissionSetID = std::string(" ");
       c.SessionToken.clear();
     },
     "permission set id is required for workforce STS credentials"},
    {"wf: issuer with trailing slashes", workforce,
     [](Credential& c) { c.Issuer = " https://signin.example/realms/acme/// "; }, ""},
    {"wf: nested realm", workforce,
     [](Credential& c) {
       // The issuer holds "/realms/" twice and the realm itself contains a slash. Taking the text
       // after the first marker would give "other/realms/acme/x" and refuse the record; the last
       // marker gives "acme/x" once the trailing slash is gone.
       c.Realm = "acme/x";
       c.Issuer = "https://signin.example/realms/other/realms/acme/x/";
     },
     ""},
    {"wf: issuer without realms", workforce,
     [](Credential& c) { c.Issuer = "https://signin.example/acme"; },
     "the workforce credential's realm must be the realm its issuer names"},
    {"wf: empty realm", workforce,
     [](Credential& c) {
       // After trimming, both sides name an empty realm. They would compare equal, so emptiness
       // has to be refused separately.
       c.Realm = std::string(" ");
       c.Issuer = "https://signin.example/realms/";
     },
     "the workforce credential's realm must be the realm its issuer names"},
    {"wf: realm case", workforce, [](Credential& c) { c.Realm = "ACME"; },
     "the workforce credential's realm must be the realm its issuer names"},
    {"wf: AKIA key", workforce, [](Credential& c) { c.AccessKeyID = "AKIAX"; },
     "temporary STS credentials require an ASIA access key id"},
    {"wf: secret", workforce, [](Credential& c) { c.SecretAccessKey.clear(); },
     "secret access key and session token are required for workforce STS credentials"},
    {"wf: token", workforce, [](Credential& c) { c.SessionToken = std::string(" "); },
     "secret access key and session token are required for workforce STS credentials"},
    {"wf: expiration", workforce, [](Credential& c) { c.Expiration = {}; },
     "expiration is required for workforce STS credentials"},
    {"wf: duration 0", workforce, [](Credential& c) { c.DurationSeconds = 0; },
     "duration seconds must be between 1 and 43200 for workforce STS credentials"},
    {"wf: duration 43201", workforce, [](Credential& c) { c.DurationSeconds = 43201; },
     "duration seconds must be between 1 and 43200 for workforce STS credentials"},
    {"wf: duration 1", workforce, [](Credential& c) { c.DurationSeconds = 1; }, ""},
    {"wf: duration 43200", workforce, [](Credential& c) { c.DurationSeconds = 43200; }, ""},
    {"wf: bearer", workforce, [](Credential& c) { c.BearerToken = std::string("b"); },
     "workforce STS credentials cannot persist a human bearer token"},
    {"wf: console access", workforce, [](Credential& c) { c.NoConsoleAccess = false; },
     "workforce STS credentials must preserve no-console-access"},
    {"wf: past expiry is not checked", workforce,
     [](Credential& c) { c.Expiration = at("2001-01-01T00:00:00Z"); }, ""},
    // Text the file's JSON could not keep unaltered; checked after every rule
    // above, and never quoted (it may be a secret).
    {"su: invalid UTF-8 name", staticKey, [](Credential& c) { c.Name = "ops\xff"; },
     "\"name\" is not valid UTF-8"},
    {"su: invalid UTF-8 secret", staticKey, [](Credential& c) { c.SecretAccessKey = "sk\xc3("; },
     "\"secret_access_key\" is not valid UTF-8"},
    {"su: invalid UTF-8 token", staticKey,
     [](Credential& c) {
       // These three bytes follow the UTF-8 bit pattern but encode a surrogate, U+D800, which
       // UTF-8 forbids. A check that only looked at lead and continuation bytes would let them
       // through.
       c.AccessKeyID = "ASIAX";
       c.SessionToken = "st\xed\xa0\x80";
     },
     "\"session_token\" is not valid UTF-8"},
    {"su: rules before UTF-8", staticKey,
     [](Credential& c) {
       // Two faults again: the console rule belongs to the kind's rules, so it is reported ahead
       // of the encoding of the secret.
       c.SecretAccessKey = "sk\xff";
       c.NoConsoleAccess = false;
     },
     "service-user credentials must preserve no-console-access"},
    {"su: valid UTF-8 kept", staticKey,
     [](Credential& c) { c.SecretAccessKey = "sk-\xc3\xa9\xf0\x9f\x98\x80"; }, ""},
    {"wf: invalid UTF-8 issuer", workforce,
     [](Credential& c) { c.Issuer = "https://signin.example/\x80/realms/acme"; },
     "\"issuer\" is not valid UTF-8"},
    {"wf: invalid UTF-8 account", workforce, [](Credential& c) { c.AccountID = "\xc0\xaf"; },
     "\"account_id\" is not valid UTF-8"},
    // Identifiers and the session token go into headers or name the record:
    // no control character. The secret is only an HMAC key.
    {"su: control in name", staticKey, [](Credential& c) { c.Name = "ops\n"; },
     "\"name\" contains a control character"},
    {"su: control in account", staticKey, [](Credential& c) { c.AccountID = "a\rb"; },
     "\"account_id\" contains a control character"},
    {"su: control in key id", staticKey, [](Credential& c) { c.AccessKeyID = "AKIA\x1b"; },
     "\"access_key_id\" contains a control character"},
    {"su: C1 in session context", staticKey,
     [](Credential& c) { c.SessionContextID = "ctx\xc2\x9b"; },
     "\"session_context_id\" contains a control character"},
    {"su: control in token", staticKey,
     [](Credential& c) {
       // The tab stands at the end, where trimming would hide it. The check has to look at the
       // text as stored.
       c.AccessKeyID = "ASIAX";
       c.SessionToken = "st\t";
     },
     "\"session_token\" contains a control character"},
    {"wf: control in permission set", workforce,
     [](Credential& c) { c.PermissionSetID = "ps\x7f"; },
     "\"permission_set_id\" contains a control character"},
    {"su: control in secret", staticKey, [](Credential& c) { c.SecretAccessKey = "sk\t\x01\n"; },
     ""},
};

TEST(ValidateCredential, EveryRuleInOrder) {
  // Each row starts from a newly built record, so no change leaks into the next row.
  for (const auto& tc : kValidation) {
    Credential c = tc.base();
    tc.change(c);
    // Copied after the change, because the row itself may have altered the name.
    Credential before = c;
    util::Status s = validateCredential(c);
    // The expected text is a C string, so emptiness is read from its first character; comparing
    // pointers would not work.
    if (*tc.want == '\0') {
      EXPECT_TRUE(s.ok()) << tc.what << ": " << (s.ok() ? "" : s.error().Message);
    } else {
      // Must be an assertion that leaves the test, since the next line reads an error that exists
      // only on failure. It also ends the table at the first row accepted by mistake.
      ASSERT_FALSE(s.ok()) << tc.what;
      EXPECT_EQ(s.error().Message, tc.want) << tc.what;
    }
    // Matters most for the padded row: "  a  " is accepted, and must still carry its spaces
    // afterwards.
    EXPECT_EQ(c.Name, before.Name) << "validation must not change the record";
  }
}

// Checks the view twice, as a struct and as written JSON, because a secret could leak through
// either the conversion or the serialiser.
TEST(PublicView, CarriesNoSecretsAndFlagsTheirPresence) {
  Credential pasted = staticKey();
  // An ASIA key with a token but no expiration is the one combination here that yields the
  // "unknown" label.
  pasted.AccessKeyID = "ASIAX";
  pasted.SessionToken = "st-secret";
  PublicCredential p = publicCredential(pasted);
  EXPECT_TRUE(p.HasSecret);
  EXPECT_TRUE(p.HasSessionToken);
  EXPECT_FALSE(p.HasBearerToken);
  EXPECT_EQ(p.SessionExpiry, "unknown");
  std::string js = json::write(toJSON(p));
  // Searches for the values themselves, so a secret written under any key would be found.
  EXPECT_EQ(js.find("sk-static"), std::string::npos);
  EXPECT_EQ(js.find("st-secret"), std::string::npos);
  // The pattern includes the space after the colon that the default, indented output writes.
  EXPECT_NE(js.find("\"session_expiry\": \"unknown\""), std::string::npos);

  // With a known expiration the label becomes empty, and the writer then omits the key instead of
  // writing an empty string.
  pasted.Expiration = at("2026-08-19T12:00:00Z");
  EXPECT_EQ(publicCredential(pasted).SessionExpiry, "");
  EXPECT_EQ(json::write(toJSON(publicCredential(pasted))).find("session_expiry"),
            std::string::npos);

  // Absent flags and absent instants are written differently: a false has_session_token is left
  // out, while a zero expiration still appears as year 1.
  std::string staticJSON = json::write(toJSON(publicCredential(staticKey())));
  EXPECT_EQ(staticJSON.find("has_session_token"), std::string::npos);
  EXPECT_NE(staticJSON.find("\"expiration\": \"0001-01-01T00:00:00Z\""), std::string::npos);

  // White space alone counts as present for the flags, not for the label.
  Credential blank = staticKey();
  // Validation would reject this record. The view does not validate, so it must describe such
  // records too.
  blank.SessionToken = "  ";
  blank.BearerToken = " ";
  EXPECT_TRUE(publicCredential(blank).HasSessionToken);
  EXPECT_TRUE(publicCredential(blank).HasBearerToken);
  // The label trims the token first. Two spaces therefore count as no session, although the
  // expiration is unset.
  EXPECT_EQ(sessionExpiryLabel(blank), "");

  Credential wf = workforce();
  std::string wfJSON = json::write(toJSON(publicCredential(wf)));
  // The key names are searched with their quotes. Without them, session_token would also match
  // inside has_session_token, which the view is allowed to contain.
  for (const char* hidden :
       {"\"issuer\"", "sk-temp", "st-temp", "\"secret_access_key\"", "\"session_token\""})
    EXPECT_EQ(wfJSON.find(hidden), std::string::npos) << hidden;
}

// Compares whole documents, so key order, indentation and omitted keys are all fixed. A new field
// in the record needs its place in the expected text here.
TEST(CredentialJSON, DeclaredOrderOmissionsAndInstants) {
  Credential c = workforce();
  // A workforce record may not hold a bearer token; it is set to get the key written, which works
  // because toJSON does not validate.
  c.BearerToken = std::string("b");
  c.SessionContextID = "ctx";
  c.SubjectTokenFile = "/f";
  c.Audience = "aud";
  // The trailing zero of the fraction disappears: .120 is written as .12.
  c.CreatedAt = at("2026-01-02T03:04:05.120Z");
  // The same moment as 12:00Z, written with an offset to show that output keeps the offset and
  // does not convert to UTC.
  c.Expiration = at("2026-08-19T14:00:00+02:00");
  EXPECT_EQ(json::write(toJSON(c)),
            "{\n"
            "  \"name\": \"wf\",\n"
            "  \"kind\": \"workforce-sts\",\n"
            "  \"profile\": \"prod\",\n"
            "  \"created_at\": \"2026-01-02T03:04:05.12Z\",\n"
            "  \"updated_at\": \"0001-01-01T00:00:00Z\",\n"
            "  \"bearer_token\": \"b\",\n"
            "  \"session_context_id\": \"ctx\",\n"
            "  \"account_id\": \"acct-1\",\n"
            "  \"permission_set_id\": \"ps-1\",\n"
            "  \"duration_seconds\": 3600,\n"
            "  \"realm\": \"acme\",\n"
            "  \"issuer\": \"https://signin.example/realms/acme\",\n"
            "  \"access_key_id\": \"ASIAEXAMPLE\",\n"
            "  \"secret_access_key\": \"sk-temp\",\n"
            "  \"session_token\": \"st-temp\",\n"
            "  \"expiration\": \"2026-08-19T14:00:00+02:00\",\n"
            "  \"subject_token_file\": \"/f\",\n"
            "  \"audience\": \"aud\",\n"
            "  \"no_console_access\": true\n"
            "}");
  // Differs from the full form by losing bearer_token, issuer, secret_access_key and session_token
  // and gaining three has_ flags at the end. session_expiry is missing because the expiration is
  // set.
  EXPECT_EQ(json::write(toJSON(publicCredential(c))),
            "{\n"
            "  \"name\": \"wf\",\n"
            "  \"kind\": \"workforce-sts\",\n"
            "  \"profile\": \"prod\",\n"
            "  \"created_at\": \"2026-01-02T03:04:05.12Z\",\n"
            "  \"updated_at\": \"0001-01-01T00:00:00Z\",\n"
            "  \"session_context_id\": \"ctx\",\n"
            "  \"account_id\": \"acct-1\",\n"
            "  \"permission_set_id\": \"ps-1\",\n"
            "  \"duration_seconds\": 3600,\n"
            "  \"realm\": \"acme\",\n"
            "  \"access_key_id\": \"ASIAEXAMPLE\",\n"
            "  \"expiration\": \"2026-08-19T14:00:00+02:00\",\n"
            "  \"subject_token_file\": \"/f\",\n"
            "  \"audience\": \"aud\",\n"
            "  \"no_console_access\": true,\n"
            "  \"has_bearer_token\": true,\n"
            "  \"has_secret\": true,\n"
            "  \"has_session_token\": true\n"
            "}");
  // An empty record still writes its three texts and three instants.
  EXPECT_EQ(json::write(toJSON(Credential{}), {false, false}),
            R"({"name":"","kind":"","profile":"","created_at":"0001-01-01T00:00:00Z",)"
            R"("updated_at":"0001-01-01T00:00:00Z","expiration":"0001-01-01T00:00:00Z"})");
}

TEST(CredentialJSON, ReadingKeepsOffsetsIgnoresUnknownKeysAndRoundTrips) {
  // Combines an unknown nested key, a missing profile, escaped characters and a duration that has
  // no use for this kind. Reading accepts all of it, since validation is a separate step.
  auto c = credentialFromJSON(boost::json::parse(
      R"({"name":"n","kind":"service-user","extra":{"x":[1]},"duration_seconds":7,)"
      R"("expiration":"2026-08-19T14:00:00.5+02:00","created_at":"0001-01-01T00:00:00Z",)"
      R"("no_console_access":true,"access_key_id":"\u0041KIA\u003c"})"));
  ASSERT_TRUE(c.ok()) << c.error().Message;
  EXPECT_EQ(c->Name, "n");
  EXPECT_EQ(c->AccessKeyID, "AKIA<");
  EXPECT_EQ(c->DurationSeconds, 7);
  // An explicit year 1 instant and a missing key both end up as the zero instant.
  EXPECT_TRUE(c->CreatedAt.isZero());
  EXPECT_TRUE(c->UpdatedAt.isZero());
  EXPECT_EQ(c->Profile, "");
  EXPECT_EQ(text::formatRFC3339(c->Expiration), "2026-08-19T14:00:00.5+02:00");
  // Equality compares moments and ignores the offset: 14:00:00.5 at +02:00 equals 12:00:00.5Z. The
  // formatted text checked just before is what shows the offset survived.
  EXPECT_EQ(c->Expiration, at("2026-08-19T12:00:00.5Z"));

  Credential w = workforce();
  // A negative offset with a half hour exercises both the sign and the minutes of the round trip.
  w.CreatedAt = at("2026-01-01T00:00:00-05:30");
  auto back = credentialFromJSON(toJSON(w));
  ASSERT_TRUE(back.ok());
  // Compares the written text rather than the fields, because an offset lost on the way would
  // still compare equal as an instant.
  EXPECT_EQ(json::write(toJSON(*back)), json::write(toJSON(w)));
}

// Messages name the key and the wanted type, nothing more. The row with 12345 stands for a secret
// stored as a number, which must not be echoed.
TEST(CredentialJSON, WrongShapesAreErrorsThatNeverQuoteValues) {
  struct Case {
    const char* doc;
    const char* want;
  } cases[] = {
      {R"("text")", "a credential must be a JSON object"},
      {R"({"secret_access_key":12345})", "\"secret_access_key\" must be a string"},
      {R"({"duration_seconds":"10"})", "\"duration_seconds\" must be a 64-bit integer"},
      {R"({"duration_seconds":1.5})", "\"duration_seconds\" must be a 64-bit integer"},
      {R"({"no_console_access":"yes"})", "\"no_console_access\" must be a boolean"},
      {R"({"expiration":5})", "\"expiration\" must be an RFC 3339 time string"},
  };
  // The table is run through the parser first, so each document is valid JSON and only its shape
  // is wrong.
  for (const auto& tc : cases) {
    auto c = credentialFromJSON(boost::json::parse(tc.doc));
    ASSERT_FALSE(c.ok()) << tc.doc;
    EXPECT_EQ(c.error().Message, tc.want);
  }
  auto badTime = credentialFromJSON(boost::json::parse(R"({"updated_at":"yesterday"})"));
  ASSERT_FALSE(badTime.ok());
  // Only the prefix is fixed, the key in quotes and a colon; the rest comes from the time parser.
  // rfind with position 0 tests for a prefix.
  EXPECT_EQ(badTime.error().Message.rfind("\"updated_at\": ", 0), 0u);
  // null leaves a field empty, as a missing key does.
  auto nulls = credentialFromJSON(boost::json::parse(R"({"name":null,"expiration":null})"));
  ASSERT_TRUE(nulls.ok());
  // The name was null too, and reading still succeeded: required fields are left to validation.
  EXPECT_TRUE(nulls->Expiration.isZero());
}

}  // namespace
}  // namespace vorn::credentials

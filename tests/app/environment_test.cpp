// The VORN_* variables that configure tier calls and supply a credential:
// what each accepts and how a refusal reads.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/environment.h"

namespace vorn::app {
namespace {

using namespace std::chrono_literals;

// The map is moved into the returned function, so a lookup stays usable after the test's temporary
// map is gone. A name that is absent gives an empty string, which means the code under test sees
// an unset variable and one set to nothing as the same thing.
EnvFn envOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) {
    auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

// The first row fixes the defaults that the others lean on: 30 seconds, one attempt, no dry run.
// The remaining rows set one variable, or set all three to empty text, which counts as unset.
// Fractions of a millisecond are cut and not rounded: 1.23456 seconds is 1234.56 ms and gives 1234
// ms, where rounding would give 1235. The upper limit of 86400 seconds is itself accepted.
TEST(CallSettings, AcceptedValues) {
  struct Case {
    std::map<std::string, std::string> env;
    std::chrono::milliseconds timeout;
    int attempts;
    bool dryRun;
  } cases[] = {
      {{}, 30s, 1, false},
      {{{"VORN_TIMEOUT", ""}, {"VORN_MAX_ATTEMPTS", ""}, {"VORN_DRY_RUN", ""}}, 30s, 1, false},
      {{{"VORN_TIMEOUT", "5"}}, 5s, 1, false},
      {{{"VORN_TIMEOUT", "2.5"}}, 2500ms, 1, false},
      {{{"VORN_TIMEOUT", "0.001"}}, 1ms, 1, false},
      {{{"VORN_TIMEOUT", "1.23456"}}, 1234ms, 1, false},
      {{{"VORN_TIMEOUT", "86400"}}, 86400s, 1, false},
      {{{"VORN_MAX_ATTEMPTS", "1"}}, 30s, 1, false},
      {{{"VORN_MAX_ATTEMPTS", "10"}}, 30s, 10, false},
      {{{"VORN_DRY_RUN", "0"}}, 30s, 1, false},
      {{{"VORN_DRY_RUN", "1"}}, 30s, 1, true},
  };
  for (const auto& c : cases) {
    auto s = callSettingsFrom(envOf(c.env));
    // A refused row must stop here, because the lines below read settings that exist only on
    // success.
    ASSERT_TRUE(s.ok()) << s.error().Message;
    EXPECT_EQ(s->Timeout, c.timeout);
    EXPECT_EQ(s->MaxAttempts, c.attempts);
    EXPECT_EQ(s->DryRun, c.dryRun);
  }
}

// The value is quoted back exactly as given. "0.0004" is above zero but comes to 0.4 ms, which is
// cut to 0 and refused, while 0.001 is the smallest step that passes. "86400.001" is one
// millisecond over the limit. The long runs of digits do not fit in 64 bits and must end in the
// same message, not wrap into the allowed range. White space is not trimmed, and a decimal point
// needs a digit on both sides.
TEST(CallSettings, RefusedValuesNameTheVariable) {
  const std::string timeout =
      "VORN_TIMEOUT must be a number of seconds above 0 and at most 86400 (such as 30 or 2.5), "
      "got ";
  const std::string attempts = "VORN_MAX_ATTEMPTS must be a whole number from 1 to 10, got ";
  // The row "01" shows that this switch is compared as text: read as a number it would be 1 and
  // pass.
  const std::string dryRun =
      "VORN_DRY_RUN must be 1 (show requests instead of sending them) or 0, got ";
  struct Case {
    std::string name, value, want;
  } cases[] = {
      {"VORN_TIMEOUT", "0", timeout + "\"0\""},
      {"VORN_TIMEOUT", "0.0004", timeout + "\"0.0004\""},
      {"VORN_TIMEOUT", "-1", timeout + "\"-1\""},
      {"VORN_TIMEOUT", "30s", timeout + "\"30s\""},
      {"VORN_TIMEOUT", " 30", timeout + "\" 30\""},
      {"VORN_TIMEOUT", ".5", timeout + "\".5\""},
      {"VORN_TIMEOUT", "5.", timeout + "\"5.\""},
      {"VORN_TIMEOUT", "86400.001", timeout + "\"86400.001\""},
      {"VORN_TIMEOUT", "99999999999999999999999", timeout + "\"99999999999999999999999\""},
      {"VORN_MAX_ATTEMPTS", "0", attempts + "\"0\""},
      {"VORN_MAX_ATTEMPTS", "11", attempts + "\"11\""},
      {"VORN_MAX_ATTEMPTS", "-3", attempts + "\"-3\""},
      {"VORN_MAX_ATTEMPTS", "three", attempts + "\"three\""},
      {"VORN_MAX_ATTEMPTS", "2 ", attempts + "\"2 \""},
      {"VORN_MAX_ATTEMPTS", "99999999999999999999", attempts + "\"99999999999999999999\""},
      {"VORN_DRY_RUN", "true", dryRun + "\"true\""},
      {"VORN_DRY_RUN", "yes", dryRun + "\"yes\""},
      {"VORN_DRY_RUN", "01", dryRun + "\"01\""},
  };
  for (const auto& c : cases) {
    // One variable is set per row and the others keep their defaults, so the refusal can come from
    // no other value.
    auto s = callSettingsFrom(envOf({{c.name, c.value}}));
    ASSERT_FALSE(s.ok()) << c.name << "=" << c.value;
    EXPECT_EQ(s.error().Message, c.want);
  }
}

// Selecting a stored credential or a profile does not count as supplying one. The result is a
// success holding an empty optional, which keeps "nothing in the environment" apart from a
// refusal.
TEST(EnvironmentCredential, NoneWithoutTheKeys) {
  auto c = credentialFrom(envOf({{"VORN_AUTH", "x"}, {"VORN_PROFILE", "prod"}}));
  ASSERT_TRUE(c.ok());
  EXPECT_FALSE(c->has_value());
}

// The blanks around the secret survive, since trimming them would change the key that signs
// requests. The expiration is converted to UTC: 14:00 at +02:00 becomes 12:00Z.
TEST(EnvironmentCredential, BuildsAServiceUserCredentialVerbatim) {
  auto c = credentialFrom(envOf({{"VORN_ACCESS_KEY_ID", "ASIAENV1"},
                                 {"VORN_SECRET_ACCESS_KEY", " s3cret/+= "},
                                 {"VORN_SESSION_TOKEN", "tok"},
                                 {"VORN_EXPIRATION", "2026-08-19T14:00:00+02:00"},
                                 {"VORN_ACCOUNT_ID", "123456789012"}}));
  ASSERT_TRUE(c.ok()) << c.error().Message;
  ASSERT_TRUE(c->has_value());
  // The first dereference opens the result and the second the optional inside it; both were
  // asserted above.
  const credentials::Credential& v = **c;
  EXPECT_EQ(v.Name, kEnvironmentCredentialName);
  EXPECT_EQ(v.Kind, "service-user");
  EXPECT_EQ(v.AccessKeyID, "ASIAENV1");
  EXPECT_EQ(v.SecretAccessKey, " s3cret/+= ");
  EXPECT_EQ(v.SessionToken, "tok");
  EXPECT_EQ(v.AccountID, "123456789012");
  EXPECT_EQ(text::formatRFC3339(v.Expiration), "2026-08-19T12:00:00Z");
  EXPECT_TRUE(v.NoConsoleAccess);

  // The two key variables are enough for a static AKIA key. An unset account id stays empty and an
  // unset expiration stays the zero time, whereas an account id set to a blank is refused in the
  // next test.
  auto bare =
      credentialFrom(envOf({{"VORN_ACCESS_KEY_ID", "AKIAENV1"}, {"VORN_SECRET_ACCESS_KEY", "s"}}));
  ASSERT_TRUE(bare.ok()) << bare.error().Message;
  EXPECT_EQ((*bare)->AccountID, "");
  EXPECT_TRUE((*bare)->Expiration.isZero());
}

// The opening rows cover variables set without the key pair they belong to; their messages name
// the variable at fault and carry no prefix. Once both keys are set the credential itself is
// judged, and those messages begin with "credential from the environment:". A secret with a
// session token but no access key id is reported as the missing id, so the check of the pair comes
// before that of the token.
TEST(EnvironmentCredential, RefusalsUseTheConfigureRules) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string want;
  } cases[] = {
      {{{"VORN_ACCESS_KEY_ID", "AKIA1"}},
       "VORN_ACCESS_KEY_ID is set, but VORN_SECRET_ACCESS_KEY is not; set both, or neither to use "
       "a stored credential"},
      {{{"VORN_SECRET_ACCESS_KEY", "s"}, {"VORN_SESSION_TOKEN", "t"}},
       "VORN_SECRET_ACCESS_KEY is set, but VORN_ACCESS_KEY_ID is not; set both, or neither to use "
       "a stored credential"},
      {{{"VORN_SESSION_TOKEN", "t"}},
       "VORN_SESSION_TOKEN is set, but VORN_ACCESS_KEY_ID and VORN_SECRET_ACCESS_KEY are not; set "
       "them too, or unset VORN_SESSION_TOKEN to use a stored credential"},
      {{{"VORN_EXPIRATION", "2026-08-19T12:00:00Z"}},
       "VORN_EXPIRATION is set, but VORN_ACCESS_KEY_ID and VORN_SECRET_ACCESS_KEY are not; set "
       "them too, or unset VORN_EXPIRATION to use a stored credential"},
      {{{"VORN_ACCOUNT_ID", "1"}},
       "VORN_ACCOUNT_ID is set, but VORN_ACCESS_KEY_ID and VORN_SECRET_ACCESS_KEY are not; set "
       "them too, or unset VORN_ACCOUNT_ID to use a stored credential"},
      {{{"VORN_ACCESS_KEY_ID", "ASIA1"}, {"VORN_SECRET_ACCESS_KEY", "s"}},
       "credential from the environment: session token is required for a temporary ASIA "
       "credential"},
      {{{"VORN_ACCESS_KEY_ID", "AKIA1"},
        {"VORN_SECRET_ACCESS_KEY", "s"},
        {"VORN_SESSION_TOKEN", "t"}},
       "credential from the environment: session token requires an ASIA temporary access key id"},
      {{{"VORN_ACCESS_KEY_ID", "AKIA1"},
        {"VORN_SECRET_ACCESS_KEY", "s"},
        {"VORN_EXPIRATION", "2026-08-19T12:00:00Z"}},
       "credential from the environment: expiration requires a session token; a static AKIA "
       "service-user credential does not expire"},
      {{{"VORN_ACCESS_KEY_ID", "  "}, {"VORN_SECRET_ACCESS_KEY", "s"}},
       "credential from the environment: access key id and secret access key are required for "
       "service-user credentials"},
      {{{"VORN_ACCESS_KEY_ID", "AKIA1"}, {"VORN_SECRET_ACCESS_KEY", "s"}, {"VORN_ACCOUNT_ID", " "}},
       "credential from the environment: account id is required for service-user credentials"},
      {{{"VORN_ACCESS_KEY_ID", "ASIA1"},
        {"VORN_SECRET_ACCESS_KEY", "s"},
        {"VORN_SESSION_TOKEN", "t"},
        {"VORN_EXPIRATION", "tomorrow"}},
       "credential from the environment: VORN_EXPIRATION must be an RFC 3339 instant such as "
       "2026-08-19T12:00:00Z (got \"tomorrow\")"},
      // Values sent as header values carry no control character.
      {{{"VORN_ACCESS_KEY_ID", "AKIA1\r\nX-Evil: 1"}, {"VORN_SECRET_ACCESS_KEY", "s"}},
       "credential from the environment: the value of VORN_ACCESS_KEY_ID contains a control "
       "character"},
      {{{"VORN_ACCESS_KEY_ID", "ASIA1"},
        {"VORN_SECRET_ACCESS_KEY", "s"},
        {"VORN_SESSION_TOKEN", "t\x1b"}},
       "credential from the environment: the value of VORN_SESSION_TOKEN contains a control "
       "character"},
      {{{"VORN_ACCESS_KEY_ID", "AKIA1"},
        {"VORN_SECRET_ACCESS_KEY", "s"},
        {"VORN_ACCOUNT_ID", "1\n"}},
       "credential from the environment: the value of VORN_ACCOUNT_ID contains a control "
       "character"},
  };
  for (const auto& c : cases) {
    auto got = credentialFrom(envOf(c.env));
    // Rows have no name, so the expected message serves as the label of a row that was wrongly
    // accepted.
    ASSERT_FALSE(got.ok()) << c.want;
    EXPECT_EQ(got.error().Message, c.want);
  }
  // The secret is only an HMAC key: any byte.
  auto secret = credentialFrom(
      envOf({{"VORN_ACCESS_KEY_ID", "AKIA1"}, {"VORN_SECRET_ACCESS_KEY", "s\t\x01"}}));
  // A tab and a 0x01 byte pass here, though the same kind of byte is refused in the access key id,
  // session token and account id.
  EXPECT_TRUE(secret.ok()) << secret.error().Message;
}

}  // namespace
}  // namespace vorn::app

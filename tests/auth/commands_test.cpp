// The shared output routines of the credential commands, with a fixed clock.
#include <gtest/gtest.h>

#include <sstream>

#include "auth/commands.h"
#include "support/run.h"
#include "support/verb.h"

namespace vorn::auth {
namespace {

// Dereferences the parse result without testing it, so s has to be valid RFC 3339 text.
text::Instant at(const char* s) {
  return *text::parseRFC3339(s);
}

// Blank input is not an error: it gives 0001-01-01T00:00:00Z. Other input is trimmed and then
// parsed strictly, so lower-case t and z, missing seconds, a bare date and an offset without a
// colon are refused, and the message quotes the trimmed text. The offset is taken off to reach
// UTC: 14:00:00+02:00 becomes 12:00:00Z.
TEST(ParseCredentialExpiration, AcceptsRFC3339AndConvertsToUTC) {
  struct Case {
    const char* in;
    const char* want;  // formatted result, or the error
  } cases[] = {
      {"", "0001-01-01T00:00:00Z"},
      {" \t ", "0001-01-01T00:00:00Z"},
      {"2026-08-19T14:00:00+02:00", "2026-08-19T12:00:00Z"},
      {" 2026-08-19T12:00:00.250Z ", "2026-08-19T12:00:00.25Z"},
      {"2026-08-19T10:00:00-02:00", "2026-08-19T12:00:00Z"},
      {"tomorrow",
       "--expiration must be an RFC 3339 instant such as 2026-08-19T12:00:00Z (got \"tomorrow\")"},
      {" 2026-08-19t12:00:00z ",
       "--expiration must be an RFC 3339 instant such as 2026-08-19T12:00:00Z (got "
       "\"2026-08-19t12:00:00z\")"},
      {"2026-08-19T12:00Z",
       "--expiration must be an RFC 3339 instant such as 2026-08-19T12:00:00Z (got "
       "\"2026-08-19T12:00Z\")"},
      {"2026-08-19",
       "--expiration must be an RFC 3339 instant such as 2026-08-19T12:00:00Z (got "
       "\"2026-08-19\")"},
      {"2026-08-19T12:00:00+0200",
       "--expiration must be an RFC 3339 instant such as 2026-08-19T12:00:00Z (got "
       "\"2026-08-19T12:00:00+0200\")"},
  };
  for (const auto& tc : cases) {
    auto t = parseCredentialExpiration(tc.in);
    // One column serves both outcomes, so a row that parses when it should be refused shows its
    // formatted instant in the failure output.
    EXPECT_EQ(t.ok() ? text::formatRFC3339(*t) : t.error().Message, tc.want) << tc.in;
  }
}

// Past or future is decided on the exact difference, and the distance is then rounded to the
// nearest second: 0.4 s ahead reads "in 0s", 0.5 s ahead "in 1s", 0.5 s past "EXPIRED 1s ago". An
// instant equal to now counts as expired. The printed instant drops its fraction, and hours are
// not folded into days, hence 48h0m0s.
TEST(DescribeExpiry, RecordedPastPastedOrNone) {
  const text::Instant now = at("2026-08-19T12:00:00Z");
  struct Case {
    text::Instant expiration;
    // Matters when expiration is left at its default: true gives the pasted-session text, false
    // gives no value.
    bool token;
    std::optional<std::string> want;
  } cases[] = {
      {at("2026-08-19T13:02:03Z"), true, "2026-08-19T13:02:03Z (in 1h2m3s)"},
      {at("2026-08-21T13:00:00+01:00"), false, "2026-08-21T12:00:00Z (in 48h0m0s)"},
      {at("2026-08-19T12:00:00.4Z"), true, "2026-08-19T12:00:00Z (in 0s)"},
      {at("2026-08-19T12:00:00.5Z"), true, "2026-08-19T12:00:00Z (in 1s)"},
      {now, true, "2026-08-19T12:00:00Z (EXPIRED 0s ago)"},
      {at("2026-08-19T11:58:30Z"), true, "2026-08-19T11:58:30Z (EXPIRED 1m30s ago)"},
      {at("2026-08-19T11:59:59.5Z"), true, "2026-08-19T11:59:59Z (EXPIRED 1s ago)"},
      // Distances beyond what 64 bits of nanoseconds hold (~292 years).
      {at("2526-08-19T12:00:00Z"), true, "2526-08-19T12:00:00Z (in 4382904h0m0s)"},
      {at("9999-12-31T23:59:59Z"), true, "9999-12-31T23:59:59Z (in 69893099h59m59s)"},
      {at("0001-01-01T00:00:01Z"), true, "0001-01-01T00:00:01Z (EXPIRED 17756315h59m59s ago)"},
      {{}, true, "unknown (pasted session)"},
      {{}, false, std::nullopt},
  };
  for (const auto& tc : cases)
    EXPECT_EQ(describeExpiry(tc.expiration, tc.token, now), tc.want)
        << text::formatRFC3339(tc.expiration);
}

TEST(WritePublicCredential, LinesInOrderAndOptionalOnesOnlyWhenSet) {
  credentials::PublicCredential full;
  full.Name = "wf";
  full.Kind = "workforce-sts";
  full.Profile = "prod";
  full.SessionContextID = "ctx";
  full.AccountID = "acct";
  full.PermissionSetID = "ps";  // not printed
  full.Realm = "acme";          // not printed
  full.AccessKeyID = "ASIAX";
  full.DurationSeconds = 3600;
  full.SubjectTokenFile = "/tok";
  full.Audience = "aud";
  full.NoConsoleAccess = true;
  full.HasSessionToken = true;
  full.HasSecret = true;
  full.SessionExpiry = "unknown";  // not printed
  full.Expiration = at("2026-08-19T11:58:30Z");
  std::ostringstream out;
  writePublicCredential(out, full, at("2026-08-19T12:00:00Z"));
  EXPECT_EQ(out.str(),
            "name: wf\nkind: workforce-sts\nprofile: prod\nsession_context_id: ctx\n"
            "account_id: acct\naccess_key_id: ASIAX\nduration_seconds: 3600\n"
            "subject_token_file: /tok\naudience: aud\nno_console_access: true\n"
            "expires: 2026-08-19T11:58:30Z (EXPIRED 1m30s ago)\nhas_session_token: true\n"
            "has_bearer_token: false\nhas_secret: true\n");

  // Name, kind, profile and the three has_ lines are printed even when empty or false; the
  // remaining lines disappear at their default values.
  credentials::PublicCredential bare;
  // The three has_ flags are the reverse of those in full, so a line wired to the wrong flag fails
  // one of the two comparisons.
  bare.HasBearerToken = true;
  std::ostringstream out2;
  writePublicCredential(out2, bare, at("2026-08-19T12:00:00Z"));
  EXPECT_EQ(out2.str(),
            "name: \nkind: \nprofile: \nhas_session_token: false\nhas_bearer_token: true\n"
            "has_secret: false\n");
}

TEST(AuthStatus, ExpiresLineUsesTheStoreClock) {
  vorn::support::TempDir tmp;
  text::Instant now = at("2026-08-19T12:00:00Z");
  // The clock lambda refers to now instead of copying it, so now has to outlive store.
  credentials::Store store{tmp.file("credentials.json"), [&] { return now; }};
  // 13:58:30+02:00 is 11:58:30Z, 90 seconds before the clock above, hence the 1m30s below.
  vorn::support::writeFile(
      store.Path, R"({"credentials":[{"name":"wf","kind":"workforce-sts","profile":"prod",)"
                  R"("access_key_id":"ASIAX","secret_access_key":"s","session_token":"t",)"
                  R"("expiration":"2026-08-19T13:58:30+02:00"}]})");
  auto o = vorn::support::runVerb({"auth", "status"}, {"--name", "wf"}, false,
                                  [&](CommandContext& ctx) { ctx.Store = &store; });
  // An expired credential is a finding to print, not a failure of the command.
  EXPECT_EQ(o.status, 0);
  // The newlines at both ends make this match a whole line of the output.
  EXPECT_NE(o.out.find("\nexpires: 2026-08-19T11:58:30Z (EXPIRED 1m30s ago)\n"), std::string::npos)
      << o.out;
  EXPECT_EQ(o.err, "");
}

}  // namespace
}  // namespace vorn::auth

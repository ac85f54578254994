// `vorn sts`: the exact requests, every refusal, the outputs, and that no
// token leaks into an error or onto disk.
#include "auth/sts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <sstream>

#include "auth/commands.h"
#include "build_config.h"
#include "fake/server.h"
#include "support/run.h"
#include "support/verb.h"
#include "text/text.h"

namespace vorn::auth {
namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;

// Marker values: they must never show up on stderr.
const std::string kSubject = "SUBJECT-MARKER-eyJ3f9c2e";
// Differs from the subject marker, so a leak report can say which of the two tokens got out.
const std::string kWorkload = "WORKLOAD-MARKER-eyJ8a1d4b";

// Nothing has to listen here: the tests that use this base go through ScriptedHttp, which answers
// inside the process.
const std::string kBase = "http://127.0.0.1:18080";
// Built from kBase at start-up, so it has to stay below it: globals in one source file are
// initialised from top to bottom.
const std::string kExchangeURL = kBase + "/oauth2/token";
const std::string kAssumeURL = kBase + "/identity/v1/workload/sts/assume-role";

// Records every request and answers from a script, in order.
class ScriptedHttp : public net::HttpClient {
 public:
  // Entry i here and entry i of deadlines belong to the same call, as send appends to both.
  std::vector<net::Request> requests;
  std::vector<util::Deadline> deadlines;
  // A Result can hold a response or an error, so one queue scripts both kinds of outcome in the
  // order the calls will meet them.
  std::deque<util::Result<net::Response>> script;

  // The content type says JSON whatever the body is, so the HTML and plain-text answers in the
  // failure table also arrive labelled as JSON.
  void answer(int status, std::string body) {
    script.emplace_back(net::Response{status, {{"Content-Type", "application/json"}}, body});
  }
  void fail(std::string message) { script.emplace_back(util::Error(std::move(message))); }

  // Records the call before looking at the script. A request that nobody scripted therefore still
  // counts in requests, and tests that expect no request can rely on that size.
  util::Result<net::Response> send(const net::Request& req, util::Deadline deadline) override {
    requests.push_back(req);
    deadlines.push_back(deadline);
    // An empty script gives an ordinary transport error, so a surplus call surfaces as a failed
    // command with the URL in its message instead of reading from an empty deque.
    if (script.empty()) return util::Error("test: unexpected request to " + req.Url);
    // The entry has to be moved out before pop_front destroys it.
    auto r = std::move(script.front());
    script.pop_front();
    return r;
  }
};

using Outcome = support::VerbOutcome;

// Runs the verb named by the first word on the words after it; each call may
// take `timeout`.
Outcome runSts(const Words& args, ScriptedHttp& http, bool json = false,
               std::chrono::milliseconds timeout = 30s) {
  // The first word picks the verb and the rest become its arguments, so args needs at least one
  // word.
  return support::runVerb({"sts", args.at(0)}, Words(args.begin() + 1, args.end()), json,
                          [&](CommandContext& ctx) {
                            // Replaces the transport and the per-call timeout in the command's
                            // context; both are captured by reference and last for the whole of
                            // this call.
                            ctx.Http = &http;
                            ctx.StsTimeout = timeout;
                          });
}

// Reports a leak without printing the text it searched; true when clean.
bool expectNoTokenOnStderr(const Outcome& o) {
  // Both searches are reduced to booleans first, so a failed expectation prints the fixed message
  // and not the stderr that holds the token.
  bool subject = o.err.find(kSubject) != std::string::npos;
  bool workload = o.err.find(kWorkload) != std::string::npos;
  EXPECT_FALSE(subject) << "subject token leaked to stderr";
  EXPECT_FALSE(workload) << "workload token leaked to stderr";
  // The result lets a caller skip its own comparison of stderr, which would print the leaked text
  // on a mismatch.
  return !subject && !workload;
}

// Takes its first list by value, so the shared kExchange and kAssume stay unchanged. The second
// list goes behind it, and a flag given twice takes its later value, which is how a test overrides
// one argument of a complete command line.
Words concat(Words a, const Words& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A complete argument list that succeeds as it stands. The failure table appends one bad or blank
// value to it, so the expected message has a single cause.
const Words kExchange = {"exchange-token", "--api-base-url", kBase,          "--subject-token",
                         kSubject,         "--audience",     "vorn-workload"};
// The assume-role counterpart of kExchange, with the required flags and neither of the optional
// ones.
const Words kAssume = {
    "assume-role",         "--api-base-url",      kBase,     "--token", kWorkload, "--role-vrn",
    "vrn:123:iam:role/ci", "--role-session-name", "build-42"};

// A full successful answer. The key starts with ASIA and a session token is present, the two
// things assume-role insists on before it accepts a credential.
const char* kASIA =
    R"({"access_key_id":"ASIAEXAMPLE","secret_access_key":"s3cr3t","session_token":"sess-tok",)"
    R"("expiration":"2026-12-15T10:00:00Z","account_id":"123","assumed_role_vrn":"vrn:123:sts:)"
    R"(assumed-role/ci/build-42","role_session_name":"build-42"})";

// ---- the requests ---------------------------------------------------------------

TEST(StsExchangeToken, SendsTheTokenExchangeForm) {
  ScriptedHttp http;
  http.answer(200, R"({"access_token":"wl-token","token_type":"Bearer","expires_in":900})");
  // Trailing slashes on the base URL, blanks around the token; the audience is
  // sent exactly as typed.
  auto o = runSts({"exchange-token", "--api-base-url", kBase + "//", "--subject-token",
                   "  " + kSubject + "\n", "--audience", " aud one&x/y"},
                  http);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "wl-token\n");
  EXPECT_EQ(o.err, "");
  ASSERT_EQ(http.requests.size(), 1u);
  const auto& r = http.requests[0];
  EXPECT_EQ(r.Method, "POST");
  // The base ends in two slashes here, yet the path is joined with a single one.
  EXPECT_EQ(r.Url, kExchangeURL);
  // The whole header list is compared, so an extra header, such as an Authorization that this call
  // does not need, would fail the test.
  EXPECT_EQ(r.Headers, (net::Headers{{"Content-Type", "application/x-www-form-urlencoded"},
                                     {"User-Agent", "vorn-cli"}}));
  EXPECT_TRUE(r.HasBody);
  // The fields are sorted by name and form-encoded: a blank becomes +, & becomes %26 and / becomes
  // %2F, so " aud one&x/y" is sent as "+aud+one%26x%2Fy". The audience keeps its leading blank,
  // while the token has lost its blanks and newline. The marker holds letters, digits and hyphens,
  // which need no escaping, so it can be compared as it is.
  EXPECT_EQ(r.Body,
            "audience=+aud+one%26x%2Fy"
            "&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Atoken-exchange"
            "&requested_token_type=urn%3Aietf%3Aparams%3Aoauth%3Atoken-type%3Aaccess_token"
            "&subject_token=" +
                kSubject + "&subject_token_type=urn%3Aietf%3Aparams%3Aoauth%3Atoken-type%3Ajwt");
}

// Without --api-base-url the address comes from the profile, whose name is trimmed before it is
// looked up: " prod " selects prod.
TEST(StsExchangeToken, ProfileBaseURLAndHoistedGlobalFlags) {
  ScriptedHttp http;
  http.answer(200, R"({"access_token":"wl"})");
  // A global flag written before "sts" arrives after the command's own words.
  auto o = runSts(concat({"exchange-token", "--subject-token", kSubject, "--audience", "a"},
                         {"--profile", " prod "}),
                  http);
  EXPECT_EQ(o.status, 0);
  ASSERT_EQ(http.requests.size(), 1u);
  EXPECT_EQ(http.requests[0].Url, std::string(build::kProdAPIBaseURL) + "/oauth2/token");
}

TEST(StsExchangeToken, SubjectTokenFromFileOrFlag) {
  support::TempDir dir;
  std::string file = dir.file("jwt");
  // Ends in CR LF, as a file saved on Windows would; both characters have to be trimmed off.
  support::writeFile(file, kSubject + "\r\n");
  {
    ScriptedHttp http;
    http.answer(200, R"({"access_token":"wl"})");
    auto o = runSts({"exchange-token", "--api-base-url", kBase, "--subject-token-file", file,
                     "--audience", "a"},
                    http);
    EXPECT_EQ(o.status, 0);
    ASSERT_EQ(http.requests.size(), 1u);
    // The & on each side pins the exact value: a line ending that had been kept would be encoded
    // between the token and the second &.
    EXPECT_NE(http.requests[0].Body.find("&subject_token=" + kSubject + "&"), std::string::npos);
  }
  {
    // The flag wins; the named file does not even exist and is never opened.
    ScriptedHttp http;
    http.answer(200, R"({"access_token":"wl"})");
    // kExchange already carries --subject-token, so both sources are present and the inline one
    // has to be chosen before the file is touched.
    auto o = runSts(concat(kExchange, {"--subject-token-file", dir.file("absent")}), http);
    EXPECT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(http.requests.size(), 1u);
    EXPECT_NE(http.requests[0].Body.find("&subject_token=" + kSubject + "&"), std::string::npos);
  }
}

TEST(StsAssumeRole, SendsTheCompactSortedBodyWithBearerToken) {
  support::TempDir dir;
  std::string file = dir.file("token");
  // The blanks and newlines around the token have to go before it is placed in the header, which
  // is compared exactly below.
  support::writeFile(file, "\n  " + kWorkload + "\n");
  struct Case {
    Words extra;
    std::string body;
  } cases[] = {
      {{"--external-id", " ext-1 ", "--duration-seconds", " +3600 "},
       R"({"duration_seconds":3600,"external_id":"ext-1","role_session_name":"build-42",)"
       R"("role_vrn":"vrn:123:iam:role/ci"})"},
      {{"--external-id", "   ", "--duration-seconds", "  "},
       R"({"role_session_name":"build-42","role_vrn":"vrn:123:iam:role/ci"})"},
      {{"--role-vrn", " vrn:1:iam:role/a<b> ", "--role-session-name", "\tsess "},
       R"({"role_session_name":"sess","role_vrn":"vrn:1:iam:role/a\u003cb\u003e"})"},
  };
  for (const auto& c : cases) {
    // A new client for each row keeps requests[0] the request of that row.
    ScriptedHttp http;
    http.answer(200, kASIA);
    Words args = {"assume-role", "--api-base-url",      kBase + "/",           "--token-file", file,
                  "--role-vrn",  "vrn:123:iam:role/ci", "--role-session-name", "build-42"};
    // The extra words come last so that the third row can replace the role and the session name
    // set in args.
    auto o = runSts(concat(args, c.extra), http);
    EXPECT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(http.requests.size(), 1u);
    const auto& r = http.requests[0];
    EXPECT_EQ(r.Method, "POST");
    EXPECT_EQ(r.Url, kAssumeURL);
    // EXPECT_TRUE on the comparison, instead of EXPECT_EQ, keeps the header values and the bearer
    // token in them out of a failure message.
    EXPECT_TRUE(r.Headers == (net::Headers{{"Content-Type", "application/json"},
                                           {"User-Agent", "vorn-cli"},
                                           {"Authorization", "Bearer " + kWorkload}}))
        << "unexpected headers";
    EXPECT_EQ(r.Body, c.body);
  }
}

// One client serves two calls with different timeouts. If a deadline were made once and reused,
// the second call would show close to 30 seconds instead of at most 1.5.
TEST(StsCommand, EachCallHasItsOwnDeadline) {
  ScriptedHttp http;
  http.answer(200, R"({"access_token":"wl"})");
  http.answer(200, kASIA);
  ASSERT_EQ(runSts(kExchange, http).status, 0);
  ASSERT_EQ(runSts(kAssume, http, false, 1500ms).status, 0);
  // Has to stop the test on failure, because the lines below index both entries.
  ASSERT_EQ(http.deadlines.size(), 2u);
  EXPECT_TRUE(http.deadlines[0].isSet());
  EXPECT_LE(http.deadlines[0].remaining(), 30s);
  // The lower bound leaves ten seconds of slack for a slow machine while still showing that the
  // deadline came from the 30-second default.
  EXPECT_GT(http.deadlines[0].remaining(), 20s);
  EXPECT_LE(http.deadlines[1].remaining(), 1500ms);
}

// ---- outputs ------------------------------------------------------------------------

TEST(StsExchangeToken, TextAndJSONOutput) {
  // The JSON output has its own key order, whatever the order of the answer, and drops keys it
  // does not know, such as "extra". A field that is empty, zero or null in the answer is left out,
  // so the second row prints access_token alone.
  struct Case {
    std::string answer;
    std::string json;
  } cases[] = {
      {R"({"scope":"a b","expires_in":900,"token_type":"Bearer","access_token":"t<1>&",)"
       R"("issued_token_type":"urn:ietf:params:oauth:token-type:access_token","extra":[1]})",
       "{\n"
       "  \"access_token\": \"t\\u003c1\\u003e\\u0026\",\n"
       "  \"issued_token_type\": \"urn:ietf:params:oauth:token-type:access_token\",\n"
       "  \"token_type\": \"Bearer\",\n"
       "  \"expires_in\": 900,\n"
       "  \"scope\": \"a b\"\n"
       "}\n"},
      {R"({"access_token":"t<1>&","token_type":"","expires_in":0,"scope":null})",
       "{\n  \"access_token\": \"t\\u003c1\\u003e\\u0026\"\n}\n"},
  };
  for (const auto& c : cases) {
    ScriptedHttp http;
    // Two answers are queued for two runs: the text run takes the 200 and the JSON run the 201, so
    // both statuses have to count as success.
    http.answer(200, c.answer);
    http.answer(201, c.answer);
    auto text = runSts(kExchange, http);
    EXPECT_EQ(text.status, 0);
    // Text output gives the token raw, ready to be captured by a shell, whereas the JSON form
    // escapes <, > and &.
    EXPECT_EQ(text.out, "t<1>&\n");
    auto json = runSts(kExchange, http, true);
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out, c.json);
    EXPECT_EQ(json.err, "");
  }
}

TEST(StsAssumeRole, TextShowsTwoLinesJSONAllSevenKeys) {
  ScriptedHttp http;
  http.answer(200, kASIA);
  auto text = runSts(kAssume, http);
  EXPECT_EQ(text.status, 0);
  // The secret and the session token do not appear in text output; a caller who needs them has to
  // ask for JSON.
  EXPECT_EQ(text.out, "ASIAEXAMPLE\nexpires 2026-12-15T10:00:00Z\n");
  EXPECT_EQ(text.err, "");

  // The first run used up its answer, so the second needs one of its own.
  http.answer(200, kASIA);
  auto full = runSts(kAssume, http, true);
  EXPECT_EQ(full.status, 0);
  EXPECT_EQ(full.out,
            "{\n"
            "  \"access_key_id\": \"ASIAEXAMPLE\",\n"
            "  \"secret_access_key\": \"s3cr3t\",\n"
            "  \"session_token\": \"sess-tok\",\n"
            "  \"expiration\": \"2026-12-15T10:00:00Z\",\n"
            "  \"account_id\": \"123\",\n"
            "  \"assumed_role_vrn\": \"vrn:123:sts:assumed-role/ci/build-42\",\n"
            "  \"role_session_name\": \"build-42\"\n"
            "}\n");

  // Carries the least that is accepted: an ASIA key and a session token. The five missing fields
  // are printed as empty strings, unlike the exchange-token output, which omits them, so a reader
  // of this JSON finds the same keys whatever the server left out.
  http.answer(200, R"({"session_token":"st","access_key_id":"ASIA1"})");
  auto sparse = runSts(kAssume, http, true);
  EXPECT_EQ(sparse.status, 0);
  EXPECT_EQ(sparse.out,
            "{\n"
            "  \"access_key_id\": \"ASIA1\",\n"
            "  \"secret_access_key\": \"\",\n"
            "  \"session_token\": \"st\",\n"
            "  \"expiration\": \"\",\n"
            "  \"account_id\": \"\",\n"
            "  \"assumed_role_vrn\": \"\",\n"
            "  \"role_session_name\": \"\"\n"
            "}\n");
}

// ---- refusals and failures ----------------------------------------------------------

struct FailureCase {
  // Becomes part of the test's name, so it has to be unique in the table and made of letters and
  // digits.
  const char* name;
  Words args;
  // When this is empty and transportError is too, the row also asserts that no request is sent.
  std::optional<int> answerStatus;  // a scripted answer, when the call is reached
  std::string answerBody;
  std::string transportError;  // a scripted send failure instead
  std::string err;             // the exact stderr
  // 2 for a refusal of the command line itself, 1 for a missing input, a failed call or an
  // unusable answer.
  int status;
  // Defaults to false, so just the two rows with invalid JSON have to give it.
  bool errIsPrefix = false;  // the tail is a parser's wording
};

// The prefix that exchange-token puts before its error line; the rows add the message and the
// newline.
const std::string E = "vorn sts exchange-token: ";
const std::string A = "vorn sts assume-role: ";

// The words in parentheses are the server's body, trimmed; the rest is the command's own
// explanation. The row with an echoed token puts another detail in the parentheses and reuses the
// tail: it finds "): the token" and skips its 12 characters, so a change to those words has to be
// made in that row as well.
const std::string k401 =
    "assume-role refused with 401 (no workload audience): the token was not accepted on the "
    "workload lane. Either it is not a platform-minted workload JWT, or it does not carry the "
    "workload-STS audience the identity service registered, or the deployed edge does not yet "
    "serve /identity/v1/workload/sts/assume-role. A 401 here is NOT a trust-policy refusal "
    "\u2014 that is a 403";
// As with 401, the parentheses hold the server's body. The names in braces are literal text of the
// message and are not filled in.
const std::string k403 =
    "assume-role refused with 403 (denied by trust policy): the lane authenticated the workload "
    "and the TARGET ROLE's trust policy did not admit it. Check the role's Principal block names "
    "vrn:{accountId}:iam:workload-identity/{workloadIdentityId} and that any sts:ExternalId "
    "condition matches --external-id";

// Builds the rows from the complete argument lists plus an override. Their order within a verb
// follows the order of the checks: command line, missing inputs, then the server's answer. Where a
// server echoes the token back, the expected text has [redacted] in its place, for the OAuth
// description as well as for a plain body.
std::vector<FailureCase> failureCases() {
  // Lacks the subject token. Adding a bad base URL to it gives status 2 and the URL message, which
  // shows that the URL is checked before the token is missed.
  const Words noToken = {"exchange-token", "--api-base-url", kBase, "--audience", "a"};
  // Lacks the workload token. With a duration of 0 the duration is what gets reported, so that
  // check also comes before the missing token.
  const Words noWorkload = {"assume-role", "--api-base-url",      kBase, "--role-vrn",
                            "r",           "--role-session-name", "s"};
  // A few rows pin less obvious parsing. --role-vrn followed by --json counts as having no value,
  // so a flag is not swallowed as one. A duration may start with a plus, but "+-5" is refused.
  // 99999999999999999999 has 20 digits and exceeds the largest signed 64-bit number, about 9.2
  // times 10 to the 18th, and is refused instead of wrapping. The key prefix is matched with case,
  // and "ASI", shorter than the prefix, has to be handled too.
  return {
      // exchange-token: usage refusals come first and exit 2
      {"ExPositional",
       concat(kExchange, {"extra", "more"}),
       {},
       "",
       "",
       E + "unexpected argument \"extra\"\n",
       2},
      {"ExValueless",
       {"exchange-token", "--audience"},
       {},
       "",
       "",
       E + "--audience requires a value\n",
       2},
      {"ExProfileUnavailable",
       concat(kExchange, {"--profile", "prod-cn"}),
       {},
       "",
       "",
       E + "profile \"prod-cn\" is unavailable: AWS China production is reserved but not "
           "deployed\n",
       2},
      {"ExProfileUnknown",
       concat(kExchange, {"--profile", "staging"}),
       {},
       "",
       "",
       E + "unknown profile \"staging\"\n",
       2},
      {"ExBadBaseURL",
       concat(kExchange, {"--api-base-url", "api.example.com"}),
       {},
       "",
       "",
       E + "--api-base-url must be an absolute http(s) URL, got \"api.example.com\"\n",
       2},
      {"ExBadBaseURLBeforeMissingToken",
       concat(noToken, {"--api-base-url", "ftp://h/"}),
       {},
       "",
       "",
       E + "--api-base-url must be an absolute http(s) URL, got \"ftp://h/\"\n",
       2},
      // exchange-token: missing inputs are found by the call and exit 1
      {"ExNoSubjectToken", noToken, {}, "", "", E + "subject token is required\n", 1},
      {"ExBlankSubjectToken",
       concat(noToken, {"--subject-token", " \t"}),
       {},
       "",
       "",
       E + "subject token is required\n",
       1},
      {"ExBlankAudience",
       concat(kExchange, {"--audience", "  "}),
       {},
       "",
       "",
       E + "audience is required\n",
       1},
      // exchange-token: the server's answers
      {"ExCodeOnly", kExchange, 400, R"({"error":"invalid_target"})", "",
       E + "token exchange failed: HTTP 400 invalid_target\n", 1},
      {"ExCodeAndDescription", kExchange, 400,
       R"({"error":"invalid_request","error_description":"subject token expired"})", "",
       E + "token exchange failed: HTTP 400 invalid_request: subject token expired\n", 1},
      {"ExDescriptionOnly", kExchange, 401, R"({"error_description":"unknown issuer"})", "",
       E + "token exchange failed: HTTP 401: unknown issuer\n", 1},
      {"ExHTMLBody", kExchange, 502, "<html><body>Bad Gateway</body></html>", "",
       E + "token exchange failed: HTTP 502\n", 1},
      {"ExEchoedToken", kExchange, 400,
       R"({"error":"invalid_grant","error_description":"bad token )" + kSubject + R"("})", "",
       E + "token exchange failed: HTTP 400 invalid_grant: bad token [redacted]\n", 1},
      {"ExEmptyObject", kExchange, 200, "{}", "",
       E + "token exchange response did not include access_token\n", 1},
      {"ExNotJSON", kExchange, 200, "<html>ok</html>", "",
       E + "token exchange response is not valid JSON: ", 1, true},
      {"ExWrongType", kExchange, 200, R"({"access_token":5})", "",
       E + "token exchange response: \"access_token\" is not a string\n", 1},
      {"ExTransport",
       kExchange,
       {},
       "",
       "POST " + kExchangeURL + ": connection refused",
       E + "POST " + kExchangeURL + ": connection refused\n",
       1},

      // assume-role: usage refusals
      {"ArPositional",
       concat(kAssume, {"now"}),
       {},
       "",
       "",
       A + "unexpected argument \"now\"\n",
       2},
      {"ArValueless",
       {"assume-role", "--token", kWorkload, "--role-vrn", "--json"},
       {},
       "",
       "",
       A + "--role-vrn requires a value\n",
       2},
      {"ArProfileRetired",
       concat(kAssume, {"--profile", "dev"}),
       {},
       "",
       "",
       A + "profile \"dev\" is retired: the local workstation lane on " +
           std::string(build::kDevDomain) +
           " was retired on 2026-09-14 and has no replacement. Re-run `vorn configure "
           "--profile prod`\n",
       2},
      {"ArBadBaseURL",
       concat(kAssume, {"--api-base-url", "http://"}),
       {},
       "",
       "",
       A + "--api-base-url must be an absolute http(s) URL, got \"http://\"\n",
       2},
      {"ArDurationZero",
       concat(noWorkload, {"--duration-seconds", "0"}),
       {},
       "",
       "",
       A + "--duration-seconds must be a positive integer, got \"0\"\n",
       2},
      {"ArDurationWord",
       concat(kAssume, {"--duration-seconds", " abc "}),
       {},
       "",
       "",
       A + "--duration-seconds must be a positive integer, got \"abc\"\n",
       2},
      {"ArDurationNegative",
       concat(kAssume, {"--duration-seconds=-5"}),
       {},
       "",
       "",
       A + "--duration-seconds must be a positive integer, got \"-5\"\n",
       2},
      {"ArDurationFraction",
       concat(kAssume, {"--duration-seconds", "1.5"}),
       {},
       "",
       "",
       A + "--duration-seconds must be a positive integer, got \"1.5\"\n",
       2},
      {"ArDurationSigns",
       concat(kAssume, {"--duration-seconds", "+-5"}),
       {},
       "",
       "",
       A + "--duration-seconds must be a positive integer, got \"+-5\"\n",
       2},
      {"ArDurationOverflow",
       concat(kAssume, {"--duration-seconds", "99999999999999999999"}),
       {},
       "",
       "",
       A + "--duration-seconds must be a positive integer, got \"99999999999999999999\"\n",
       2},
      // assume-role: missing inputs exit 1
      {"ArNoToken",
       noWorkload,
       {},
       "",
       "",
       A + "a workload token is required (--token or --token-file)\n",
       1},
      {"ArNoRoleVRN",
       concat(kAssume, {"--role-vrn", " "}),
       {},
       "",
       "",
       A + "--role-vrn is required\n",
       1},
      {"ArNoSessionName",
       concat(kAssume, {"--role-session-name="}),
       {},
       "",
       "",
       A + "--role-session-name is required\n",
       1},
      // assume-role: the server's refusals
      {"Ar401", kAssume, 401, "  no workload audience \n", "", A + k401 + "\n", 1},
      {"Ar403", kAssume, 403, "denied by trust policy", "", A + k403 + "\n", 1},
      {"Ar500Empty", kAssume, 500, "", "", A + "assume-role failed with HTTP 500: \n", 1},
      {"Ar404", kAssume, 404, " {\"message\":\"no route\"}\n", "",
       A + "assume-role failed with HTTP 404: {\"message\":\"no route\"}\n", 1},
      {"Ar401EchoedToken", kAssume, 401, "bad bearer " + kWorkload, "",
       A + "assume-role refused with 401 (bad bearer [redacted]): the token" +
           k401.substr(k401.find("): the token") + 12) + "\n",
       1},
      // assume-role: answers that carry no usable temporary credential
      {"ArLongTermKey", kAssume, 200, R"({"access_key_id":"AKIAEXAMPLE","session_token":"st"})", "",
       A + "assume-role returned \"AKIAEXAMPLE\", which is not a temporary ASIA credential\n", 1},
      {"ArLowerCaseASIA", kAssume, 200, R"({"access_key_id":"asiaexample","session_token":"st"})",
       "", A + "assume-role returned \"asiaexample\", which is not a temporary ASIA credential\n",
       1},
      {"ArShortKey", kAssume, 200, R"({"access_key_id":"ASI","session_token":"st"})", "",
       A + "assume-role returned \"ASI\", which is not a temporary ASIA credential\n", 1},
      {"ArNoSessionToken", kAssume, 200, R"({"access_key_id":"ASIAEXAMPLE"})", "",
       A + "assume-role returned 200 without a usable credential (access_key_id=\"ASIAEXAMPLE\", "
           "session_token present=false)\n",
       1},
      {"Ar201NoKey", kAssume, 201, R"({"session_token":"st"})", "",
       A + "assume-role returned 200 without a usable credential (access_key_id=\"\", "
           "session_token present=true)\n",
       1},
      {"ArNotJSON", kAssume, 200, "OK", "", A + "assume-role response is not valid JSON: ", 1,
       true},
      {"ArNotObject", kAssume, 200, "[1]", "", A + "assume-role response is not a JSON object\n",
       1},
      {"ArTransport",
       kAssume,
       {},
       "",
       "POST " + kAssumeURL + ": deadline exceeded",
       A + "POST " + kAssumeURL + ": deadline exceeded\n",
       1},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailureCase. Printing the name alone keeps the arguments, which include the marker tokens, out
// of the test output.
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class StsFailure : public ::testing::TestWithParam<FailureCase> {};

// Rows that reach the server run twice, as text and as JSON, and have to give the same stderr and
// status both times. A refusal leaves stdout empty in either mode, so a script that parses the
// JSON does not receive half an answer.
TEST_P(StsFailure, PrintsTheMessageAndExitStatus) {
  const auto& c = GetParam();
  ScriptedHttp http;
  // True when the row scripts an answer or a transport failure, which is also when exactly one
  // request is expected.
  bool reaches = c.answerStatus.has_value() || !c.transportError.empty();
  if (c.answerStatus) http.answer(*c.answerStatus, c.answerBody);
  if (!c.transportError.empty()) http.fail(c.transportError);
  for (bool json : {false, true}) {
    auto o = runSts(c.args, http, json);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, "");
    if (!expectNoTokenOnStderr(o)) {
      // stderr is not compared, so that it is not printed
    } else if (c.errIsPrefix) {
      // The wording after the prefix belongs to the JSON parser, so just the start and the closing
      // newline are pinned.
      EXPECT_EQ(o.err.substr(0, c.err.size()), c.err);
      EXPECT_TRUE(text::endsWith(o.err, "\n"));
    } else {
      EXPECT_EQ(o.err, c.err);
    }
    EXPECT_EQ(http.requests.size(), reaches ? 1u : 0u);
    // A row refused before the call is run in text mode only.
    if (!reaches) break;
    // Same answer for the JSON run.
    http.requests.clear();
    // The first run consumed the script, so it is filled again for the JSON run. After the JSON
    // run the refill is simply left over.
    if (c.answerStatus) http.answer(*c.answerStatus, c.answerBody);
    if (!c.transportError.empty()) http.fail(c.transportError);
  }
}

// Names the tests after their rows instead of their positions, so inserting a row does not rename
// the ones after it.
INSTANTIATE_TEST_SUITE_P(Table, StsFailure, ::testing::ValuesIn(failureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StsCommand, UnreadableTokenFiles) {
  support::TempDir dir;
  // A token file larger than the limit (here sparse, a stand-in for
  // /dev/zero or a runaway writer) is refused once the limit is read.
  const std::string huge = dir.file("huge");
  support::writeFile(huge, "");
  // Growing the file by resize gives it a length one byte past the limit without writing a
  // megabyte of data.
  std::filesystem::resize_file(huge, kTokenFileLimit + 1);
  // Three ways for a read to fail: no such file, a directory in place of a file, and a file that
  // is too long.
  for (const std::string& path : {dir.file("missing"), dir.path(), huge}) {
    for (const Words& args : {Words{"exchange-token", "--api-base-url", kBase,
                                    "--subject-token-file", path, "--audience", "a"},
                              Words{"assume-role", "--api-base-url", kBase, "--token-file", path,
                                    "--role-vrn", "r", "--role-session-name", "s"}}) {
      ScriptedHttp http;
      auto o = runSts(args, http);
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.out, "");
      std::string label = args[0] == "assume-role" ? A : E;
      EXPECT_EQ(o.err.substr(0, label.size()), label) << o.err;
      // For the missing file and the directory the reason is left open, and the message just has
      // to name the path.
      EXPECT_NE(o.err.find(path + ": "), std::string::npos) << o.err;
      if (path == huge) {
        EXPECT_EQ(o.err, label + "read " + huge + ": more than 1 MiB, the limit\n");
      }
      // The file is read before anything is sent, so a failed read costs no request.
      EXPECT_TRUE(http.requests.empty());
    }
  }
}

// Every token the read limit accepts is sent: the subject token in the form
// body, up to the file limit; the workload token in the Authorization header,
// which carries at most kWorkloadTokenLimit bytes of it, so a longer one is
// refused as it is read, naming the file (or flag) and the limit.
TEST(StsEndToEnd, EveryTokenThatIsReadIsSent) {
  fake::Server server;
  // One server plays both endpoints: the path decides which answer is given, and a path other than
  // the token exchange gets the credential.
  server.setHandler([](const fake::Recorded& r) {
    if (r.path() == kTokenExchangePath) return fake::Reply::json(200, R"({"access_token":"at"})");
    return fake::Reply::json(200, R"({"access_key_id":"ASIAEND2END","session_token":"st"})");
  });
  support::Cli cli;
  support::TempDir dir;
  const std::string subject = dir.file("subject");
  // The newline counts towards the file limit: limit minus one bytes of token plus one newline
  // make a file of exactly the limit, the longest that is accepted.
  support::writeFile(subject, std::string(kTokenFileLimit - 1, 's') + "\n");
  auto exchanged = cli.run({"sts", "exchange-token", "--api-base-url", server.url(),
                            "--subject-token-file", subject, "--audience", "aud"});
  // Printing at most 200 characters of stderr keeps a failure readable even if a very long token
  // should end up in it.
  EXPECT_EQ(exchanged.status, 0) << exchanged.err.substr(0, 200);
  EXPECT_EQ(exchanged.out, "at\n");

  const std::string fits = dir.file("fits");
  // The workload limit is applied to the token and not to the file: this file is one byte longer
  // than the limit because of its newline, and it is still accepted.
  support::writeFile(fits, std::string(kWorkloadTokenLimit, 'w') + "\n");
  const Words assume = {"sts",        "assume-role", "--api-base-url",      server.url(),
                        "--role-vrn", "r",           "--role-session-name", "s"};
  auto sent = cli.run(concat(assume, {"--token-file", fits}));
  EXPECT_EQ(sent.status, 0) << sent.err.substr(0, 200);
  // The handler's answer has no expiration, so the line ends after the blank.
  EXPECT_EQ(sent.out, "ASIAEND2END\nexpires \n");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  // The full length has to arrive between "subject_token=" and the next &, which rules out a token
  // that was cut short on the way.
  EXPECT_NE(seen[0].body.find("subject_token=" + std::string(kTokenFileLimit - 1, 's') + "&"),
            std::string::npos);
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer " + std::string(kWorkloadTokenLimit, 'w'));

  const std::string tooLong = dir.file("too-long");
  // One byte more of token than in the file that fits, so the two files sit on either side of the
  // boundary.
  support::writeFile(tooLong, std::string(kWorkloadTokenLimit + 1, 'w') + "\n");
  auto refused = cli.run(concat(assume, {"--token-file", tooLong}));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, A + "read " + tooLong + ": a workload token of more than " +
                             std::to_string(kWorkloadTokenLimit) +
                             " bytes, the limit of its Authorization header\n");
  // The same length given inline is refused too, with the flag named where the file's path stood.
  auto flag = cli.run(concat(assume, {"--token", std::string(kWorkloadTokenLimit + 1, 'w')}));
  EXPECT_EQ(flag.status, 1);
  EXPECT_EQ(flag.err, A + "--token: a workload token of more than " +
                          std::to_string(kWorkloadTokenLimit) +
                          " bytes, the limit of its Authorization header\n");
  // Still the two requests from before: both overlong tokens were refused without contacting the
  // server.
  EXPECT_EQ(server.requests().size(), 2u);
}

// The error values keep the status and the OAuth code for callers.
TEST(StsErrors, ServerRefusalsStayRecognisable) {
  ScriptedHttp http;
  http.answer(400, R"({"error":"invalid_target"})");
  // Calls the function directly, below the command, because the command reduces an error to text
  // and an exit status.
  auto ex = exchangeToken(http, util::Deadline::none(), {kBase, kSubject, "", "a"});
  // Stops here on success, since the lines below read the error.
  ASSERT_FALSE(ex.ok());
  EXPECT_TRUE(ex.error().is(util::ErrorKind::TokenExchange));
  EXPECT_EQ(ex.error().Status, 400);
  EXPECT_EQ(ex.error().Code, "invalid_target");

  http.answer(403, "no");
  auto ar =
      assumeRoleAsWorkload(http, util::Deadline::none(), {kBase, kWorkload, "", "r", "s", "", 0});
  ASSERT_FALSE(ar.ok());
  EXPECT_TRUE(ar.error().is(util::ErrorKind::WorkloadAssumeRole));
  // The status is what lets a caller tell a role that declined, 403, from a token that was not
  // accepted, 401, without parsing the message.
  EXPECT_EQ(ar.error().Status, 403);

  // With neither a code nor a description the message ends at the status, and the HTML is not
  // repeated in it.
  EXPECT_EQ((TokenExchangeError{503, "", "", "<html>"}).message(),
            "token exchange failed: HTTP 503");
}

// ---- nothing is stored ----------------------------------------------------------------

class ScopedEnv {
 public:
  // Keeps the name as a pointer and not as a copy, so the text has to outlive the object; a string
  // literal does.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid after the variable changes.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // Puts back the old value, or removes the variable if there was none, so that later tests in
  // this process see the environment as it was.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty means the variable was not set, which differs from being set to an empty string; the
  // destructor treats the two differently.
  std::optional<std::string> old_;
};

TEST(StsCommand, NothingIsWrittenToTheCredentialsHome) {
  support::TempDir home;
  // Declared after home and therefore destroyed before it, so the variable stops naming the
  // directory before home goes away.
  ScopedEnv env("VORN_CLI_HOME", home.path());
  ScriptedHttp http;
  for (bool json : {false, true}) {
    // Three answers for the three calls below, in the same order: an exchange, an accepted role
    // and a refusal.
    http.answer(200, R"({"access_token":"wl"})");
    http.answer(200, kASIA);
    http.answer(401, "no");
    EXPECT_EQ(runSts(kExchange, http, json).status, 0);
    EXPECT_EQ(runSts(kAssume, http, json).status, 0);
    // The refused call is included because an error path must leave no file behind either.
    EXPECT_EQ(runSts(kAssume, http, json).status, 1);
  }
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

// ---- through the built binary ---------------------------------------------------------

// The usage text, byte for byte.
const char* const kStsUsage =
    "VORN STS\n"
    "\n"
    "Usage:\n"
    "  vorn sts exchange-token --profile NAME --subject-token-file FILE --audience AUDIENCE\n"
    "  vorn sts exchange-token --profile NAME --subject-token TOKEN --audience AUDIENCE\n"
    "  vorn sts assume-role --profile NAME --token-file FILE --role-vrn VRN "
    "--role-session-name NAME\n"
    "                       [--external-id ID] [--duration-seconds N] [--json]\n"
    "\n"
    "The subject token must be an external OIDC JWT. --audience names the platform\n"
    "token-exchange audience the issuing service registered; ask that service, or read\n"
    "its registration manifest. The framework does not hard-code a tier's audience.\n"
    "\n"
    "assume-role exchanges a platform workload token for TEMPORARY ASIA credentials\n"
    "scoped to a role. It is the machine persona's path to a command credential:\n"
    "\n"
    "  external OIDC JWT --sts exchange-token--> workload token (aud = the workload-STS "
    "audience)\n"
    "  workload token    --sts assume-role----> ASIA + secret + session token\n"
    "  ASIA              --configure ---------> a real command credential\n"
    "\n"
    "The workload token is used for this HTTP call only and is never stored as a\n"
    "profile. What authorizes the call is the TARGET ROLE's trust policy, not the\n"
    "audience: the audience only lets the workload ask. Read the two refusals as\n"
    "different facts \u2014 401 means the token was not accepted on the workload lane at\n"
    "all, 403 means it was and the role declined.\n"
    "\n"
    "Pipe --json into \"vorn configure --access-key-id ... --session-token ...\n"
    "--expiration ...\"; recording the expiration is what lets \"vorn auth status\"\n"
    "explain a credential that suddenly starts returning 401.\n"
    "\n";

TEST(StsEndToEnd, RoutingOrderOfChecksAndNoFiles) {
  support::Cli cli;
  // No words at all counts as a request for help: the usage goes to stdout with status 0, the same
  // as for -h, help and --help.
  for (const Words& args : {Words{}, Words{"-h"}, Words{"help"}, Words{"--help"}}) {
    auto usage = cli.run(concat({"sts"}, args));
    EXPECT_EQ(usage.status, 0);
    EXPECT_EQ(usage.out, kStsUsage);
    EXPECT_EQ(usage.err, "");
  }

  auto mint = cli.run({"sts", "mint", "--audience", "x"});
  // An unknown subcommand is a usage error, so it gives status 2 and one line on stderr without
  // the usage text.
  EXPECT_EQ(mint.status, 2);
  EXPECT_EQ(mint.out, "");
  EXPECT_EQ(mint.err, "vorn sts: unknown subcommand \"mint\"\n");

  // The leading --profile is hoisted behind the command's words; the missing
  // token is then reported by the call, with status 1.
  auto noToken = cli.run({"--profile", "prod", "sts", "exchange-token", "--audience", "a"});
  EXPECT_EQ(noToken.status, 1);
  EXPECT_EQ(noToken.err, "vorn sts exchange-token: subject token is required\n");

  // Token, role and session name are missing here as well, yet the duration is reported: values
  // that are given are checked before absent ones are missed.
  auto duration = cli.run({"sts", "assume-role", "--json", "--duration-seconds", "0"});
  EXPECT_EQ(duration.status, 2);
  EXPECT_EQ(duration.out, "");
  EXPECT_EQ(duration.err,
            "vorn sts assume-role: --duration-seconds must be a positive integer, got \"0\"\n");

  auto cn = cli.run({"--profile", "prod-cn", "sts", "assume-role", "--token", kWorkload});
  EXPECT_EQ(cn.status, 2);
  // Here stderr is searched for the tokens instead of being compared; the exact wording for this
  // profile is pinned by the failure table.
  expectNoTokenOnStderr({cn.status, cn.out, cn.err});

  // Checked last so that it covers the runs above, the help texts as well as the refusals.
  EXPECT_TRUE(std::filesystem::is_empty(cli.home()));
}

}  // namespace
}  // namespace vorn::auth

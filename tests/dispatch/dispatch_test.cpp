/*
 * Runs the command dispatcher on a small table of operations and checks what it prints, the status
 * it returns and the request it would send. A helper named dispatch feeds words and stdin text to
 * Dispatch; the configuration sends requests to FakeAPI, which records each call and hands back a
 * preset reply. Two parameterised suites cover refused command lines and the requests that are
 * built, and the remaining tests call Emit, the help writer, the encoders, ReadBody and FlagSet
 * directly. A FakeAPI has to outlive the configuration made from it, because the request function
 * points back to it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "dispatch/dispatch.h"
#include "dispatch/flagset.h"
#include "net/dry_run.h"

namespace vorn::dispatch {
namespace {

// Several rows exist for one behaviour: requests-list has fixed query values and a required query,
// blob-put repeats {a} in its path and has a lower-case method, things-get has a query whose flag
// is already the identifier's, and ping has a required merge field but no body. The expected texts
// below quote these paths and flags, so a change here has to be carried over there.
const Op kOps[] = {
    {.Verb = "requests-get",
     .Method = "GET",
     .Path = "/software-licensing/v1/requests/{request}",
     .Audience = "tenant-external",
     .IDs = {"request"},
     .Help = "Get one request"},
    {.Verb = "requests-list",
     .Method = "GET",
     .Path = "/software-licensing/v1/requests",
     .Audience = "tenant-external",
     .Help = "List requests",
     .Queries = {{"page_size", "page-size"},
                 {"state", "state", true, "request state"},
                 {"view", "view"},
                 {"status", "status"}},
     .Fixed = {{"view", "basic"}, {"kind", "a b&c"}}},
    {.Verb = "requests-create",
     .Method = "POST",
     .Path = "/v1/orgs/{org}/requests",
     .Audience = "tenant-external",
     .IDs = {"org"},
     .Body = true,
     .Help = "Create a request",
     .Headers = {{"X-Trace", "trace"}},
     .BodyMerge = {{"name", "name"}, {"owner", "owner_id", true}}},
    {.Verb = "requests-delete",
     .Method = "DELETE",
     .Path = "/v1/requests/{request}",
     .Audience = "tenant-external",
     .IDs = {"request"},
     .Help = "Delete a request"},
    {.Verb = "blob-put",
     .Method = "put",
     .Path = "/v1/blobs/{a}/{b}/{a}",
     .Audience = "tenant-external",
     .IDs = {"a", "b"},
     .Body = true,
     .Help = "Upload",
     .Headers = {{"X-Req", "req", true}, {"X-Opt", "opt"}}},
    {.Verb = "things-get",
     .Method = "GET",
     .Path = "/v1/things/{thing}",
     .Audience = "tenant-external",
     .IDs = {"thing"},
     .Help = "Get a thing",
     .Queries = {{"thing", "thing"}, {"q", "q"}}},
    {.Verb = "ping",
     .Method = "GET",
     .Path = "/v1/ping",
     .Audience = "tenant-external",
     .Help = "Ping",
     .BodyMerge = {{"ignored", "ignored", true}}},
};

// One recorded request. The optionals keep a missing body or header set apart from an empty one, a
// difference that the comparisons below depend on.
struct Call {
  Deadline deadline;
  std::string method;
  std::string path;
  std::optional<std::string> body;
  std::optional<Headers> headers;
};

// The request function of a group, recording every call it is asked to make.
struct FakeAPI {
  std::vector<Call> calls;
  // The default is a successful reply without content, which is enough for the tests that look at
  // the request alone.
  Result<std::string> reply = std::string();

  // The lambda captures this, so the object must stay in place for as long as a configuration made
  // from it is used; a moved or copied FakeAPI would not receive the calls.
  RequestFunc func() {
    return [this](Deadline d, std::string_view m, const std::string& p,
                  const std::optional<std::string>& b,
                  const std::optional<Headers>& h) -> Result<std::string> {
      // The method comes in as a view and is copied into a string, since the text behind it need
      // not live longer than the call.
      calls.push_back({d, std::string(m), p, b, h});
      // Returned as a copy, so one preset reply serves any number of calls.
      return reply;
    };
  }
};

// The settings most tests start from; a test then changes single fields of its own copy. With
// IdempotencyBodyOps a row that has a body gets a random key header, so a test that compares the
// full header set has to switch the mode off.
DispatchConfig baseConfig(FakeAPI& api) {
  DispatchConfig c;
  c.IdempotencyMode = IdempotencyBodyOps;
  c.IdempotencyHelp = "idempotency key";
  c.StatusFlag = true;
  c.StatusHelp = "filter by status";
  c.VerbWidth = 16;
  c.Request = api.func();
  return c;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs Dispatch on kOps with string streams in place of the three standard ones. It passes no
// overall deadline, so the time limit that FakeAPI records comes from the configuration alone.
Outcome dispatch(const std::vector<std::string>& args, const DispatchConfig& config,
                 const std::string& stdinText = "") {
  std::ostringstream out, err;
  std::istringstream in(stdinText);
  int status = Dispatch(Deadline::none(), "vorn lic", kOps, args, config, out, err, in);
  return {status, out.str(), err.str()};
}

// Stands in front of the flag list in each usage text below, even for a bare FlagSet. The three
// escaped bytes are an em dash in UTF-8. The blank after \x94 matters, because a hex escape
// swallows the hex digits that follow it.
const char kUsageHead[] =
    "Global flags (every tier command): --auth NAME, --profile NAME, --api-base-url URL, --json\n"
    "  A command reporting \"no signed credential\" needs --auth <name> \xE2\x80\x94 see "
    "`vorn auth status`.\n";

// Lets the Dispatch tests check when the group help is printed and on which stream; its layout is
// compared with literal text in the WriteOpsHelp test.
std::string helpText(const DispatchConfig& c) {
  std::ostringstream w;
  WriteOpsHelp(w, "vorn lic", kOps, c);
  return w.str();
}

// ---- refusals: status 2, message on stderr, nothing sent ------------------

struct Refusal {
  const char* name;
  std::vector<std::string> args;
  std::string err;  // exact stderr
};

class DispatchRefusal : public ::testing::TestWithParam<Refusal> {};

// A refusal has status 2 and an empty stdout, and the empty call list shows that the mistake was
// found before a request was made.
TEST_P(DispatchRefusal, RefusesWithoutSending) {
  FakeAPI api;
  Outcome r = dispatch(GetParam().args, baseConfig(api));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, GetParam().err);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(api.calls.empty());
}

// Rows with two mistakes fix the order of the checks: blob-put without --a and --b names --a, a
// bad --b comes before the missing --req, and a body that is not an object comes before the
// missing --owner. Identifiers are trimmed first, so " . " is refused as a dot. A flag error
// prints its reason, the global head and the verb's flags; -help leaves out the reason but still
// gives status 2.
INSTANTIATE_TEST_SUITE_P(
    Table, DispatchRefusal,
    ::testing::Values(
        Refusal{"MissingIdentifier",
                {"requests-get"},
                "vorn lic requests-get: --request is required\n"},
        Refusal{"BlankIdentifier",
                {"requests-get", "--request", " \t "},
                "vorn lic requests-get: --request is required\n"},
        Refusal{"DotDotIdentifier",
                {"requests-delete", "--request", ".."},
                "vorn lic requests-delete: --request cannot be \"..\": a dot segment would "
                "address another resource\n"},
        Refusal{"DotIdentifierAfterTrimming",
                {"blob-put", "--a", " . ", "--b", "y", "--req", "r"},
                "vorn lic blob-put: --a cannot be \".\": a dot segment would address another "
                "resource\n"},
        Refusal{"DotIdentifierBeforeLaterMissingOne",
                {"blob-put", "--a", "x", "--b", ".."},
                "vorn lic blob-put: --b cannot be \"..\": a dot segment would address another "
                "resource\n"},
        Refusal{"FirstMissingIdentifierFirst",
                {"blob-put", "--req", "r"},
                "vorn lic blob-put: --a is required\n"},
        Refusal{"MissingRequiredQuery",
                {"requests-list", "--state", "  "},
                "vorn lic requests-list: --state is required\n"},
        Refusal{"InvalidBody",
                {"requests-create", "--org", "o", "--body", "{nope"},
                "vorn lic requests-create: --body is not valid JSON\n"},
        Refusal{"MergeIntoArray",
                {"requests-create", "--org", "o", "--owner", "u", "--body", "[1]"},
                "vorn lic requests-create: --body must be a JSON object to merge --name\n"},
        Refusal{"MergeIntoNull",
                {"requests-create", "--org", "o", "--owner", "u", "--body", " null "},
                "vorn lic requests-create: --body must be a JSON object to merge --name\n"},
        Refusal{"BodyShapeBeforeMissingMergeValue",
                {"requests-create", "--org", "o", "--body", "\"s\""},
                "vorn lic requests-create: --body must be a JSON object to merge --name\n"},
        Refusal{"MissingMergeValue",
                {"requests-create", "--org", "o", "--body", "{}"},
                "vorn lic requests-create: --owner is required\n"},
        Refusal{"MissingRequiredHeader",
                {"blob-put", "--a", "x", "--b", "y"},
                "vorn lic blob-put: --req is required\n"},
        Refusal{"BodyFlagOnlyOnBodyRows",
                {"requests-list", "--body", "x"},
                std::string("flag provided but not defined: -body\n") + kUsageHead +
                    "Usage of vorn lic requests-list:\n"
                    "  -page-size string\n    \tpage_size query filter\n"
                    "  -state string\n    \trequired: request state\n"
                    "  -status string\n    \tfilter by status\n"
                    "  -view string\n    \tview query filter\n"},
        Refusal{"UndefinedFlag",
                {"requests-get", "--request", "r", "--nope=1"},
                std::string("flag provided but not defined: -nope\n") + kUsageHead +
                    "Usage of vorn lic requests-get:\n"
                    "  -request string\n    \trequired: request identifier\n"
                    "  -status string\n    \tfilter by status\n"},
        Refusal{"FlagWithoutValue",
                {"requests-get", "-request"},
                std::string("flag needs an argument: -request\n") + kUsageHead +
                    "Usage of vorn lic requests-get:\n"
                    "  -request string\n    \trequired: request identifier\n"
                    "  -status string\n    \tfilter by status\n"},
        Refusal{"ThirdDash",
                {"requests-get", "---request", "r"},
                std::string("bad flag syntax: ---request\n") + kUsageHead +
                    "Usage of vorn lic requests-get:\n"
                    "  -request string\n    \trequired: request identifier\n"
                    "  -status string\n    \tfilter by status\n"},
        Refusal{"EqualsAfterDashes",
                {"requests-get", "--=r"},
                std::string("bad flag syntax: --=r\n") + kUsageHead +
                    "Usage of vorn lic requests-get:\n"
                    "  -request string\n    \trequired: request identifier\n"
                    "  -status string\n    \tfilter by status\n"},
        Refusal{"HelpAfterVerb",
                {"requests-get", "--request", "r", "-help"},
                std::string(kUsageHead) + "Usage of vorn lic requests-get:\n"
                                          "  -request string\n    \trequired: request identifier\n"
                                          "  -status string\n    \tfilter by status\n"},
        Refusal{"IdempotencyKeyNotOfferedWithoutBodyInMode1",
                {"requests-delete", "--request", "r", "--idempotency-key", "k"},
                std::string("flag provided but not defined: -idempotency-key\n") + kUsageHead +
                    "Usage of vorn lic requests-delete:\n"
                    "  -request string\n    \trequired: request identifier\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Help that follows a mistake goes to stderr with status 2; help that was asked for goes to stdout
// with status 0. One letter too many is enough for the word to be unknown, so no near match is
// run.
TEST(Dispatch, UnknownSubcommandPrintsHelpOnStderr) {
  FakeAPI api;
  DispatchConfig c = baseConfig(api);
  Outcome r = dispatch({"requests-gett"}, c);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn lic: unknown subcommand \"requests-gett\"\n\n" + helpText(c));
  EXPECT_TRUE(api.calls.empty());
}

TEST(Dispatch, UnreadableBodyFile) {
  std::string dir = std::filesystem::temp_directory_path().string();
  // A path that does not exist, and a directory, which exists but cannot be read as a file.
  for (const std::string& file : {std::string("/nonexistent/body.json"), dir}) {
    FakeAPI api;
    Outcome r = dispatch({"requests-create", "--org", "o", "--body-file", file}, baseConfig(api));
    EXPECT_EQ(r.status, 2);
    // rfind with position 0 can match at the very start and nowhere else, so this is a test for a
    // prefix.
    EXPECT_EQ(r.err.rfind("vorn lic requests-create: ", 0), 0u) << r.err;
    // The path must be named, while the reason after it is left open.
    EXPECT_NE(r.err.find(file + ": "), std::string::npos) << r.err;
    EXPECT_TRUE(api.calls.empty());
  }
}

TEST(Dispatch, HelpWordsPrintGroupHelp) {
  // The first element spells out its type so that the bare braces after it can be converted to the
  // same one. An empty word list counts as a request for help.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"help"}, {"-h"}, {"--help"}}) {
    FakeAPI api;
    DispatchConfig c = baseConfig(api);
    Outcome r = dispatch(args, c);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, helpText(c));
    EXPECT_EQ(r.err, "");
  }
}

// ---- what is sent ------------------------------------------------------

struct Sent {
  const char* name;
  std::vector<std::string> args;
  std::string method;
  std::string path;
  // nullopt expects a request without any body, which is not the same as an empty one.
  std::optional<std::string> body;
  // nullopt expects that no header set was passed at all.
  std::optional<Headers> headers;
  // The default lets rows that do not read stdin leave this field out.
  std::string stdinText = "";
};

class DispatchSends : public ::testing::TestWithParam<Sent> {};

TEST_P(DispatchSends, BuildsTheRequest) {
  FakeAPI api;
  DispatchConfig c = baseConfig(api);
  // Keys are switched off because a generated one is random and could not be written into the
  // table's exact header sets.
  c.IdempotencyMode = IdempotencyNone;
  Outcome r = dispatch(GetParam().args, c, GetParam().stdinText);
  // Has to stop the test on failure, as does the count below it, because call is taken from the
  // first recorded entry.
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(api.calls.size(), 1u);
  const Call& call = api.calls[0];
  EXPECT_EQ(call.method, GetParam().method);
  EXPECT_EQ(call.path, GetParam().path);
  EXPECT_EQ(call.body, GetParam().body);
  EXPECT_EQ(call.headers, GetParam().headers);
}

// Two rows traced: requests-list with --view full/x replaces the fixed view=basic, keeps the fixed
// kind as a+b%26c and sorts the keys, while a blank --view leaves view=basic in place.
// MergeIntoBody overwrites the old name, adds owner_id, sorts the keys at both levels and keeps
// the 23-digit id digit for digit. A blank is %20 in a path and + in a query. The first word that
// is not a flag ends parsing, so the --bogus after "help" is not refused.
INSTANTIATE_TEST_SUITE_P(
    Table, DispatchSends,
    ::testing::Values(
        Sent{"IdentifierPercentEncoded",
             {"requests-get", "--request", " a/b c?d;e,f$&+:=@~é "},
             "GET",
             "/software-licensing/v1/requests/a%2Fb%20c%3Fd%3Be%2Cf$&+:=@~%C3%A9"},
        Sent{"RepeatedPlaceholderReplacedEverywhere",
             {"blob-put", "-a", "x y", "-b=2", "--req", "r"},
             "put",
             "/v1/blobs/x%20y/2/x%20y",
             std::nullopt,
             Headers{{"X-Req", "r"}}},
        Sent{"StatusFlagOnGet",
             {"requests-get", "--request", "r", "--status", " ACTIVE "},
             "GET",
             "/software-licensing/v1/requests/r?status=ACTIVE"},
        Sent{"QueriesSortedFixedReplacedEncoded",
             {"requests-list", "--state", "open now", "--page-size", "10", "--view", "full/x",
              "--status", "a+b"},
             "GET",
             "/software-licensing/v1/"
             "requests?kind=a+b%26c&page_size=10&state=open+now&status=a%2Bb&view=full%2Fx"},
        Sent{"FixedKeptWhenQueryEmpty",
             {"requests-list", "--state", "s", "--view", " "},
             "GET",
             "/software-licensing/v1/requests?kind=a+b%26c&state=s&view=basic"},
        Sent{"SameFlagTwiceKeepsLast",
             {"requests-get", "--request", "one", "--request", "two"},
             "GET",
             "/software-licensing/v1/requests/two"},
        Sent{"DotsInsideIdentifiersKept",
             {"blob-put", "--a", "...", "--b", "../x", "--req", "r"},
             "put",
             "/v1/blobs/.../..%2Fx/...",
             std::nullopt,
             Headers{{"X-Req", "r"}}},
        Sent{"NextWordTakenEvenWithDash",
             {"requests-get", "--request", "-x"},
             "GET",
             "/software-licensing/v1/requests/-x"},
        Sent{"WordsAfterNonFlagIgnored",
             {"requests-get", "--request", "r", "help", "--status", "X", "--bogus"},
             "GET",
             "/software-licensing/v1/requests/r"},
        Sent{"DoubleDashEndsFlags",
             {"requests-get", "--request", "r", "--", "--status", "X"},
             "GET",
             "/software-licensing/v1/requests/r"},
        Sent{"RawBodySentUnchanged",
             {"blob-put", "--a", "1", "--b", "2", "--req", "r", "--body", " {\"z\": 1, \"a\": 2} "},
             "put",
             "/v1/blobs/1/2/1",
             " {\"z\": 1, \"a\": 2} ",
             Headers{{"X-Req", "r"}}},
        Sent{"NoBodyWhenBlank",
             {"blob-put", "--a", "1", "--b", "2", "--req", "r", "--body", "  ", "--opt", "o"},
             "put",
             "/v1/blobs/1/2/1",
             std::nullopt,
             Headers{{"X-Opt", "o"}, {"X-Req", "r"}}},
        Sent{"BodyFromStdin",
             {"blob-put", "--a", "1", "--b", "2", "--req", "r", "--body-file", "-", "--body", "{}"},
             "put",
             "/v1/blobs/1/2/1",
             "not json from stdin\n",
             Headers{{"X-Req", "r"}},
             "not json from stdin\n"},
        Sent{"MergeWithoutBodySendsObject",
             {"requests-create", "--org", "o", "--owner", " u1 ", "--trace", "t"},
             "POST",
             "/v1/orgs/o/requests",
             R"({"owner_id":"u1"})",
             Headers{{"X-Trace", "t"}}},
        Sent{
            "MergeIntoBody",
            {"requests-create", "--org", "o", "--owner", "u", "--name", "<n&m>", "--body",
             R"({"z":{"b":1,"a":2},"name":"old","id":12345678901234567890123})"},
            "POST",
            "/v1/orgs/o/requests",
            R"({"id":12345678901234567890123,"name":"\u003cn\u0026m\u003e","owner_id":"u","z":{"a":2,"b":1}})"},
        Sent{"MergeFlagsWithoutBodyRowHaveNoEffect", {"ping"}, "GET", "/v1/ping"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dispatch, MergeRowSendsEmptyObjectWhenNothingGiven) {
  // The merge field is optional here, unlike owner in kOps, so the command is complete without any
  // flag.
  const Op optionalMerge[] = {{.Verb = "make",
                               .Method = "POST",
                               .Path = "/v1/things",
                               .Audience = "tenant-external",
                               .Body = true,
                               .Help = "Make",
                               .BodyMerge = {{"name", "name"}}}};
  FakeAPI api;
  DispatchConfig c = baseConfig(api);
  c.IdempotencyMode = IdempotencyNone;
  std::ostringstream out, err;
  std::istringstream in;
  // Calls Dispatch itself, because the dispatch helper is tied to kOps.
  ASSERT_EQ(Dispatch(Deadline::none(), "vorn x", optionalMerge, {"make"}, c, out, err, in), 0);
  ASSERT_EQ(api.calls.size(), 1u);
  // A row with merge fields sends an object even if nothing goes into it. A row without them, such
  // as blob-put, sends no body in the same situation.
  EXPECT_EQ(api.calls[0].body, "{}");
}

TEST(Dispatch, BodyFileReadUntrimmedAndWinsOverBody) {
  // The process id in the name keeps test runs that happen side by side from sharing a file.
  auto path = std::filesystem::temp_directory_path() /
              ("vorn-dispatch-body-" + std::to_string(::getpid()) + ".json");
  {
    // The inner block closes the stream at its end, so the content is on disk before Dispatch
    // reads it.
    std::ofstream f(path, std::ios::binary);
    // Not valid JSON, and still sent with its newline: text given with --body is checked, but for
    // a row without merge fields a file goes out as it is.
    f << "{invalid but sent}\n";
  }
  FakeAPI api;
  Outcome r = dispatch({"blob-put", "--a", "1", "--b", "2", "--req", "r", "--body", "{\"x\":1}",
                        "--body-file", path.string()},
                       baseConfig(api));
  // Removed before the first ASSERT, which returns from the test on failure and would leave the
  // file behind.
  std::filesystem::remove(path);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(api.calls.size(), 1u);
  EXPECT_EQ(api.calls[0].body, "{invalid but sent}\n");
}

// The prefix and 32 lower-case hex digits, two for each of 16 bytes. It is used with regex_match,
// so nothing may stand before or after.
const std::regex kGeneratedKey("vorn-cli-[0-9a-f]{32}");

TEST(Dispatch, IdempotencyModes) {
  // The cases cover three modes. IdempotencyNone sends no key, IdempotencyBodyOps sends one for a
  // row that has a body, and IdempotencyWrites for a row whose method writes. So requests-delete,
  // which has no body, gets a key in the last mode alone, and blob-put gets one there although its
  // method is in lower case. A key given by flag is trimmed and replaces the generated one.
  struct Case {
    int mode;
    std::vector<std::string> args;
    bool wantKey;            // an Idempotency-Key header is sent
    std::string given = "";  // its expected value when not generated
  } cases[] = {
      {IdempotencyNone, {"requests-create", "--org", "o", "--owner", "u"}, false},
      {IdempotencyBodyOps, {"requests-create", "--org", "o", "--owner", "u"}, true},
      {IdempotencyBodyOps,
       {"requests-create", "--org", "o", "--owner", "u", "--idempotency-key", " k-1 "},
       true,
       "k-1"},
      {IdempotencyBodyOps, {"requests-delete", "--request", "r"}, false},
      {IdempotencyWrites, {"requests-delete", "--request", "r"}, true},
      {IdempotencyWrites,
       {"requests-delete", "--request", "r", "--idempotency-key", "d"},
       true,
       "d"},
      {IdempotencyWrites, {"blob-put", "--a", "1", "--b", "2", "--req", "r"}, true},
      {IdempotencyWrites, {"requests-get", "--request", "r"}, false},
  };
  for (const auto& c : cases) {
    FakeAPI api;
    DispatchConfig config = baseConfig(api);
    config.IdempotencyMode = c.mode;
    Outcome r = dispatch(c.args, config);
    ASSERT_EQ(r.status, 0) << c.args[0] << " mode " << c.mode << ": " << r.err;
    ASSERT_EQ(api.calls.size(), 1u);
    const auto& h = api.calls[0].headers;
    if (!c.wantKey) {
      // Accepts both a missing header set and a set without this header, as a row may have headers
      // of its own.
      EXPECT_TRUE(!h || h->count("Idempotency-Key") == 0) << c.args[0] << " mode " << c.mode;
      continue;
    }
    // Checked with ASSERT because the lines below read the header through h, which must hold a
    // value and the key by then.
    ASSERT_TRUE(h && h->count("Idempotency-Key")) << c.args[0] << " mode " << c.mode;
    if (c.given.empty()) {
      // A generated key cannot be known in advance, so its form is checked and not its value.
      EXPECT_TRUE(std::regex_match(h->at("Idempotency-Key"), kGeneratedKey));
    } else {
      EXPECT_EQ(h->at("Idempotency-Key"), c.given);
    }
  }
}

TEST(Dispatch, GeneratedKeysDiffer) {
  FakeAPI api;
  DispatchConfig c = baseConfig(api);
  c.IdempotencyMode = IdempotencyWrites;
  ASSERT_EQ(dispatch({"requests-delete", "--request", "r"}, c).status, 0);
  ASSERT_EQ(dispatch({"requests-delete", "--request", "r"}, c).status, 0);
  // Both calls land in one FakeAPI, so their keys can be compared side by side.
  ASSERT_EQ(api.calls.size(), 2u);
  // Even with the same words and configuration each run has to make its own key; a key cached in
  // the configuration or the process would fail here.
  EXPECT_NE(api.calls[0].headers->at("Idempotency-Key"),
            api.calls[1].headers->at("Idempotency-Key"));
}

TEST(Dispatch, FlagHelpTexts) {
  FakeAPI api;
  DispatchConfig c = baseConfig(api);
  // An empty text brings out the built-in help line for --body-file; a text set here, as further
  // down, replaces it.
  c.BodyFileHelp = "";
  Outcome r = dispatch({"requests-create", "--help"}, c);
  EXPECT_EQ(r.status, 2);
  // Flags are listed by name, whatever kind of value they feed. The configuration has StatusFlag
  // on, yet -status is absent because this row is a POST. The merge flag -owner is shown with the
  // body field it fills, owner_id.
  EXPECT_EQ(r.err, std::string(kUsageHead) +
                       "Usage of vorn lic requests-create:\n"
                       "  -body string\n    \traw JSON request body\n"
                       "  -body-file string\n"
                       "    \tpath to a file with the raw JSON body ('-' for stdin)\n"
                       "  -idempotency-key string\n    \tidempotency key\n"
                       "  -name string\n    \tsets body.name\n"
                       "  -org string\n    \trequired: org identifier\n"
                       "  -owner string\n    \trequired: sets body.owner_id\n"
                       "  -trace string\n    \tX-Trace request header\n");

  c.BodyFileHelp = "file with the body";
  c.StatusFlag = false;
  // The short form -h after a verb prints the flag list just as --help does.
  r = dispatch({"blob-put", "-h"}, c);
  EXPECT_EQ(r.err, std::string(kUsageHead) +
                       "Usage of vorn lic blob-put:\n"
                       "  -a string\n    \trequired: a identifier\n"
                       "  -b string\n    \trequired: b identifier\n"
                       "  -body string\n    \traw JSON request body\n"
                       "  -body-file string\n    \tfile with the body\n"
                       "  -idempotency-key string\n    \tidempotency key\n"
                       "  -opt string\n    \tX-Opt request header\n"
                       "  -req string\n    \trequired: X-Req request header\n");
}

TEST(Dispatch, StatusQueryRowUsedOnlyWithoutStatusFlag) {
  FakeAPI api;
  DispatchConfig c = baseConfig(api);
  // With the shared flag off, the row's own status query defines --status. With it on, the shared
  // flag takes the name, which is why the usage text in the refusal table shows "filter by
  // status".
  c.StatusFlag = false;
  Outcome r = dispatch({"requests-list", "--state", "s", "--status", "x"}, c);
  ASSERT_EQ(r.status, 0) << r.err;
  // status takes its place among the sorted keys, and the two fixed values are sent along with it.
  EXPECT_EQ(api.calls[0].path,
            "/software-licensing/v1/requests?kind=a+b%26c&state=s&status=x&view=basic");
  // A query row whose flag is an identifier's defines no flag and is never sent.
  r = dispatch({"things-get", "--thing", "t/1", "--q", "v"}, c);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(api.calls[1].path, "/v1/things/t%2F1?q=v");
}

TEST(Dispatch, PassesCallDeadlineAndPrintsAnswer) {
  FakeAPI api;
  api.reply = std::string(R"({"b":1,"a":"<x>"})");
  DispatchConfig c = baseConfig(api);
  // Taken before the call so that the deadline can be bracketed: it is set at some moment between
  // this one and the later Clock::now(), so both bounds have to hold however slow the machine is.
  auto before = Clock::now();
  Outcome r = dispatch({"requests-get", "--request", "r"}, c);
  EXPECT_EQ(r.status, 0);
  // The answer is parsed and printed anew, with sorted keys, two blanks of indent per level and
  // the angle brackets escaped, so the output does not match the bytes received.
  EXPECT_EQ(r.out, "{\n  \"a\": \"\\u003cx\\u003e\",\n  \"b\": 1\n}\n");
  ASSERT_EQ(api.calls.size(), 1u);
  EXPECT_GE(api.calls[0].deadline.at, before + kCallTimeout);
  EXPECT_LE(api.calls[0].deadline.at, Clock::now() + kCallTimeout);
}

TEST(Dispatch, CallTimeoutComesFromTheConfiguration) {
  FakeAPI api;
  DispatchConfig c = baseConfig(api);
  // Replaces the kCallTimeout that the test before this one sees when the field is left alone.
  c.Timeout = std::chrono::milliseconds(2500);
  auto before = Clock::now();
  Outcome r = dispatch({"requests-get", "--request", "r"}, c);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(api.calls.size(), 1u);
  EXPECT_GE(api.calls[0].deadline.at, before + c.Timeout);
  EXPECT_LE(api.calls[0].deadline.at, Clock::now() + c.Timeout);
}

// ---- Emit ----------------------------------------------------------------

TEST(Emit, PrintsByOutcome) {
  // In the JSON row 2.50 is printed as 2.5, while 9007199254740993, which is 2^53 + 1 and has no
  // exact double, keeps its last digit. An empty reply prints an ok line, and a reply that is not
  // JSON is printed as it came plus a newline. If the error hook returns an empty text, the
  // error's own message is printed.
  struct Case {
    const char* name;
    Result<std::string> reply;
    // Installs the error hook for this row; renderText is then what the hook returns.
    bool renderError;
    std::string renderText;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"JSON", std::string("[1,{\"b\":2.50,\"a\":9007199254740993}]"), false, "", 0,
       "[\n  1,\n  {\n    \"a\": 9007199254740993,\n    \"b\": 2.5\n  }\n]\n", ""},
      {"Empty", std::string(), false, "", 0, "vorn lic verb: ok\n", ""},
      {"NotJSON", std::string("plain <text>"), false, "", 0, "plain <text>\n", ""},
      {"Error", Error("emporo request failed: HTTP 404: not found", ErrorKind::API), false, "", 1, "",
       "vorn lic verb: emporo request failed: HTTP 404: not found\n"},
      {"RenderedError", Error("HTTP 403", ErrorKind::API), true, "access denied to /v1/x/{id}", 1, "",
       "vorn lic verb: access denied to /v1/x/{id}\n"},
      {"RenderErrorDeclines", Error("HTTP 500", ErrorKind::API), true, "", 1, "",
       "vorn lic verb: HTTP 500\n"},
      // The request was only shown: nothing more to print, and no failure.
      {"DryRun", Error("dry run: nothing sent", ErrorKind::DryRun), true, "rendered", 0, "",
       ""},
  };
  for (auto& c : cases) {
    FakeAPI api;
    api.reply = c.reply;
    DispatchConfig config = baseConfig(api);
    std::string seenTemplate;
    if (c.renderError) {
      // Captures by reference, which holds because config, c and seenTemplate all live until the
      // end of the same loop pass.
      config.RenderError = [&](std::string_view tmpl, const Error& e) {
        seenTemplate = std::string(tmpl);
        // Also shows that the hook is skipped for a dry run: that row installs it with an error of
        // another kind, so calling it would fail here.
        EXPECT_TRUE(e.is(ErrorKind::API));
        return c.renderText.empty() ? std::string() : c.renderText;
      };
    }
    std::ostringstream out, err;
    // Passes the real path for the request and, at the end, the path template. The template
    // reaches the error hook and still has {id} where the request has 1.
    int status = Emit(Deadline::none(), "GET", "/v1/x/1?a=b", std::nullopt, config, std::nullopt,
                      out, err, "vorn lic verb", "/v1/x/{id}");
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(out.str(), c.out) << c.name;
    EXPECT_EQ(err.str(), c.err) << c.name;
    // The dry-run row has status 0 and is left out, since the hook does not run there and
    // seenTemplate stays empty.
    if (c.renderError && c.status != 0) {
      EXPECT_EQ(seenTemplate, "/v1/x/{id}") << c.name;
    }
    ASSERT_EQ(api.calls.size(), 1u);
    EXPECT_EQ(api.calls[0].path, "/v1/x/1?a=b");
  }
}

TEST(Emit, DeadlineIsTheEarlierOfContextAndTimeout) {
  FakeAPI api;
  DispatchConfig c = baseConfig(api);
  std::ostringstream out, err;
  auto before = Clock::now();
  // There is no outer deadline here, so the 50 ms timeout alone sets the limit.
  Emit(Deadline::none(), "GET", "/p", std::nullopt, c, std::nullopt, out, err, "l", "/p",
       std::chrono::milliseconds(50));
  Deadline early = Deadline::in(std::chrono::milliseconds(10));
  // Now the outer deadline of 10 ms is far earlier than the 60-second timeout. It has to be passed
  // on unchanged, so it can be compared for equality where the first call needs bounds.
  Emit(early, "GET", "/p", std::nullopt, c, std::nullopt, out, err, "l", "/p",
       std::chrono::milliseconds(60000));
  ASSERT_EQ(api.calls.size(), 2u);
  EXPECT_GE(api.calls[0].deadline.at, before + std::chrono::milliseconds(50));
  EXPECT_LE(api.calls[0].deadline.at, Clock::now() + std::chrono::milliseconds(50));
  EXPECT_EQ(api.calls[1].deadline.at, early.at);
}

// ---- group help --------------------------------------------------------------

TEST(WriteOpsHelp, LayoutWithVerbWidthAndHelpFlags) {
  const Op ops[] = {
      {.Verb = "get", .Method = "GET", .Path = "/x/{id}", .IDs = {"id", "sub"}, .Help = "Get"},
      {.Verb = "a-very-long-verb", .Method = "POST", .Path = "/x", .Help = "Long"},
      {.Verb = "exact", .Method = "GET", .Path = "/x", .Help = "Exact"},
  };
  DispatchConfig c;
  // Verbs are padded to five columns and then followed by one blank: "get" gets two blanks of
  // padding, "exact" fills the width, and the longer verb is neither cut nor moved to a line of
  // its own.
  c.VerbWidth = 5;
  std::ostringstream w;
  WriteOpsHelp(w, "vorn grp", ops, c);
  EXPECT_EQ(w.str(),
            "vorn grp\n\nUsage:\n  vorn grp <subcommand> [flags]\n\nSubcommands:\n"
            "  get   Get --id <id> --sub <id>\n"
            "  a-very-long-verb Long\n"
            "  exact Exact\n"
            "\n");
  // The hook's text is added behind a row's help as it is, so it has to bring its own leading
  // blank. An empty string leaves the row unchanged.
  c.HelpFlags = [](const Op& op) {
    return op.Method == "POST" ? std::string(" [--body JSON]") : std::string();
  };
  // Zero switches the padding off; the single blank between verb and help remains.
  c.VerbWidth = 0;
  std::ostringstream w2;
  WriteOpsHelp(w2, "vorn grp", ops, c);
  EXPECT_EQ(w2.str(),
            "vorn grp\n\nUsage:\n  vorn grp <subcommand> [flags]\n\nSubcommands:\n"
            "  get Get --id <id> --sub <id>\n"
            "  a-very-long-verb Long [--body JSON]\n"
            "  exact Exact\n"
            "\n");
}

// ---- helpers -------------------------------------------------------------

TEST(Encodings, PathSegmentAndQueryComponent) {
  // The two encoders differ in two ways. A path segment keeps $&+:=@, which a query component has
  // to encode because & and = and + have a meaning there, and a blank is %20 in the one and + in
  // the other. Encoding goes byte by byte with upper-case hex, so C3 A9 becomes %C3%A9, and a byte
  // such as FF that is not valid UTF-8 is handled alike.
  struct Case {
    std::string in, segment, query;
  } cases[] = {
      {"AZaz09-_.~", "AZaz09-_.~", "AZaz09-_.~"},
      {"$&+:=@", "$&+:=@", "%24%26%2B%3A%3D%40"},
      {"a b/c?d;e,f#%", "a%20b%2Fc%3Fd%3Be%2Cf%23%25", "a+b%2Fc%3Fd%3Be%2Cf%23%25"},
      {"\xC3\xA9\x01\xFF", "%C3%A9%01%FF", "%C3%A9%01%FF"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapePathSegment(c.in), c.segment) << c.in;
    EXPECT_EQ(EscapeQueryComponent(c.in), c.query) << c.in;
  }
}

TEST(Predicates, IsWrite) {
  // Letter case does not matter, which the lower-case method of blob-put depends on.
  for (const char* m : {"POST", "put", "Patch", "delete"}) EXPECT_TRUE(IsWrite(m)) << m;
  // "POSTS" shows that the whole word has to match and not just its beginning; an empty method is
  // not a write.
  for (const char* m : {"GET", "HEAD", "OPTIONS", "", "POSTS"}) EXPECT_FALSE(IsWrite(m)) << m;
}

TEST(NewIdempotencyKey, RandomAndFallbackForms) {
  EXPECT_TRUE(std::regex_match(NewIdempotencyKey(), kGeneratedKey));
  // Stands in for the random source with bytes that are easy to read: byte i is i * 17, so 0, 17,
  // 34 up to 255 come out as 00, 11, 22 up to ff. Returning true reports that the buffer was
  // filled.
  auto fixed = [](unsigned char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 17);
    return true;
  };
  // The default time is the clock's epoch and leaves no trace in the key, which shows that the
  // time is not used while the source works.
  EXPECT_EQ(NewIdempotencyKeyFrom(fixed, {}), "vorn-cli-00112233445566778899aabbccddeeff");
  // Reports that no random bytes could be had, so the key has to be made from the time passed in.
  auto failing = [](unsigned char*, size_t) { return false; };
  // 2026-03-04T05:06:07.000000089Z
  std::chrono::system_clock::time_point t{std::chrono::seconds(1772600767) +
                                          std::chrono::nanoseconds(89)};
  // The fraction has nine digits with leading zeros, so 89 ns appears as .000000089. The time
  // point above needs a system_clock that counts nanoseconds, as libstdc++ has; with a coarser
  // clock it would not compile.
  EXPECT_EQ(NewIdempotencyKeyFrom(failing, t), "vorn-cli-20260304T050607.000000089Z");
}

TEST(ReadBody, Sources) {
  std::istringstream in("from stdin");
  auto r = ReadBody("{\"a\":1}", " - ", in);  // trimmed to "-" only for the emptiness check
  ASSERT_FALSE(r.ok());                       // the file " - " does not exist
  std::istringstream in2("from stdin");
  // An exact "-" selects the stream; the variant with blanks above was looked up as a file name.
  r = ReadBody("", "-", in2);
  ASSERT_TRUE(r.ok());
  // The first * opens the Result and the second the optional inside it, so both have to hold a
  // value.
  EXPECT_EQ(**r, "from stdin");
  // Blank text in both places means that no body was given, which is a success with an empty
  // optional and not an error. The stream can be left out when stdin is not wanted.
  r = ReadBody(" \n ", " ");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->has_value());
  // The blanks around valid JSON are accepted and kept, so the caller sends what was typed.
  r = ReadBody("\t[1, 2]\n", "");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(**r, "\t[1, 2]\n");
  // 1e309 is above the largest double, about 1.8e308, so a check that converted numbers to double
  // and refused infinity would reject this text.
  r = ReadBody(R"({"a":1e309,"b":-1E+400})", "");  // beyond double range, still JSON
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(**r, R"({"a":1e309,"b":-1E+400})");
  r = ReadBody("[1,", "");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "--body is not valid JSON");
}

// A body file may be a pipe (process substitution gives a /dev/fd path);
// a larger body than the limit is refused instead of filling memory.
TEST(ReadBody, PipesAndTheSizeLimit) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const std::string body = "{\"piped\":1}";
  // Written before there is a reader. That works because these 11 bytes fit into the pipe's
  // buffer, so write returns at once.
  ASSERT_EQ(::write(p[1], body.data(), body.size()), static_cast<ssize_t>(body.size()));
  ::close(p[1]);
  // The write end is closed by now; while it was open, reading to the end would wait for more data
  // without stopping. The read end has to stay open until the call returns, because the /dev/fd
  // path names it.
  auto piped = ReadBody("", "/dev/fd/" + std::to_string(p[0]));
  ::close(p[0]);
  ASSERT_TRUE(piped.ok()) << piped.error().message;
  EXPECT_EQ(**piped, body);

  const auto huge = std::filesystem::temp_directory_path() /
                    ("vorn-dispatch-huge-" + std::to_string(::getpid()) + ".json");
  // Makes an empty file, since resize_file needs one that exists.
  std::ofstream(huge).close();
  std::filesystem::resize_file(huge, kBodyLimit + 1);  // sparse: refused by its size
  auto big = ReadBody("", huge.string());
  // Done before the assertions, so that a failure does not leave the file behind.
  std::filesystem::remove(huge);
  ASSERT_FALSE(big.ok());
  // The limit is written out in the text while the file's size is taken from kBodyLimit, so the
  // two have to be changed together.
  EXPECT_EQ(big.error().message, "read " + huge.string() + ": more than 64 MiB, the limit");
}

TEST(FlagSet, ParsingForms) {
  std::ostringstream err;
  FlagSet fs("cmd", err);
  ASSERT_TRUE(fs.define("a", "A"));
  ASSERT_TRUE(fs.define("b", "B"));
  ASSERT_TRUE(fs.define("c", "C"));
  // A name that is already defined is refused through the return value, so the caller can find out
  // and go on.
  EXPECT_FALSE(fs.define("a", "again"));
  // -a takes the next word, --b=x=y is split at its first equals sign and leaves x=y, and -c= sets
  // an empty value. The lone "-" is not a flag and ends parsing, so the second --a stays in rest()
  // and a keeps the value 1.
  ASSERT_EQ(fs.parse({"-a", "1", "--b=x=y", "-c=", "-", "--a", "ignored"}), FlagSet::Outcome::Ok);
  EXPECT_EQ(fs.value("a"), "1");
  EXPECT_EQ(fs.value("b"), "x=y");
  EXPECT_EQ(fs.value("c"), "");
  EXPECT_EQ(fs.rest(), (std::vector<std::string>{"-", "--a", "ignored"}));
  // A successful parse writes nothing. The help check below depends on this too, as it uses the
  // same stream and compares all of its content.
  EXPECT_EQ(err.str(), "");
  FlagSet help("cmd", err);
  // --h is understood although no flag was defined, and gives its own outcome, so a caller can
  // tell it from a parse that went through. With no flags to list, the usage ends after its
  // heading.
  EXPECT_EQ(help.parse({"--h"}), FlagSet::Outcome::Help);
  EXPECT_EQ(err.str(), std::string(kUsageHead) + "Usage of cmd:\n");
}

}  // namespace
}  // namespace vorn::dispatch

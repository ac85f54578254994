/*
 * Runs a table of subcommands through the dispatcher against a fake request function, then
 * compares the exit status, both output streams and the recorded requests with literal
 * expectations. Argument lists go in as a user would type them. They come out either as a refusal
 * with status 2 and nothing recorded, or as a recorded method, path, body and header set. Later
 * tests call the lower layers directly: performing one request, group help, the escaping
 * functions, key generation, body reading and flag parsing. The fake is reached through a pointer
 * held in the configuration, so a test creates it first and keeps it alive while the configuration
 * is in use.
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
#include "text/report.h"

namespace vorn::dispatch {
namespace {

// The third member marks a row as required, and the fourth replaces the default help text "<name>
// query filter". The "status" row has the same flag name as the group-wide status flag that
// baseConfig turns on, so it takes effect when that setting is off.
const QueryFlag kListQueries[] = {{"page_size", "page-size"},
                                  {"state", "state", true, "request state"},
                                  {"view", "view"},
                                  {"status", "status"}};
// Fixed pairs are sent without a flag. "view" also has a query row, so a nonblank --view replaces
// "basic". The value of "kind" holds a space and an ampersand to show that fixed values are
// encoded too: it is sent as kind=a+b%26c.
const FixedQuery kListFixed[] = {{"view", "basic"}, {"kind", "a b&c"}};
const HeaderFlag kCreateHeaders[] = {{"X-Trace", "trace"}};
// Here the flag name comes first and the body field second, the reverse of the query and header
// rows, where the flag is second. So --owner sets owner_id in the body.
const BodyField kCreateMerge[] = {{"name", "name"}, {"owner", "owner_id", true}};
const HeaderFlag kBlobHeaders[] = {{"X-Req", "req", true}, {"X-Opt", "opt"}};
// The first row's flag collides with the {thing} placeholder of its operation, which already
// defines --thing as the identifier.
const QueryFlag kThingQueries[] = {{"thing", "thing"}, {"q", "q"}};
// Required, yet attached to an operation that takes no body. The "ping" case sends its request
// without --ignored, which shows that merge rows are skipped there, their required check included.
const BodyField kPingMerge[] = {{"ignored", "ignored", true}};

// Rows are shaped to reach particular branches: blob-put spells its method in lower case and uses
// {a} twice in its path, and ping has merge fields without a body. Usage texts and paths expected
// further down are derived from these rows, so a changed row means changed expectations.
const Op kOps[] = {
    {.Verb = "requests-get",
     .Method = "GET",
     .Path = "/software-licensing/v1/requests/{request}",
     .Audience = "tenant-external",
     .Help = "Get one request"},
    {.Verb = "requests-list",
     .Method = "GET",
     .Path = "/software-licensing/v1/requests",
     .Audience = "tenant-external",
     .Help = "List requests",
     .Queries = kListQueries,
     .Fixed = kListFixed},
    {.Verb = "requests-create",
     .Method = "POST",
     .Path = "/v1/orgs/{org}/requests",
     .Audience = "tenant-external",
     .Body = true,
     .Help = "Create a request",
     .Headers = kCreateHeaders,
     .BodyMerge = kCreateMerge},
    {.Verb = "requests-delete",
     .Method = "DELETE",
     .Path = "/v1/requests/{request}",
     .Audience = "tenant-external",
     .Help = "Delete a request"},
    {.Verb = "blob-put",
     .Method = "put",
     .Path = "/v1/blobs/{a}/{b}/{a}",
     .Audience = "tenant-external",
     .Body = true,
     .Help = "Upload",
     .Headers = kBlobHeaders},
    {.Verb = "things-get",
     .Method = "GET",
     .Path = "/v1/things/{thing}",
     .Audience = "tenant-external",
     .Help = "Get a thing",
     .Queries = kThingQueries},
    {.Verb = "ping",
     .Method = "GET",
     .Path = "/v1/ping",
     .Audience = "tenant-external",
     .Help = "Ping",
     .BodyMerge = kPingMerge},
};

using Headers = std::map<std::string, std::string>;

// One recorded request. The optionals keep "not sent" apart from "sent but empty", a difference
// that the expectations rely on.
struct Call {
  util::Deadline deadline;
  std::string method;
  std::string path;
  std::optional<std::string> body;
  std::optional<Headers> headers;
};

// The request function of a group, recording every call it is asked to make.
struct FakeAPI {
  std::vector<Call> calls;
  // Returned unchanged for each call. The default is a successful answer with an empty body; a
  // test that needs another outcome assigns this before dispatching.
  util::Result<Answer> reply = Answer{};

  // The returned function captures this object by pointer, so the object must stay at its address
  // and outlive any configuration that holds the function. Calls are appended, which lets one fake
  // serve several dispatches, with calls[0] being the first.
  RequestFunc func() {
    return [this](util::Deadline d, net::Request r) -> util::Result<Answer> {
      // An empty header map is recorded as no headers, so table rows that expect none can leave
      // the member out.
      std::optional<Headers> h;
      if (!r.Headers.empty()) h = Headers(r.Headers.begin(), r.Headers.end());
      std::optional<std::string> body;
      // The flag decides, not the length of the text: an empty body that is really sent would be
      // recorded as an empty string.
      if (r.HasBody) body = r.Body;
      calls.push_back({d, r.Method, r.Url, body, h});
      return reply;
    };
  }
};

// Settings shared by the tests: idempotency keys on operations that take a body, and a group-wide
// --status flag. Tests that need other settings change the returned copy before dispatching.
DispatchConfig baseConfig(FakeAPI& api) {
  DispatchConfig c;
  c.Settings.Idempotency = IdempotencyMode::BodyOps;
  c.Settings.IdempotencyHelp = "idempotency key";
  c.Settings.StatusFlag = true;
  c.Settings.StatusHelp = "filter by status";
  c.Settings.VerbWidth = 16;
  c.Request = api.func();
  return c;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs one command line over kOps with in-memory streams. The dispatcher's result goes through
// text::render, which writes the error text to err and yields the exit status, so the tests see
// what a shell user would. The status is stored before the strings are taken because rendering is
// what fills err.
Outcome dispatch(const std::vector<std::string>& args, const DispatchConfig& config,
                 const std::string& stdinText = "") {
  std::ostringstream out, err;
  std::istringstream in(stdinText);
  int status = text::render(err, dispatch::dispatch(util::Deadline::none(), "vorn lic", kOps, args,
                                                    config, util::Streams{in, out, err}));
  return {status, out.str(), err.str()};
}

// Text that precedes the "Usage of" line whenever flag usage is printed. The three escaped bytes
// are the UTF-8 form of an em dash, spelled out so that the comparison does not depend on the
// source encoding.
const char kUsageHead[] =
    "Global flags (every tier command): --auth NAME, --profile NAME, --api-base-url URL, --json\n"
    "  A command reporting \"no signed credential\" needs --auth <name> \xE2\x80\x94 see "
    "`vorn auth status`.\n";

// Builds the expected help with the same writer that the dispatcher is compared against. Tests
// using it therefore check where and when help appears; the layout itself is pinned by literal
// text in the OpsHelp test.
std::string helpText(const DispatchConfig& c) {
  std::ostringstream w;
  writeOpsHelp(w, "vorn lic", kOps, c.Settings);
  return w.str();
}

// ---- refusals: status 2, message on stderr, nothing sent ------------------

struct Refusal {
  // Becomes part of the gtest test name, so it must be unique within the table and made of
  // letters, digits or underscores.
  const char* name;
  std::vector<std::string> args;
  std::string err;  // exact stderr
};

class DispatchRefusal : public ::testing::TestWithParam<Refusal> {};

// The empty call list matters as much as the message: a refusal must happen before the request
// function is reached, or a delete with a bad identifier could already have been carried out.
TEST_P(DispatchRefusal, RefusesWithoutSending) {
  FakeAPI api;
  Outcome r = dispatch(GetParam().args, baseConfig(api));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, GetParam().err);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(api.calls.empty());
}

// Several rows fix the order of checks. Identifiers go in path order, so "--b .." is refused
// before the missing --req header is noticed. The shape of the body is checked before missing
// merge values, and that message names the first merge row: passing only --owner with "[1]" still
// reports --name. Values are trimmed before they are tested, so " . " counts as a dot segment and
// " \t " as missing. Asking for help after a verb also ends with status 2 and prints on stderr.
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

TEST(Dispatch, UnknownSubcommandPrintsHelpOnStderr) {
  FakeAPI api;
  DispatchConfig c = baseConfig(api);
  Outcome r = dispatch({"requests-gett"}, c);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // The help follows the message after one blank line, so a mistyped verb shows the valid ones at
  // once.
  EXPECT_EQ(r.err, "vorn lic: unknown subcommand \"requests-gett\"\n\n" + helpText(c));
  EXPECT_TRUE(api.calls.empty());
}

// Covers a path that does not exist and one that exists but is a directory, so a failure other
// than a missing file is exercised too.
TEST(Dispatch, UnreadableBodyFile) {
  std::string dir = std::filesystem::temp_directory_path().string();
  for (const std::string& file : {std::string("/nonexistent/body.json"), dir}) {
    FakeAPI api;
    Outcome r = dispatch({"requests-create", "--org", "o", "--body-file", file}, baseConfig(api));
    EXPECT_EQ(r.status, 2);
    // Only the prefix and the path are compared, because the reason that follows comes from the
    // system and may be worded differently. Searching backwards from position 0 can match only at
    // the start, which makes this a starts-with test.
    EXPECT_EQ(r.err.rfind("vorn lic requests-create: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(file + ": "), std::string::npos) << r.err;
    EXPECT_TRUE(api.calls.empty());
  }
}

TEST(Dispatch, HelpWordsPrintGroupHelp) {
  // No arguments at all counts as a request for help. Unlike help after a verb, group help goes to
  // stdout with status 0. The first element spells out its type because bare braces alone would
  // give the compiler nothing to deduce the list's element type from.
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
  // The method is expected exactly as the operation spells it, so blob-put sends "put" and not
  // "PUT".
  std::string method;
  // Path plus query, with keys in sorted order. For the row with --view full/x, the fixed
  // view=basic is replaced, "open now" becomes open+now and "a+b" becomes a%2Bb, giving kind,
  // page_size, state, status, view. A blank --view keeps the fixed value. An identifier "../x" is
  // accepted because its slash is encoded: "..%2Fx" is a single segment and not a dot segment.
  std::string path;
  std::optional<std::string> body;
  std::optional<Headers> headers;
  // Offered on standard input; it reaches the request only when --body-file is "-". That row also
  // passes --body "{}" to show that the file flag wins.
  std::string stdinText = "";
};

class DispatchSends : public ::testing::TestWithParam<Sent> {};

TEST_P(DispatchSends, BuildsTheRequest) {
  FakeAPI api;
  DispatchConfig c = baseConfig(api);
  // With keys enabled, body operations would carry a random header value that a fixed table cannot
  // predict.
  c.Settings.Idempotency = IdempotencyMode::None;
  Outcome r = dispatch(GetParam().args, c, GetParam().stdinText);
  // A fatal check, since a refused command records nothing and calls[0] below would be out of
  // range.
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(api.calls.size(), 1u);
  const Call& call = api.calls[0];
  EXPECT_EQ(call.method, GetParam().method);
  EXPECT_EQ(call.path, GetParam().path);
  EXPECT_EQ(call.body, GetParam().body);
  EXPECT_EQ(call.headers, GetParam().headers);
}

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

// With an optional merge row and no flags given, the body is an empty object rather than absent.
// Compare blob-put, which has no merge rows and sends no body when none is given.
TEST(Dispatch, MergeRowSendsEmptyObjectWhenNothingGiven) {
  static const BodyField merge[] = {{"name", "name"}};
  const Op optionalMerge[] = {{.Verb = "make",
                               .Method = "POST",
                               .Path = "/v1/things",
                               .Audience = "tenant-external",
                               .Body = true,
                               .Help = "Make",
                               .BodyMerge = merge}};
  FakeAPI api;
  DispatchConfig c = baseConfig(api);
  c.Settings.Idempotency = IdempotencyMode::None;
  std::ostringstream out, err;
  std::istringstream in;
  // Calls the dispatcher directly because the local wrapper is bound to kOps.
  ASSERT_TRUE(dispatch::dispatch(util::Deadline::none(), "vorn x", optionalMerge, {"make"}, c,
                                 util::Streams{in, out, err})
                  .ok());
  ASSERT_EQ(api.calls.size(), 1u);
  EXPECT_EQ(api.calls[0].body, "{}");
}

// The content is deliberately not JSON. Text given through --body is checked for valid syntax,
// while file content goes out as read, including the final newline.
TEST(Dispatch, BodyFileReadUntrimmedAndWinsOverBody) {
  // The process id keeps test processes running at the same time from sharing the file.
  auto path = std::filesystem::temp_directory_path() /
              ("vorn-dispatch-body-" + std::to_string(::getpid()) + ".json");
  {
    // The enclosing scope closes the stream, so the text is flushed to disk before the dispatcher
    // opens the file.
    std::ofstream f(path, std::ios::binary);
    f << "{invalid but sent}\n";
  }
  FakeAPI api;
  Outcome r = dispatch({"blob-put", "--a", "1", "--b", "2", "--req", "r", "--body", "{\"x\":1}",
                        "--body-file", path.string()},
                       baseConfig(api));
  // Removed before the fatal checks, which would otherwise return early and leave the file behind.
  std::filesystem::remove(path);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(api.calls.size(), 1u);
  EXPECT_EQ(api.calls[0].body, "{invalid but sent}\n");
}

// Thirty-two hex digits stand for 16 random bytes. The tests use regex_match, which must cover the
// whole string, so extra characters before or after fail.
const std::regex kGeneratedKey("vorn-cli-[0-9a-f]{32}");

// BodyOps goes by whether the operation takes a body, Writes by its method. That is why
// requests-delete has no key under BodyOps but gets one under Writes, and why blob-put qualifies
// with its lower-case "put". A key given by the user replaces the generated one after trimming: "
// k-1 " is sent as "k-1".
TEST(Dispatch, IdempotencyModes) {
  struct Case {
    IdempotencyMode mode;
    std::vector<std::string> args;
    bool wantKey;            // an Idempotency-Key header is sent
    std::string given = "";  // its expected value when not generated
  } cases[] = {
      {IdempotencyMode::None, {"requests-create", "--org", "o", "--owner", "u"}, false},
      {IdempotencyMode::BodyOps, {"requests-create", "--org", "o", "--owner", "u"}, true},
      {IdempotencyMode::BodyOps,
       {"requests-create", "--org", "o", "--owner", "u", "--idempotency-key", " k-1 "},
       true,
       "k-1"},
      {IdempotencyMode::BodyOps, {"requests-delete", "--request", "r"}, false},
      {IdempotencyMode::Writes, {"requests-delete", "--request", "r"}, true},
      {IdempotencyMode::Writes,
       {"requests-delete", "--request", "r", "--idempotency-key", "d"},
       true,
       "d"},
      {IdempotencyMode::Writes, {"blob-put", "--a", "1", "--b", "2", "--req", "r"}, true},
      {IdempotencyMode::Writes, {"requests-get", "--request", "r"}, false},
  };
  for (const auto& c : cases) {
    FakeAPI api;
    DispatchConfig config = baseConfig(api);
    config.Settings.Idempotency = c.mode;
    Outcome r = dispatch(c.args, config);
    ASSERT_EQ(r.status, 0) << c.args[0] << " mode " << int(c.mode) << ": " << r.err;
    ASSERT_EQ(api.calls.size(), 1u);
    const auto& h = api.calls[0].headers;
    if (!c.wantKey) {
      // Either form of absence passes: no headers at all, or headers without this one.
      EXPECT_TRUE(!h || h->count("Idempotency-Key") == 0) << c.args[0] << " mode " << int(c.mode);
      continue;
    }
    ASSERT_TRUE(h && h->count("Idempotency-Key")) << c.args[0] << " mode " << int(c.mode);
    if (c.given.empty()) {
      EXPECT_TRUE(std::regex_match(h->at("Idempotency-Key"), kGeneratedKey));
    } else {
      EXPECT_EQ(h->at("Idempotency-Key"), c.given);
    }
  }
}

// Two identical commands through one configuration must not share a key, since a server that
// honours such keys could take the second command for a retry of the first.
TEST(Dispatch, GeneratedKeysDiffer) {
  FakeAPI api;
  DispatchConfig c = baseConfig(api);
  c.Settings.Idempotency = IdempotencyMode::Writes;
  ASSERT_EQ(dispatch({"requests-delete", "--request", "r"}, c).status, 0);
  ASSERT_EQ(dispatch({"requests-delete", "--request", "r"}, c).status, 0);
  ASSERT_EQ(api.calls.size(), 2u);
  EXPECT_NE(api.calls[0].headers->at("Idempotency-Key"),
            api.calls[1].headers->at("Idempotency-Key"));
}

// Flags are listed alphabetically whatever their source, and required ones get a "required: "
// prefix. The list for requests-create has no -status although the setting is on, because the
// group-wide flag is not offered on this POST operation.
TEST(Dispatch, FlagHelpTexts) {
  FakeAPI api;
  DispatchConfig c = baseConfig(api);
  // An empty setting selects the built-in help line for --body-file; the second half of the test
  // sets a text and expects that one instead.
  c.Settings.BodyFileHelp = "";
  Outcome r = dispatch({"requests-create", "--help"}, c);
  EXPECT_EQ(r.status, 2);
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

  c.Settings.BodyFileHelp = "file with the body";
  c.Settings.StatusFlag = false;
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
  // With the group-wide flag off, the operation's own "status" row defines --status, and its value
  // is sorted into the query like the others.
  c.Settings.StatusFlag = false;
  Outcome r = dispatch({"requests-list", "--state", "s", "--status", "x"}, c);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(api.calls[0].path,
            "/software-licensing/v1/requests?kind=a+b%26c&state=s&status=x&view=basic");
  // A query row whose flag is an identifier's defines no flag and is never sent.
  r = dispatch({"things-get", "--thing", "t/1", "--q", "v"}, c);
  ASSERT_EQ(r.status, 0) << r.err;
  // The identifier fills the path as t%2F1, and the colliding query row adds no "thing=" to the
  // query; the ordinary row "q" still does.
  EXPECT_EQ(api.calls[1].path, "/v1/things/t%2F1?q=v");
}

TEST(Dispatch, PassesCallDeadlineAndPrintsAnswer) {
  FakeAPI api;
  api.reply = Answer{.Body = R"({"b":1,"a":"<x>"})"};
  DispatchConfig c = baseConfig(api);
  // The exact deadline cannot be known, so it is bracketed: not earlier than this instant plus the
  // timeout, and not later than the time of the check plus the timeout.
  auto before = util::Clock::now();
  Outcome r = dispatch({"requests-get", "--request", "r"}, c);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\n  \"a\": \"\\u003cx\\u003e\",\n  \"b\": 1\n}\n");
  ASSERT_EQ(api.calls.size(), 1u);
  EXPECT_GE(api.calls[0].deadline.At, before + util::kTierCallTimeout);
  EXPECT_LE(api.calls[0].deadline.At, util::Clock::now() + util::kTierCallTimeout);
}

TEST(Dispatch, CallTimeoutComesFromTheConfiguration) {
  FakeAPI api;
  DispatchConfig c = baseConfig(api);
  // The bounds below use this value, so a dispatcher that ignored the setting and kept a different
  // default would fall outside them.
  c.Timeout = std::chrono::milliseconds(2500);
  auto before = util::Clock::now();
  Outcome r = dispatch({"requests-get", "--request", "r"}, c);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(api.calls.size(), 1u);
  EXPECT_GE(api.calls[0].deadline.At, before + c.Timeout);
  EXPECT_LE(api.calls[0].deadline.At, util::Clock::now() + c.Timeout);
}

// ---- perform ----------------------------------------------------------------

net::Request getRequest(std::string url) {
  net::Request r;
  r.Method = "GET";
  r.Url = std::move(url);
  return r;
}

// An empty answer prints a line ending in "ok", so success is visible, while an answer marked
// Shown prints nothing. JSON numbers are normalised without losing integers: 2.50 becomes 2.5, and
// 9007199254740993, which is 2^53 + 1 and has no exact double, keeps its last digit. Text that is
// not JSON is printed as it stands plus a newline, without escaping.
TEST(Perform, PrintsByOutcome) {
  struct Case {
    const char* name;
    util::Result<Answer> reply;
    // Whether a custom error renderer is installed for the case; without one the error's own
    // message is printed.
    bool renderError;
    // What that renderer returns. An empty text means it declines, and the output falls back to
    // the error's own message, as in the HTTP 500 case.
    std::string renderText;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"JSON", Answer{.Body = "[1,{\"b\":2.50,\"a\":9007199254740993}]"}, false, "", 0,
       "[\n  1,\n  {\n    \"a\": 9007199254740993,\n    \"b\": 2.5\n  }\n]\n", ""},
      {"Empty", Answer{}, false, "", 0, "vorn lic verb: ok\n", ""},
      {"NotJSON", Answer{.Body = "plain <text>"}, false, "", 0, "plain <text>\n", ""},
      {"Error", util::Error("emporo request failed: HTTP 404: not found", util::ErrorKind::API),
       false, "", 1, "", "vorn lic verb: emporo request failed: HTTP 404: not found\n"},
      {"RenderedError", util::Error("HTTP 403", util::ErrorKind::API), true,
       "access denied to /v1/x/{id}", 1, "", "vorn lic verb: access denied to /v1/x/{id}\n"},
      {"RenderErrorDeclines", util::Error("HTTP 500", util::ErrorKind::API), true, "", 1, "",
       "vorn lic verb: HTTP 500\n"},
      // The request was only shown: nothing more to print, and no failure.
      {"DryRun", Answer{.Body = {}, .Shown = true}, true, "rendered", 0, "", ""},
  };
  for (auto& c : cases) {
    FakeAPI api;
    api.reply = c.reply;
    DispatchConfig config = baseConfig(api);
    std::string seenTemplate;
    if (c.renderError) {
      // The renderer is given the path template and not the expanded URL, so a message can speak
      // of /v1/x/{id} without the identifier. The template is copied because the view need not
      // outlast the call.
      config.RenderError = [&](std::string_view tmpl, const util::Error& e) {
        seenTemplate = std::string(tmpl);
        EXPECT_TRUE(e.is(util::ErrorKind::API));
        return c.renderText.empty() ? std::string() : c.renderText;
      };
    }
    std::ostringstream out, err;
    std::istringstream in;
    int status =
        text::render(err, perform(util::Deadline::none(), "vorn lic verb", "/v1/x/{id}",
                                  getRequest("/v1/x/1?a=b"), config, util::Streams{in, out, err}));
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(out.str(), c.out) << c.name;
    EXPECT_EQ(err.str(), c.err) << c.name;
    // Limited to failing cases, since on success there is no error to hand to the renderer and
    // seenTemplate stays empty.
    if (c.renderError && c.status != 0) {
      EXPECT_EQ(seenTemplate, "/v1/x/{id}") << c.name;
    }
    ASSERT_EQ(api.calls.size(), 1u);
    EXPECT_EQ(api.calls[0].path, "/v1/x/1?a=b");
  }
}

// The first call has no outer deadline, so the 50 ms timeout decides. The second has an outer
// deadline of 10 ms against a timeout of 60000 ms, so the outer one decides.
TEST(Perform, DeadlineIsTheEarlierOfContextAndTimeout) {
  FakeAPI api;
  DispatchConfig c = baseConfig(api);
  std::istringstream in;
  std::ostringstream out, err;
  auto before = util::Clock::now();
  c.Timeout = std::chrono::milliseconds(50);
  (void)perform(util::Deadline::none(), "l", "/p", getRequest("/p"), c,
                util::Streams{in, out, err});
  util::Deadline early = util::Deadline::in(std::chrono::milliseconds(10));
  c.Timeout = std::chrono::milliseconds(60000);
  (void)perform(early, "l", "/p", getRequest("/p"), c, util::Streams{in, out, err});
  ASSERT_EQ(api.calls.size(), 2u);
  EXPECT_GE(api.calls[0].deadline.At, before + std::chrono::milliseconds(50));
  EXPECT_LE(api.calls[0].deadline.At, util::Clock::now() + std::chrono::milliseconds(50));
  // Exact equality is possible here because the earlier deadline is passed on unchanged instead of
  // being computed again from the clock.
  EXPECT_EQ(api.calls[1].deadline.At, early.At);
}

// ---- group help --------------------------------------------------------------

TEST(OpsHelp, LayoutWithVerbWidthAndHelpFlags) {
  const Op ops[] = {
      {.Verb = "get", .Method = "GET", .Path = "/x/{id}/{sub}", .Help = "Get"},
      {.Verb = "a-very-long-verb", .Method = "POST", .Path = "/x", .Help = "Long"},
      {.Verb = "exact", .Method = "GET", .Path = "/x", .Help = "Exact"},
  };
  TierSettings c;
  // Verbs are padded to this width and followed by one space: "get" gains two spaces plus the
  // separator, "exact" fills the five columns, and the long verb overflows without being cut.
  // Placeholders in the path become "--id <id>" entries after the help text.
  c.VerbWidth = 5;
  std::ostringstream w;
  writeOpsHelp(w, "vorn grp", ops, c);
  EXPECT_EQ(w.str(),
            "vorn grp\n\nUsage:\n  vorn grp <subcommand> [flags]\n\nSubcommands:\n"
            "  get   Get --id <id> --sub <id>\n"
            "  a-very-long-verb Long\n"
            "  exact Exact\n"
            "\n");
  // The returned text is appended directly after the help text and placeholders, so it has to
  // bring its own leading space.
  c.HelpFlags = [](const Op& op) {
    return op.Method == "POST" ? std::string(" [--body JSON]") : std::string();
  };
  // A width of zero turns padding off and leaves the single separating space.
  c.VerbWidth = 0;
  std::ostringstream w2;
  writeOpsHelp(w2, "vorn grp", ops, c);
  EXPECT_EQ(w2.str(),
            "vorn grp\n\nUsage:\n  vorn grp <subcommand> [flags]\n\nSubcommands:\n"
            "  get Get --id <id> --sub <id>\n"
            "  a-very-long-verb Long [--body JSON]\n"
            "  exact Exact\n"
            "\n");
}

// ---- helpers -------------------------------------------------------------

TEST(Encodings, PathSegmentAndQueryComponent) {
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
    EXPECT_EQ(escapePathSegment(c.in), c.segment) << c.in;
    EXPECT_EQ(escapeQueryComponent(c.in), c.query) << c.in;
  }
}

// Matching ignores case but needs the whole word: "put" and "Patch" count as writes, while "POSTS"
// and the empty string do not.
TEST(Predicates, IsWrite) {
  for (const char* m : {"POST", "put", "Patch", "delete"}) EXPECT_TRUE(isWrite(m)) << m;
  for (const char* m : {"GET", "HEAD", "OPTIONS", "", "POSTS"}) EXPECT_FALSE(isWrite(m)) << m;
}

TEST(NewIdempotencyKey, RandomAndFallbackForms) {
  EXPECT_TRUE(std::regex_match(newIdempotencyKey(), kGeneratedKey));
  // Fills the buffer with multiples of 17, which is 0x11: 0x00, 0x11, 0x22 and so on up to 15 * 17
  // = 255, or 0xff. The expected key therefore shows the byte order and that exactly 16 bytes are
  // used.
  auto fixed = [](unsigned char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 17);
    return true;
  };
  EXPECT_EQ(newIdempotencyKeyFrom(fixed, {}), "vorn-cli-00112233445566778899aabbccddeeff");
  // Reports failure without touching the buffer, which forces the key to be built from the time
  // instead.
  auto failing = [](unsigned char*, size_t) { return false; };
  // 2026-03-04T05:06:07.000000089Z
  std::chrono::system_clock::time_point t{std::chrono::seconds(1772600767) +
                                          std::chrono::nanoseconds(89)};
  // The fraction is padded to nine digits, so 89 nanoseconds appear as 000000089. Dropping the
  // leading zeros would turn the value into a different fraction.
  EXPECT_EQ(newIdempotencyKeyFrom(failing, t), "vorn-cli-20260304T050607.000000089Z");
}

TEST(ReadBody, Sources) {
  std::istringstream none;
  std::istringstream in("from stdin");
  auto r = readBody("{\"a\":1}", " - ", in);  // trimmed to "-" only for the emptiness check
  ASSERT_FALSE(r.ok());                       // the file " - " does not exist
  std::istringstream in2("from stdin");
  r = readBody("", "-", in2);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(**r, "from stdin");
  // Blank text and a blank file name together mean that no body was given. That is a success
  // holding an empty optional, which is why the other checks dereference twice: once for the
  // result, once for the optional.
  r = readBody(" \n ", " ", none);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->has_value());
  // Whitespace around valid JSON is kept, since the text is checked but not rewritten.
  r = readBody("\t[1, 2]\n", "", none);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(**r, "\t[1, 2]\n");
  r = readBody(R"({"a":1e309,"b":-1E+400})", "", none);  // beyond double range, still JSON
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(**r, R"({"a":1e309,"b":-1E+400})");
  r = readBody("[1,", "", none);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message, "--body is not valid JSON");
}

// A body file may be a pipe (process substitution gives a /dev/fd path);
// a larger body than the limit is refused instead of filling memory.
TEST(ReadBody, PipesAndTheSizeLimit) {
  std::istringstream none;
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const std::string body = "{\"piped\":1}";
  // Written before anything reads from the pipe, which works because these few bytes fit in the
  // pipe's buffer; a body larger than the buffer would block here for good.
  ASSERT_EQ(::write(p[1], body.data(), body.size()), static_cast<ssize_t>(body.size()));
  ::close(p[1]);
  // The write end has to be closed by now, otherwise the reader would wait for more data and not
  // see the end of the file. The read end stays open until after the call because the /dev/fd path
  // refers to it.
  auto piped = readBody("", "/dev/fd/" + std::to_string(p[0]), none);
  ::close(p[0]);
  ASSERT_TRUE(piped.ok()) << piped.error().Message;
  EXPECT_EQ(**piped, body);

  const auto huge = std::filesystem::temp_directory_path() /
                    ("vorn-dispatch-huge-" + std::to_string(::getpid()) + ".json");
  std::ofstream(huge).close();
  // One byte over the limit is the smallest size that must be refused, so an off-by-one in the
  // comparison would show here.
  std::filesystem::resize_file(huge, kBodyLimit + 1);  // sparse: refused by its size
  auto big = readBody("", huge.string(), none);
  std::filesystem::remove(huge);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().Message, "read " + huge.string() + ": more than 64 MiB, the limit");
}

TEST(FlagSet, ParsingForms) {
  FlagSet fs("cmd");
  ASSERT_TRUE(fs.define("a", "A"));
  ASSERT_TRUE(fs.define("b", "B"));
  ASSERT_TRUE(fs.define("c", "C"));
  // A second definition of the same name is turned down through the return value.
  EXPECT_FALSE(fs.define("a", "again"));
  // Covers one or two dashes and both ways of giving a value. The first "=" splits name from
  // value, so "--b=x=y" yields "x=y", and "-c=" is an explicit empty value. A lone "-" is not a
  // flag and stops parsing; it stays in the rest with what follows, so the later "--a" does not
  // overwrite "1".
  ASSERT_TRUE(fs.parse({"-a", "1", "--b=x=y", "-c=", "-", "--a", "ignored"}).ok());
  EXPECT_EQ(fs.value("a"), "1");
  EXPECT_EQ(fs.value("b"), "x=y");
  EXPECT_EQ(fs.value("c"), "");
  EXPECT_EQ(fs.rest(), (std::vector<std::string>{"-", "--a", "ignored"}));
  FlagSet help("cmd");
  // Help is recognised without being defined. It comes back as a usage error with an empty message
  // and the usage text in After, which lets the caller print the usage without an error line in
  // front.
  util::Status asked = help.parse({"--h"});
  ASSERT_FALSE(asked.ok());
  EXPECT_TRUE(asked.error().is(util::ErrorKind::Usage));
  EXPECT_EQ(asked.error().Message, "");
  EXPECT_EQ(asked.error().After, std::string(kUsageHead) + "Usage of cmd:\n");
}

}  // namespace
}  // namespace vorn::dispatch

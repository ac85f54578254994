// `vorn-admin batch`, end to end against the fake platform: results in input
// order whatever order the lines finish in, their exit statuses, input that
// is refused, lines that are refused, flags per line, connections kept alive,
// Retry-After holding back every worker, Ctrl-C and the status line.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/tier_support.h"
#include "fake/platform.h"
#include "json/json.h"
#include "support/run.h"

namespace vorn::e2e {
namespace {

using support::Cli;
using support::RunResult;
using Args = std::vector<std::string>;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// One input line: the words as a JSON array.
std::string line(const Args& words) {
  // The text starts as "[", so a size above 1 means that a word is already in and a comma is due.
  // The words a and b give ["a","b"], and no words give [], which is a valid line that names no
  // command.
  std::string out = "[";
  for (const auto& w : words) {
    if (out.size() > 1) out += ',';
    json::appendString(out, w);
  }
  return out + "]";
}

std::string lines(const std::vector<Args>& all) {
  // Every line ends in a newline, the last one too, and an empty list gives an empty input.
  std::string out;
  for (const auto& words : all) out += line(words) + "\n";
  return out;
}

// The thing a request names: /provisioning/v1/things/<thing>[/...].
std::string thingOf(const fake::Recorded& r) {
  // For "/provisioning/v1/things/t-6/activate" this gives "t-6". Without a further slash the rest
  // of the path is the thing, and a path outside the prefix gives an empty string, which matches
  // none of the names the scripts look for.
  const std::string prefix = "/provisioning/v1/things/";
  std::string path = r.path();
  if (path.rfind(prefix, 0) != 0) return {};
  path = path.substr(prefix.size());
  return path.substr(0, path.find('/'));
}

class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    addKeys(platform_);
    writeCredentials(cli_);
  }
  // The extra words follow those that aim at the fake platform. Tests that start the process
  // themselves through Running take their words from here too, so both ways run the same command.
  Args batchArgs(Args extra = {}) {
    Args args = {"batch"};
    for (auto& w : target(platform_)) args.push_back(w);
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  RunResult batch(const std::string& input, Args extra = {}, support::RunOptions opts = {}) {
    // The input replaces whatever stdinData the caller set in opts; the other options pass through
    // as they are.
    opts.stdinData = input;
    return cli_.run(batchArgs(std::move(extra)), opts);
  }

  Cli cli_;
  // Last, so that it goes first: its threads, which run the tests' scripts,
  // end before anything else of the fixture does.
  fake::Platform platform_;
};

// What a test's script shares with the test, owned by the script too: the
// fake's threads may still hold it when the test body has returned.
template <typename T>
std::shared_ptr<T> shared() {
  return std::make_shared<T>();
}

TEST_F(Batch, ResultsComeInInputOrderWhateverOrderTheLinesFinishIn) {
  // The script runs on the fake's threads while the test reads from its own, so the mutex guards
  // the list on both sides.
  struct State {
    std::mutex mu;
    std::vector<std::string> answered;  // things, in the order they were answered
  };
  auto state = shared<State>();
  platform_.setScript([state](const fake::Recorded& r) -> std::optional<fake::Reply> {
    const std::string thing = thingOf(r);
    // The delay comes before the lock is taken. Sleeping under the lock would hold up the other
    // answers as well, and nothing could overtake the slow line.
    if (thing == "slow") std::this_thread::sleep_for(milliseconds(400));
    {
      std::lock_guard<std::mutex> lock(state->mu);
      state->answered.push_back(thing);
    }
    if (thing == "gone") return fake::Reply::json(404, R"({"error":"gone"})");
    if (r.method == "POST") return fake::Reply::json(204, "");
    return fake::Reply::json(200, R"({"id":")" + thing + R"(","n":1.50,"tags":["a<b"]})");
  });
  const std::string input = lines({
      {"provisioning", "things-get", "--thing", "slow"},
      {"provisioning", "things-get", "--thing", "t-2", "--query", "id"},
      {"provisioning", "things-get", "--thing", "gone"},
      {"version"},
      {"api", "GET", "/provisioning/v1/things/t-5", "--output", "text"},
      {"provisioning", "things-activate", "--thing", "t-6"},
      {"--region", "eu-1", "provisioning", "things-get", "--thing", "t-7", "--query", "tags"},
  });
  auto r = batch(input, {"--parallel", "3"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  // An answer printed as JSON stands in stdout as a JSON value, while text output and messages
  // stand there as strings with their newline. The script's 1.50 comes back as 1.5, and its "<" as
  // an escape.
  EXPECT_EQ(r.out,
            R"({"line":1,"exit":0,"stdout":{"id":"slow","n":1.5,"tags":["a\u003cb"]},"stderr":""})"
            "\n"
            R"({"line":2,"exit":0,"stdout":"t-2","stderr":""})"
            "\n"
            R"({"line":3,"exit":1,"stdout":"","stderr":"vorn provisioning things-get: vellumark )"
            R"(request failed: HTTP 404: {\"error\":\"gone\"}\n"})"
            "\n"
            R"({"line":4,"exit":2,"stdout":"","stderr":"vorn batch: line 4: only tier commands )"
            R"(and api can run in a batch\n"})"
            "\n"
            R"({"line":5,"exit":0,"stdout":"t-5\t1.5\t[\"a\\u003cb\"]\n","stderr":""})"
            "\n"
            R"({"line":6,"exit":0,"stdout":"vorn provisioning things-activate: ok\n","stderr":""})"
            "\n"
            R"({"line":7,"exit":0,"stdout":["a\u003cb"],"stderr":""})"
            "\n");
  {
    std::lock_guard<std::mutex> lock(state->mu);
    ASSERT_EQ(state->answered.size(), 6u);
    EXPECT_NE(state->answered.front(), "slow") << "the slow line was not overtaken";
  }
  for (const auto& seen : platform_.seen()) EXPECT_TRUE(seen.verified) << seen.detail;

  auto fine = batch(lines({{"provisioning", "things-get", "--thing", "t-1", "--query", "id"}}));
  EXPECT_EQ(fine.status, 0) << fine.err;
  EXPECT_EQ(fine.out, "{\"line\":1,\"exit\":0,\"stdout\":\"t-1\",\"stderr\":\"\"}\n");
  auto none = batch("");
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
}

TEST_F(Batch, InputThatIsNotAnArrayOfStringsEndsTheBatchAfterTheLinesBeforeIt) {
  // No script is set in this test, so the fake gives its own answer, whose "path" member is
  // expected to repeat the path of the request. The result thus shows which request was answered.
  const std::string first =
      line({"provisioning", "things-get", "--thing", "t-1", "--query", "path"});
  const std::string firstResult =
      R"({"line":1,"exit":0,"stdout":"/provisioning/v1/things/t-1","stderr":""})"
      "\n";
  // The last case is 1 MiB of x plus two brackets and two quotes, 1048580 bytes against a limit of
  // 1048576. The NUL case is valid JSON: the escape becomes a NUL only when the word is decoded.
  struct Case {
    std::string bad, message;
  } cases[] = {
      {R"({"words":["provisioning"]})", "not a JSON array of strings"},
      {R"(["provisioning", 1])", "not a JSON array of strings (word 2 is not a string)"},
      {R"([["provisioning"]])", "not a JSON array of strings (word 1 is not a string)"},
      {R"(["provisioning")", "not a JSON array of strings (not valid JSON)"},
      {R"(["a\u0000b"])", "word 1 holds a NUL character, which no command-line word can"},
      {"[\"" + std::string(size_t{1} << 20, 'x') + "\"]", "longer than 1 MiB, the limit"},
  };
  for (const auto& c : cases) {
    platform_.clear();
    // Blank lines are skipped but counted.
    auto r = batch(first + "\n\n  \n" + c.bad + "\n" + first + "\n");
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.out, firstResult) << c.message;
    EXPECT_EQ(r.err, "vorn batch: line 4: " + c.message + "\n");
    EXPECT_EQ(platform_.seen().size(), 1u) << c.message << ": a line after the bad one ran";
  }
}

TEST_F(Batch, RefusedLinesGetExitTwoAndTheBatchGoesOn) {
  const std::string only = "only tier commands and api can run in a batch";
  // Unlike input that cannot be read as words, these lines are well formed and only their command
  // is refused. Each gets a result with exit 2, the next line still runs, and the batch as a whole
  // exits 1.
  struct Case {
    Args words;
    std::string err;
  } cases[] = {
      {{}, "vorn batch: line 1: " + only},
      {{"auth", "status"}, "vorn batch: line 1: " + only},
      {{"batch"}, "vorn batch: line 1: " + only},
      {{"help"}, "vorn batch: line 1: " + only},
      {{"provisionin", "things-get"},
       "vorn batch: line 1: unknown command \"provisionin\"; " + only},
      {{"provisioning", "things-get", "--thing", "t", "--auth", "e2e-temp"},
       "vorn batch: line 1: --auth \"e2e-temp\" differs from the batch's \"e2e\"; a batch runs "
       "every line with one credential and profile"},
      {{"--profile", "dev", "provisioning", "things-get", "--thing", "t"},
       "vorn batch: line 1: --profile \"dev\" differs from the batch's \"prod\"; a batch runs "
       "every line with one credential and profile"},
      {{"provisioning", "things-activate", "--thing", "t", "--body-file", "-"},
       "vorn batch: line 1: --body-file - would read the batch's own standard input; give the "
       "body with --body or in a file"},
      {{"api", "PUT", "/provisioning/v1/things/t", "--body-file=-"},
       "vorn batch: line 1: --body-file - would read the batch's own standard input; give the "
       "body with --body or in a file"},
      {{"provisioning", "things-get", "--thing", "t", "--region"},
       "vorn: --region requires a value"},
      {{"provisioning", "things-get"}, "vorn provisioning things-get: --thing is required"},
  };
  for (const auto& c : cases) {
    // The second line names the credential "e2e", the same as the batch's own, which is allowed:
    // only a differing one is refused. Its success shows that the batch went on.
    auto r = batch(
        line(c.words) + "\n" +
        line({"provisioning", "things-get", "--thing", "ok", "--query", "path", "--auth", "e2e"}));
    EXPECT_EQ(r.status, 1) << c.err;
    const std::string prefix = "{\"line\":1,\"exit\":2,\"stdout\":\"\",\"stderr\":";
    // The messages hold quotes, so the expected text is escaped by the JSON writer and not typed
    // out by hand.
    std::string want = prefix;
    json::appendString(want, c.err + "\n");
    want +=
        "}\n{\"line\":2,\"exit\":0,\"stdout\":\"/provisioning/v1/things/ok\",\"stderr\":\"\"}\n";
    EXPECT_EQ(r.out, want);
  }
  // The platform is not cleared between the cases, so the total must equal their number: one
  // request for each second line and none for a refused one.
  EXPECT_EQ(platform_.seen().size(), std::size(cases)) << "a refused line sent a request";
}

TEST_F(Batch, TheBatchsOwnWords) {
  struct Case {
    Args args;
    int status;
    std::string err;
  } cases[] = {
      {{"--parallel", "0"},
       2,
       "vorn batch: --parallel must be a whole number from 1 to 64, got \"0\"\n"},
      {{"--parallel=65"},
       2,
       "vorn batch: --parallel must be a whole number from 1 to 64, got \"65\"\n"},
      {{"--parallel", "four"},
       2,
       "vorn batch: --parallel must be a whole number from 1 to 64, got \"four\"\n"},
      // Too long to be read as a number (reading it would overflow).
      {{"--parallel=99999999999999999999"},
       2,
       "vorn batch: --parallel must be a whole number from 1 to 64, got "
       "\"99999999999999999999\"\n"},
      {{"--parallel"}, 2, "vorn batch: --parallel requires a value\n"},
      {{"--query", "id"},
       2,
       "vorn batch: --query belongs to the command of a line, not to the batch\n"},
      {{"provisioning"}, 2, "vorn batch: unexpected argument \"provisioning\"\n"},
      {{"--auth", "missing"},
       2,
       "vorn: credential \"missing\" not found; configure AK/SK or STS credentials with `vorn "
       "configure`\n"},
  };
  for (const auto& c : cases) {
    // The input is a line that would run, so a flag of the batch that was let through would show
    // up as a request in the check after the loop.
    auto r = batch(lines({{"provisioning", "things-get", "--thing", "t"}}), c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(platform_.seen().empty());
  auto help = cli_.run({"batch", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("VORN BATCH\n\nUsage:\n  vorn batch [--parallel N] [global flags]", 0),
            0u)
      << help.out;
}

TEST_F(Batch, TheBatchsOverridesApplyToEveryLineAndALinesOwnToItAlone) {
  auto r =
      batch(lines({
                {"provisioning", "things-get", "--thing", "a", "--query", "region"},
                {"provisioning", "things-get", "--thing", "b", "--query", "region", "--region",
                 "line-region"},
                {"--region=", "provisioning", "things-get", "--thing", "c", "--query", "region"},
            }),
            {"--region", "batch-region"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"line\":1,\"exit\":0,\"stdout\":\"batch-region\",\"stderr\":\"\"}\n"
            "{\"line\":2,\"exit\":0,\"stdout\":\"line-region\",\"stderr\":\"\"}\n"
            "{\"line\":3,\"exit\":0,\"stdout\":\"batch-region\",\"stderr\":\"\"}\n");
}

TEST_F(Batch, EachWorkerKeepsItsConnectionsAlive) {
  std::vector<Args> many;
  for (int i = 0; i < 40; ++i) {
    many.push_back({"provisioning", "things-get", "--thing", "t-" + std::to_string(i)});
  }
  auto r = batch(lines(many), {"--parallel", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto seen = platform_.seen();
  ASSERT_EQ(seen.size(), 40u);
  // The set keeps each connection number once. Forty requests over at most three numbers mean that
  // a worker uses its connection again from line to line. Fewer than three is fine, since a worker
  // may get no line to run.
  std::set<int> connections;
  for (const auto& s : seen) {
    EXPECT_TRUE(s.verified) << s.detail;
    connections.insert(s.request.connection);
  }
  EXPECT_LE(connections.size(), 3u);
  // Every request is signed afresh: no nonce twice (the fake refuses a replay).
  expectNoSecrets(r, seen, "batch");
}

// Over TLS the workers share one store of trusted certificates, which the
// first handshake loads while the others may be starting theirs.
TEST_F(Batch, WorkersOverTLSShareOneTrustStore) {
  // This platform speaks TLS and stands beside the fixture's own, which gets no request here. It
  // needs the keys as well, and the arguments are put together by hand because batchArgs aims at
  // the other one.
  fake::Platform tls(0, fake::Tls::Trusted);
  addKeys(tls);
  std::vector<Args> many;
  for (int i = 0; i < 16; ++i) {
    many.push_back({"provisioning", "things-get", "--thing", "t-" + std::to_string(i)});
  }
  Args args = {"batch", "--parallel", "4"};
  for (auto& w : target(tls)) args.push_back(w);
  support::RunOptions opts;
  opts.stdinData = lines(many);
  // The command has to trust the authority that signed the fake's certificate, or each handshake
  // would fail.
  opts.env["VORN_CA_BUNDLE"] = fake::testCAFile();
  auto r = cli_.run(args, opts);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Counts the results with exit 0 by searching the output, each time from one character past the
  // last hit. All 16 must be there, so a single failed handshake shows up as a lower count.
  size_t ok = 0;
  for (size_t at = r.out.find("\"exit\":0"); at != std::string::npos;
       at = r.out.find("\"exit\":0", at + 1))
    ++ok;
  EXPECT_EQ(ok, many.size()) << r.out;
  auto seen = tls.seen();
  ASSERT_EQ(seen.size(), many.size());
  for (const auto& s : seen) EXPECT_TRUE(s.verified) << s.detail;
}

TEST_F(Batch, RetryAfterHoldsBackEveryWorker) {
  // refusedAt is set once, by the first request for "busy". While it is empty that request gets
  // the 429; the retry finds it set and is answered with 200.
  struct State {
    std::mutex mu;
    std::optional<Clock::time_point> refusedAt;
    std::vector<Clock::time_point> arrivals;
  };
  auto state = shared<State>();
  platform_.setScript([state](const fake::Recorded& r) -> std::optional<fake::Reply> {
    {
      // The lock covers only the notes, not the sleep below, so that requests of several workers
      // can be under way at once. The arrival is noted before refusedAt, so the refused request
      // itself never counts as sent after the refusal.
      std::lock_guard<std::mutex> lock(state->mu);
      state->arrivals.push_back(Clock::now());
      if (thingOf(r) == "busy" && !state->refusedAt) {
        state->refusedAt = Clock::now();
        fake::Reply busy = fake::Reply::json(429, R"({"error":"slow down"})");
        busy.headers.emplace_back("Retry-After", "1");
        return busy;
      }
    }
    std::this_thread::sleep_for(milliseconds(100));
    return fake::Reply::json(200, "{}");
  });
  std::vector<Args> all = {{"provisioning", "things-get", "--thing", "busy"}};
  for (int i = 0; i < 15; ++i) {
    all.push_back({"provisioning", "things-get", "--thing", "t-" + std::to_string(i)});
  }
  support::RunOptions opts;
  // Two attempts allow the busy line one retry. That makes 17 arrivals for 16 lines, and the batch
  // can still exit 0.
  opts.env["VORN_MAX_ATTEMPTS"] = "2";
  auto r = batch(lines(all), {"--parallel", "4"}, opts);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::lock_guard<std::mutex> lock(state->mu);
  ASSERT_TRUE(state->refusedAt);
  // Calls already sent when the 429 came back are answered at once; every
  // call sent after it waits out the Retry-After, the one retried included.
  size_t held = 0;
  // Times are measured from the refusal. Up to 250 ms a request counts as already on its way, and
  // from 900 ms on as held back by the Retry-After of one second. One that arrives at 500 ms, say,
  // fails the test.
  for (auto at : state->arrivals) {
    auto since = at - *state->refusedAt;
    EXPECT_FALSE(since > milliseconds(250) && since < milliseconds(800))
        << "a request went out " << std::chrono::duration_cast<milliseconds>(since).count()
        << " ms after the 429";
    if (since >= milliseconds(900)) ++held;
  }
  // Of the 17 arrivals, the refused one and those already under way on the other three workers
  // come early, which leaves about 13. Asking for 10 leaves room for differences in timing.
  EXPECT_GE(held, 10u);
}

// VORN_DRY_RUN and VORN_DEBUG on workers that run at once: each line's
// request is shown in its own output, and its trace in its own standard
// error, whole and with nothing of another line's.
TEST_F(Batch, EachLineShowsItsOwnDryRunAndTrace) {
  platform_.setScript([](const fake::Recorded& r) -> std::optional<fake::Reply> {
    std::this_thread::sleep_for(milliseconds(20));  // lines overlap
    if (thingOf(r) == "gone") return fake::Reply::json(404, R"({"error":"gone"})");
    return fake::Reply::json(200, R"({"id":")" + thingOf(r) + R"("})");
  });
  const std::vector<std::string> things = {"t-1", "t-2", "gone", "t-4", "t-5", "t-6", "t-7", "t-8"};
  std::vector<Args> all;
  for (const auto& t : things) {
    // One line goes through api and not through the tier command. Its request must look the same,
    // so the expected texts below need no special case for it.
    if (t == "t-5") {
      all.push_back({"api", "GET", "/provisioning/v1/things/t-5"});
    } else {
      all.push_back({"provisioning", "things-get", "--thing", t});
    }
  }
  // The request of a thing as the dry run and the trace show it.
  const auto headers = [&](const std::string& thing) {
    return std::vector<std::string>{
        "GET " + platform_.url() + "/provisioning/v1/things/" + thing,
        "Accept: application/json",
        "User-Agent: vorn-vellumark-cli",
        "X-Vorn-Date: DATE",
        "X-Vorn-Content-Sha256: "
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
        "X-Vorn-Nonce: NONCE",
        "Authorization: [redacted]"};
  };
  // A result object; its standard output is given as the JSON value it shows.
  const auto result = [](size_t n, int exit, const std::string& outJSON, const std::string& err) {
    std::string r = "{\"line\":" + std::to_string(n) + ",\"exit\":" + std::to_string(exit) +
                    ",\"stdout\":" + outJSON + ",\"stderr\":";
    json::appendString(r, err);
    return r + "}\n";
  };
  std::string dryRun, traced;
  // Builds the whole expected output of both runs, with index i standing for line i + 1. The
  // results must match in this order although four workers produce them.
  for (size_t i = 0; i < things.size(); ++i) {
    const std::string& t = things[i];
    std::string shown;
    for (const auto& h : headers(t)) shown += h + "\n";
    std::string shownJSON;
    json::appendString(shownJSON, shown);
    dryRun += result(i + 1, 0, shownJSON, "");

    // Must equal what the script sends, since the trace shows its size: {"id":"t-1"} is 12 bytes
    // and {"error":"gone"} is 16.
    const std::string body = t == "gone" ? R"({"error":"gone"})" : R"({"id":")" + t + R"("})";
    std::string trace;
    for (const auto& h : headers(t)) trace += "vorn debug: > " + h + "\n";
    trace += "vorn debug: < HTTP " + std::string(t == "gone" ? "404" : "200") +
             " (N ms)\n"
             "vorn debug: < Content-Type: application/json\n"
             "vorn debug: < Content-Length: " +
             std::to_string(body.size()) +
             "\n"
             "vorn debug: < body (" +
             std::to_string(body.size()) + " bytes):\nvorn debug: <   " + body + "\n";
    if (t == "gone") {
      trace += "vorn provisioning things-get: vellumark request failed: HTTP 404: " + body + "\n";
    }
    // The body can stand as the expected stdout because it has a single key and no blanks, so
    // printing it as JSON changes nothing. The failed line has an empty string there and its
    // message at the end of the trace.
    traced += result(i + 1, t == "gone" ? 1 : 0, t == "gone" ? "\"\"" : body, trace);
  }
  // A dry run sends nothing, so it never meets the 404 and exits 0. The traced run sends all eight
  // requests and exits 1 because of "gone".
  struct Case {
    std::string variable;
    int status;
    std::string out;
    size_t sent;
  } cases[] = {
      {"VORN_DRY_RUN", 0, dryRun, 0},
      {"VORN_DEBUG", 1, traced, things.size()},
  };
  for (const auto& c : cases) {
    platform_.clear();
    support::RunOptions opts;
    opts.env[c.variable] = "1";
    auto r = batch(lines(all), {"--parallel", "4"}, opts);
    EXPECT_EQ(r.status, c.status) << c.variable << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.variable;
    EXPECT_EQ(stable(r.out), c.out) << c.variable;
    EXPECT_EQ(platform_.seen().size(), c.sent) << c.variable;
    expectNoSecrets(r, platform_.seen(), c.variable);
  }
}

// A batch whose standard streams the test holds: input written as it goes,
// output read as it comes.
class Running {
 public:
  Running(const Cli& cli, Args args, std::vector<std::string> env = {}, bool ptyErr = false) {
    int in[2], out[2];
    // Close-on-exec keeps the test's own pipe ends out of the child. If the child kept the write
    // end of its input open, it would never see that input end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    int errRead = -1, errWrite = -1;
    // With ptyErr the child's standard error is a terminal, which the status line needs; otherwise
    // it is a pipe like the other two.
    if (ptyErr) {
      if (openpty(&errRead, &errWrite, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty");
    } else {
      int err[2];
      if (pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
      errRead = err[0];
      errWrite = err[1];
    }
    support::SpawnOptions o;
    o.args = std::move(args);
    o.home = cli.home();
    o.in = in[0];
    o.out = out[1];
    o.err = errWrite;
    o.env = std::move(env);
    pid_ = support::spawnBinary(o);
    ::close(in[0]);
    ::close(out[1]);
    ::close(errWrite);
    // From here the test holds only its own ends. The child's were closed just above, as an output
    // could not come to its end while a copy of its write side was still open here.
    in_ = in[1];
    out_ = out[0];
    err_ = errRead;
  }
  ~Running() {
    closeInput();
    // wait() sets pid_ to -1, so the kill is only for a child that nobody waited for, as when an
    // assertion ended the test early.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }
  void write(const std::string& data) {
    // A short write fails as well as an error. The assertion leaves only this function, so the
    // test itself runs on after it.
    ASSERT_EQ(::write(in_, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  }
  void closeInput() {
    // Can be called again, as the destructor does after a test has closed the input itself.
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  void interrupt() { ::kill(pid_, SIGINT); }
  // Reads standard output until it holds `lines` lines (or 20 s pass).
  std::string readLines(size_t lines) {
    auto until = Clock::now() + std::chrono::seconds(20);
    // Counts all lines since the start, not just new ones, and returns all of the output. When the
    // time is up it returns what there is, so the caller's comparison fails and the test does not
    // hang.
    while (static_cast<size_t>(std::count(out.begin(), out.end(), '\n')) < lines &&
           Clock::now() < until) {
      pump(100);
    }
    return out;
  }
  // Reads both outputs to their end and returns the exit status.
  int wait() {
    auto until = Clock::now() + std::chrono::seconds(60);
    while ((out_ >= 0 || err_ >= 0) && Clock::now() < until) pump(200);
    int ws = 0;
    ::waitpid(pid_, &ws, 0);
    // The process is gone and its number may be given to another, so the destructor must not send
    // it a signal.
    pid_ = -1;
    // A child ended by a signal gives 128 plus its number, as in a shell: signal 9 gives 137. A
    // crash thus cannot pass for one of the expected statuses 0 and 1.
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  }

  std::string out, err;

 private:
  void pump(int timeoutMs) {
    // Polls both outputs together, so that the child cannot block on a full one while the test
    // waits for the other. An output already at its end has -1 and is left out.
    std::vector<pollfd> fds;
    if (out_ >= 0) fds.push_back({out_, POLLIN, 0});
    if (err_ >= 0) fds.push_back({err_, POLLIN, 0});
    if (fds.empty() || ::poll(fds.data(), fds.size(), timeoutMs) <= 0) return;
    for (const auto& p : fds) {
      // Tests for any event and not just for POLLIN, because the end of a pipe may be reported as
      // a hang-up alone. The read below then returns 0 and the descriptor is closed.
      if (p.revents == 0) continue;
      char buf[4096];
      ssize_t n = ::read(p.fd, buf, sizeof buf);
      // A reference, so that setting it to -1 below marks the member itself as ended, which is
      // what wait() looks for.
      int& fd = p.fd == out_ ? out_ : err_;
      if (n <= 0) {  // the end, or EIO once a pty's other side is closed
        ::close(fd);
        fd = -1;
        continue;
      }
      (p.fd == out_ ? out : err).append(buf, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
};

TEST_F(Batch, CtrlCStopsTakingLinesAndPrintsTheLinesInFlight) {
  // holding counts the requests that have reached the fake and are kept waiting there; released
  // lets them go. Both change under mu, and cv tells the other side.
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    int holding = 0;
    bool released = false;
  };
  auto state = shared<State>();
  platform_.setScript([state](const fake::Recorded& r) -> std::optional<fake::Reply> {
    if (thingOf(r).rfind("hold", 0) == 0) {
      std::unique_lock<std::mutex> lock(state->mu);
      ++state->holding;
      state->cv.notify_all();
      // Waiting gives up the lock, so the second held request can come in and be counted. The
      // limit of 20 s lets the fake's thread end even if the test fails before it sets released.
      state->cv.wait_for(lock, std::chrono::seconds(20), [&] { return state->released; });
    }
    return fake::Reply::json(200, R"({"thing":")" + thingOf(r) + "\"}");
  });
  Running run(cli_, batchArgs({"--parallel", "2"}));
  auto get = [](const std::string& thing) {
    return line({"provisioning", "things-get", "--thing", thing, "--query", "thing"}) + "\n";
  };
  run.write(get("a") + get("b"));
  // Results are written as the lines finish, while the input goes on.
  EXPECT_EQ(run.readLines(2),
            "{\"line\":1,\"exit\":0,\"stdout\":\"a\",\"stderr\":\"\"}\n"
            "{\"line\":2,\"exit\":0,\"stdout\":\"b\",\"stderr\":\"\"}\n");
  run.write(get("hold-3") + get("hold-4") + get("c"));
  {
    std::unique_lock<std::mutex> lock(state->mu);
    ASSERT_TRUE(
        state->cv.wait_for(lock, std::chrono::seconds(20), [&] { return state->holding == 2; }));
  }
  run.interrupt();
  // Gives the process time to act on the signal before more input comes. Line "d" then has to be
  // ignored although the input is still open.
  std::this_thread::sleep_for(milliseconds(300));
  run.write(get("d"));
  {
    std::lock_guard<std::mutex> lock(state->mu);
    state->released = true;
  }
  state->cv.notify_all();
  // The input is never closed in this test, so it is the interruption alone that ends the batch
  // once the held lines are answered.
  int status = run.wait();
  // All four results have exit 0; the status is 1 because the batch was cut short.
  EXPECT_EQ(status, 1) << run.err;
  EXPECT_EQ(run.out,
            "{\"line\":1,\"exit\":0,\"stdout\":\"a\",\"stderr\":\"\"}\n"
            "{\"line\":2,\"exit\":0,\"stdout\":\"b\",\"stderr\":\"\"}\n"
            "{\"line\":3,\"exit\":0,\"stdout\":\"hold-3\",\"stderr\":\"\"}\n"
            "{\"line\":4,\"exit\":0,\"stdout\":\"hold-4\",\"stderr\":\"\"}\n");
  EXPECT_EQ(run.err, "vorn batch: interrupted after line 4\n");
  EXPECT_EQ(platform_.seen().size(), 4u) << "a line after the interruption ran";
}

TEST_F(Batch, AStatusLineOnATerminalIsErasedAtTheEnd) {
  platform_.setScript([](const fake::Recorded&) -> std::optional<fake::Reply> {
    // With one worker the three lines take at least 450 ms, so there is time for a status line to
    // be drawn. Returning nullopt leaves the answer to the fake itself.
    std::this_thread::sleep_for(milliseconds(150));
    return std::nullopt;
  });
  const std::string input = lines({{"provisioning", "things-get", "--thing", "t-1"},
                                   {"provisioning", "things-get", "--thing", "t-2"},
                                   {"provisioning", "things-get", "--thing", "t-3"}});
  for (const char* term : {"xterm", "dumb"}) {
    Running run(cli_, batchArgs({"--parallel", "1"}), {std::string("TERM=") + term}, true);
    run.write(input);
    // The batch ends when its input does; left open, wait() would run into its time limit.
    run.closeInput();
    EXPECT_EQ(run.wait(), 0) << run.err;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3);
    if (std::string(term) == "dumb") {
      EXPECT_EQ(run.err, "") << "a status line on a dumb terminal";
      continue;
    }
    // A carriage return and the terminal's erase-line sequence come before each drawing, so it
    // replaces the one before. The text looked for is the state after the second line, with one
    // still to go.
    EXPECT_NE(run.err.find("\r\033[2K  2 done, 0 failed, "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" calls/s"), std::string::npos) << run.err;
    // The erasing sequence is 5 bytes long. With less output the subtraction below would wrap
    // around, and substr would throw.
    ASSERT_GE(run.err.size(), 5u);
    EXPECT_EQ(run.err.substr(run.err.size() - 5), "\r\033[2K") << "the status line stays";
  }
}

}  // namespace
}  // namespace vorn::e2e

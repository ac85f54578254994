// `vorn-admin batch [--parallel N]`: many tier commands and api calls in one
// process. Standard input holds one command per line, a JSON array of the
// words that would follow the program's name; N workers run the lines, each
// over connections of its own that it keeps alive from line to line, and
// standard output carries one JSON object per line, in input order, as soon
// as the lines before it are done:
//
//   {"line":N,"exit":S,"stdout":V,"stderr":"..."}
//
// V is the line's standard output as a JSON value when it is one, otherwise
// its text. The credential and profile are resolved once for the batch; the
// session is renewed, by one worker while the others wait, when it comes
// within its renewal window. Memory is bounded whatever the number of lines:
// at most kLinesPerWorker lines per worker are read ahead of the first one
// not yet written.
#pragma once

#include <signal.h>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/resolve.h"
#include "net/http.h"
#include "net/throttle.h"
#include "util/result.h"

namespace vorn::app {

inline constexpr int kDefaultParallel = 4;
inline constexpr int kMaxParallel = 64;
// Lines read ahead per worker, counting those whose results wait for an
// earlier line.
inline constexpr size_t kLinesPerWorker = 4;
// The longest line the batch reads (a body larger than this goes in a file,
// named with --body-file).
inline constexpr size_t kBatchLineLimit = size_t{1} << 20;

// The words of `batch` itself: --parallel, a help word, and the framework
// flags that choose the batch's one credential, profile and overrides.
struct BatchWords {
  int Parallel = kDefaultParallel;
  bool Help = false;
  FrameworkFlags Flags;
};

// Refusals are usage errors: a flag without its value, --parallel outside
// 1..kMaxParallel, --query, --output or --paginate (they belong to a line),
// and any other word.
util::Result<BatchWords> readBatchWords(const Words& args);

// One line as a worker runs it: its number in the input (from 1), its words,
// the worker's own HTTP client and the line's own streams.
struct LineCall {
  size_t Line;
  const vorn::app::Words& Words;
  net::HttpClient& Http;
  std::ostream& Out;
  std::ostream& Err;
};

// Runs one line and returns its exit status. Called on several threads at
// once, one line per worker at a time.
using LineRunner = std::function<int(const LineCall&)>;

struct BatchSetup {
  int Parallel = kDefaultParallel;
  int InputFd = 0;        // the lines
  int StopFd = -1;        // readable once no further line is to be taken (InterruptPipe)
  bool Progress = false;  // a status line on err, rewritten in place
  LineRunner Run;
  std::function<std::unique_ptr<net::HttpClient>()> NewClient;  // one per worker
};

// Reads the lines, runs them and writes their results (see above), then the
// batch's own message, if any, to err; returns the batch's exit status: 0
// when every line exited 0, 1 when one did not or when the batch was
// stopped before its input ended, 2 when a line is not a JSON array of
// strings (the lines before it have run).
int runLines(const BatchSetup& setup, std::ostream& out, std::ostream& err);

// One result object, compact, without the newline after it.
std::string resultObject(size_t line, int exit, std::string_view out, std::string_view err);

// The words of one line: a JSON array of strings, else why not.
util::Result<Words> parseLine(std::string_view line);

// The session of a batch as its workers share it. The first worker that
// finds it within its renewal window renews it while the others wait; a
// renewal that fails fails that line and every line after it (nothing is
// sent on a session known to be unusable).
class SharedSession {
 public:
  explicit SharedSession(Session s) : session_(std::make_shared<const Session>(std::move(s))) {}

  // The session as a line uses it now, renewed first through http when due;
  // an ended session that nothing renews is refused as resolution refuses it.
  util::Result<std::shared_ptr<const Session>> current(net::HttpClient& http);

 private:
  std::mutex mu_;  // guards both members, and serialises renewals
  std::shared_ptr<const Session> session_;
  std::optional<util::Error> failed_;
};

// What every line of a batch shares: its session, the framework flags given
// to the batch (overrides that apply to every line), the names of its
// credential (empty for one from the environment) and profile, which a line
// may repeat but not change, and the throttle of its workers.
struct BatchContext {
  SharedSession& Session;
  FrameworkFlags Flags;
  std::string CredentialName;
  std::string ProfileName;
  std::shared_ptr<net::Throttle> Throttle;
  bool Trace = false;  // VORN_DEBUG, read once: each line traces into its own stderr
};

// SIGINT while it lives: the first one makes fd() readable (its handler only
// writes a byte to a pipe, which is safe in a signal handler) and restores
// the disposition it found, so a second one ends the process as usual. A
// SIGINT that is ignored or caught by someone else is left alone, and fd()
// is then -1.
class InterruptPipe {
 public:
  InterruptPipe();
  ~InterruptPipe();
  InterruptPipe(const InterruptPipe&) = delete;
  InterruptPipe& operator=(const InterruptPipe&) = delete;

  int fd() const { return installed_ ? fds_[0] : -1; }

 private:
  int fds_[2] = {-1, -1};
  struct sigaction previous_ {};
  bool installed_ = false;
};

}  // namespace vorn::app

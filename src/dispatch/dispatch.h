// The generic engine behind every tier command: selects a table row by its
// verb, turns the user's flags into path, query string, body and headers,
// performs one call through the group's request function and prints the
// answer. It owns no network code and no credentials; what goes wrong comes
// back as an error (kind ErrorKind::Usage for a refused command line) for the
// caller to render.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/answer.h"
#include "dispatch/op.h"
#include "dispatch/pretty.h"
#include "dispatch/row_flags.h"
#include "net/http.h"
#include "text/report.h"
#include "util/deadline.h"
#include "util/result.h"

namespace vorn::dispatch {

using Words = std::vector<std::string>;

// What a call brought back: the 2xx body ("" when blank), or, in a dry run,
// nothing but the request shown.
struct Answer {
  std::string Body;
  bool Shown = false;
};

// Performs one call. The request's url is the path with its query string,
// which the group's client joins to its base URL; method, headers and body
// are final.
using RequestFunc = std::function<util::Result<Answer>(util::Deadline, net::Request)>;

// Replacement text for a failed call, given the row's path template; an
// empty result selects the default error line.
using RenderErrorFn = std::function<std::string(std::string_view pathTemplate, const util::Error&)>;

struct DispatchConfig {
  TierSettings Settings;
  RequestFunc Request;
  RenderErrorFn RenderError;  // may be empty
  // Time allowed for the call, all its attempts included.
  std::chrono::milliseconds Timeout = util::kTierCallTimeout;
  // Standard output is a terminal: an answer that is not JSON has its
  // control characters written as escapes (elsewhere it is printed as
  // received, byte for byte).
  bool TerminalOutput = false;
  // Standard error is a terminal that can rewrite a line: long work (pages
  // of --paginate) shows its progress there.
  bool ProgressOnStderr = false;
  // --query, --output and --paginate.
  OutputOptions Output;
};

// Runs one tier command: args are the words after the group label. Help goes
// to io.out; the answer to io.out; io.in is read for "--body-file -".
util::Status dispatch(util::Deadline ctx, std::string_view label, std::span<const Op> ops,
                      const Words& args, const DispatchConfig& config, util::Streams io);

// Writes the group help: usage and one line per row.
void writeOpsHelp(std::ostream& w, std::string_view label, std::span<const Op> ops,
                  const TierSettings& settings);

// Sends the request under a deadline of at most config.Timeout from now and
// prints the answer as config.Output asks (by default re-indented, or
// "<label>: ok"). A dry run that only showed the request prints nothing
// more. With --paginate the request is sent again for each next page, its
// "cursor" query parameter set to the page's next_cursor (each page signed
// afresh, with the deadline and retries of one call), and the pages are
// shown as one document. label is the group label and the verb;
// pathTemplate is the row's path, for RenderError.
util::Status perform(util::Deadline ctx, const std::string& label, std::string_view pathTemplate,
                     net::Request request, const DispatchConfig& config, util::Streams io);

// The most pages --paginate fetches in one run.
inline constexpr size_t kMaxPages = 1000;

// target (a path with its query string) with the query parameter key set to
// value: replaced where it stands, otherwise inserted before the first
// parameter whose key sorts after it, so a sorted query stays sorted.
std::string withQueryParam(std::string_view target, std::string_view key, std::string_view value);

// The most a request body read by --body-file (a file, a pipe or standard
// input) may hold.
inline constexpr size_t kBodyLimit = size_t{64} << 20;

// The request body from --body and --body-file ("-" reads in); none when
// neither is given. A body over kBodyLimit is an error.
util::Result<std::optional<std::string>> readBody(std::string_view body, std::string_view bodyFile,
                                                  std::istream& in);

// "vorn-cli-" and 32 hexadecimal digits of 16 random bytes; when the random
// source fails, "vorn-cli-" and the UTC time (YYYYMMDDTHHMMSS.nnnnnnnnnZ).
std::string newIdempotencyKey();
// Fills n bytes; false when the source failed.
using RandomSource = std::function<bool(unsigned char* buf, size_t n)>;
// newIdempotencyKey with its random source and clock given.
std::string newIdempotencyKeyFrom(const RandomSource& random,
                                  std::chrono::system_clock::time_point now);

// Percent-encodes every byte but letters, digits and - _ . ~ $ & + : = @.
std::string escapePathSegment(std::string_view s);
// Percent-encodes every byte but letters, digits and - _ . ~; space is "+".
std::string escapeQueryComponent(std::string_view s);

}  // namespace vorn::dispatch

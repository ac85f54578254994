// The generic engine behind every tier command: selects a table row by its
// verb, turns the user's flags into path, query string, body and headers,
// performs one call through the group's request function and prints the
// answer. It owns no network code and no credentials.
#pragma once

#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/op.h"
#include "dispatch/pretty.h"
#include "dispatch/request.h"
#include "util/deadline.h"
#include "util/result.h"

namespace vorn::dispatch {

enum IdempotencyMode : int {
  IdempotencyNone = 0,     // no row gets --idempotency-key
  IdempotencyBodyOps = 1,  // rows with Body
  IdempotencyWrites = 2,   // rows whose method is POST, PUT, PATCH or DELETE
};

// Time allowed for one tier call.
inline constexpr std::chrono::milliseconds kCallTimeout = std::chrono::seconds(30);

struct DispatchConfig {
  int IdempotencyMode = IdempotencyNone;
  std::string IdempotencyHelp;
  bool StatusFlag = false;  // GET rows get --status
  std::string StatusHelp;
  std::string BodyFileHelp;  // empty: kDefaultBodyFileHelp
  int VerbWidth = 0;         // width of the subcommand column of the group help
  // Flag synopsis appended to a row's line in the group help; may be empty.
  std::function<std::string(const Op&)> HelpFlags;
  RequestFunc Request;
  // Replacement text for a failed call, given the row's path template; may be
  // empty, and an empty result selects the default error line.
  std::function<std::string(std::string_view pathTemplate, const Error&)> RenderError;
  // Time allowed for the call, all its attempts included.
  std::chrono::milliseconds Timeout = kCallTimeout;
  // Standard output is a terminal: an answer that is not JSON has its
  // control characters written as escapes (elsewhere it is printed as
  // received, byte for byte).
  bool TerminalOutput = false;
};

inline constexpr std::string_view kDefaultBodyFileHelp =
    "path to a file with the raw JSON body ('-' for stdin)";

// Runs one tier command: args are the words after the group label. Returns the
// exit status (0 success or help, 1 failed call, 2 usage error). in is read for
// "--body-file -".
int Dispatch(Deadline ctx, std::string_view label, std::span<const Op> ops,
             const std::vector<std::string>& args, const DispatchConfig& config, std::ostream& out,
             std::ostream& err, std::istream& in = std::cin);

// Writes the group help: usage and one line per row.
void WriteOpsHelp(std::ostream& w, std::string_view label, std::span<const Op> ops,
                  const DispatchConfig& config);

// Performs the call under a deadline of at most `timeout` from now and prints
// the answer re-indented (or "<label>: ok"); label is the group label and the
// verb. A failure is written with report(), its terminal controls escaped. Returns 0 on success, 1
// when the call failed. A call that was only shown (an error of kind ErrorKind::DryRun) prints
// nothing more and returns 0.
int Emit(Deadline ctx, std::string_view method, const std::string& path,
         const std::optional<std::string>& body, const DispatchConfig& config,
         const std::optional<Headers>& headers, std::ostream& out, std::ostream& err,
         std::string_view label, std::string_view pathTemplate,
         std::chrono::milliseconds timeout = kCallTimeout);

// The most a request body read by --body-file (a file, a pipe or standard
// input) may hold.
inline constexpr size_t kBodyLimit = size_t{64} << 20;

// The request body from --body and --body-file ("-" reads in); none when
// neither is given. A body over kBodyLimit is an error.
Result<std::optional<std::string>> ReadBody(std::string_view body, std::string_view bodyFile,
                                            std::istream& in = std::cin);

// "vorn-cli-" and 32 hexadecimal digits of 16 random bytes; when the random
// source fails, "vorn-cli-" and the UTC time (YYYYMMDDTHHMMSS.nnnnnnnnnZ).
std::string NewIdempotencyKey();
// Fills n bytes; false when the source failed.
using RandomSource = std::function<bool(unsigned char* buf, size_t n)>;
// NewIdempotencyKey with its random source and clock given.
std::string NewIdempotencyKeyFrom(const RandomSource& random,
                                  std::chrono::system_clock::time_point now);

bool IsWrite(std::string_view method);

// Percent-encodes every byte but letters, digits and - _ . ~ $ & + : = @.
std::string EscapePathSegment(std::string_view s);
// Percent-encodes every byte but letters, digits and - _ . ~; space is "+".
std::string EscapeQueryComponent(std::string_view s);

}  // namespace vorn::dispatch

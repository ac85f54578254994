#include "dispatch/dispatch.h"

#include "util/crypto.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

#include "config/flags.h"
#include "dispatch/flagset.h"
#include "net/dry_run.h"
#include "text/encoding.h"
#include "text/report.h"
#include "text/text.h"
#include "util/files.h"

namespace vorn::dispatch {
namespace {

std::string trimmed(std::string_view s) {
  return std::string(text::trimSpace(s));
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

std::string withRequired(bool req, std::string help) {
  return req ? "required: " + help : help;
}

}  // namespace

bool IsWrite(std::string_view method) {
  std::string m = text::toUpper(method);
  return m == "POST" || m == "PUT" || m == "PATCH" || m == "DELETE";
}

std::string EscapePathSegment(std::string_view s) {
  return text::percentEncode(s, "$&+:=@");
}

std::string EscapeQueryComponent(std::string_view s) {
  return text::formComponent(s);
}

std::string NewIdempotencyKey() {
  return NewIdempotencyKeyFrom(
      [](unsigned char* buf, size_t n) { return crypto::secureRandom(buf, n).ok(); },
      std::chrono::system_clock::now());
}

std::string NewIdempotencyKeyFrom(const RandomSource& random,
                                  std::chrono::system_clock::time_point now) {
  unsigned char bytes[16];
  if (random && random(bytes, sizeof bytes)) {
    return "vorn-cli-" +
           text::hexLower(std::string_view(reinterpret_cast<char*>(bytes), sizeof bytes));
  }
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ns / 1'000'000'000);
  long frac = static_cast<long>(ns % 1'000'000'000);
  if (frac < 0) {
    frac += 1'000'000'000;
    --secs;
  }
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "vorn-cli-%04d%02d%02dT%02d%02d%02d.%09ldZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
  return buf;
}

Result<std::optional<std::string>> ReadBody(std::string_view body, std::string_view bodyFile,
                                            std::istream& in) {
  if (!text::isBlank(bodyFile)) {
    auto data = bodyFile == "-" ? files::readAll(in, "standard input", kBodyLimit)
                                : files::readUserFile(std::string(bodyFile), kBodyLimit);
    if (!data) return data.error();
    return std::optional<std::string>(std::move(*data));
  }
  if (text::isBlank(body)) return std::optional<std::string>();
  if (!ValidJSON(body)) return Error("--body is not valid JSON");
  return std::optional<std::string>(std::string(body));
}

void WriteOpsHelp(std::ostream& w, std::string_view label, std::span<const Op> ops,
                  const DispatchConfig& config) {
  w << label << "\n\nUsage:\n  " << label << " <subcommand> [flags]\n\nSubcommands:\n";
  for (const Op& op : ops) {
    std::string flags;
    for (std::string_view id : op.IDs) {
      flags += " --";
      flags += id;
      flags += " <id>";
    }
    if (config.HelpFlags) flags += config.HelpFlags(op);
    w << "  " << text::padRight(op.Verb, config.VerbWidth < 0 ? 0 : size_t(config.VerbWidth)) << ' '
      << op.Help << flags << '\n';
  }
  w << '\n';
}

int Emit(Deadline ctx, std::string_view method, const std::string& path,
         const std::optional<std::string>& body, const DispatchConfig& config,
         const std::optional<Headers>& headers, std::ostream& out, std::ostream& err,
         std::string_view label, std::string_view pathTemplate, std::chrono::milliseconds timeout) {
  Deadline deadline = ctx.min(Deadline::in(timeout));
  Result<std::string> res = config.Request ? config.Request(deadline, method, path, body, headers)
                                           : Result<std::string>(Error("no request function"));
  if (!res && res.error().is(ErrorKind::DryRun)) return exitCode(ExitStatus::Success);
  if (!res) {
    std::string text = config.RenderError ? config.RenderError(pathTemplate, res.error()) : "";
    return report(err, label, text.empty() ? res.error() : Error(std::move(text)),
                  ExitStatus::Failure);
  }
  if (res->empty()) {
    out << label << ": ok\n";
    return exitCode(ExitStatus::Success);
  }
  // An answer that is not JSON is printed as received, unless it would
  // reach a terminal: then its controls are shown, not obeyed.
  if (!WriteReindented(out, *res)) {
    if (config.TerminalOutput) {
      out << text::escapeControls(*res);
    } else {
      out.write(res->data(), static_cast<std::streamsize>(res->size()));
    }
  }
  out << '\n';
  return exitCode(ExitStatus::Success);
}

namespace {

const Op* findRow(std::span<const Op> ops, std::string_view verb) {
  for (const Op& op : ops) {
    if (op.Verb == verb) return &op;
  }
  return nullptr;
}

Error requiredFlag(std::string_view flag) {
  return Error("--" + std::string(flag) + " is required");
}

// The flags a row takes beyond its own table: which optional groups are on.
struct RowFlags {
  bool idempotency = false;
  bool status = false;

  // Query rows whose flag repeats an identifier or the status flag are inert.
  bool queryActive(const Op& op, const QueryFlag& q) const {
    for (std::string_view id : op.IDs) {
      if (q.Flag == id) return false;
    }
    return !(status && q.Flag == "status");
  }
};

RowFlags defineFlags(FlagSet& fs, const Op& op, const DispatchConfig& config) {
  RowFlags rf;
  for (std::string_view id : op.IDs) fs.define(id, "required: " + std::string(id) + " identifier");
  if (op.Body) {
    fs.define("body", "raw JSON request body");
    fs.define("body-file", config.BodyFileHelp.empty() ? std::string(kDefaultBodyFileHelp)
                                                       : config.BodyFileHelp);
    rf.idempotency = config.IdempotencyMode == IdempotencyBodyOps;
  }
  if (config.IdempotencyMode == IdempotencyWrites && IsWrite(op.Method)) rf.idempotency = true;
  if (rf.idempotency) fs.define("idempotency-key", config.IdempotencyHelp);
  rf.status = config.StatusFlag && op.Method == "GET";
  if (rf.status) fs.define("status", config.StatusHelp);
  for (const QueryFlag& q : op.Queries) {
    if (!rf.queryActive(op, q)) continue;
    std::string help = q.Help.empty() ? std::string(q.Name) + " query filter" : std::string(q.Help);
    fs.define(q.Flag, withRequired(q.Required, std::move(help)));
  }
  for (const HeaderFlag& h : op.Headers) {
    fs.define(h.Flag, withRequired(h.Required, std::string(h.Name) + " request header"));
  }
  for (const BodyField& b : op.BodyMerge) {
    fs.define(b.Flag, withRequired(b.Required, "sets body." + std::string(b.JSONKey)));
  }
  return rf;
}

// The row's path with each identifier trimmed and percent-encoded in place.
Result<std::string> buildPath(const Op& op, const FlagSet& fs) {
  std::string path(op.Path);
  for (std::string_view id : op.IDs) {
    std::string v = trimmed(fs.value(id));
    if (v.empty()) return requiredFlag(id);
    // "." and ".." are the one kind of segment that percent-encoding leaves
    // meaningful: a proxy or server that normalises the path (RFC 3986
    // section 5.2.4) would send the call to the parent resource instead.
    if (v == "." || v == "..")
      return Error("--" + std::string(id) + " cannot be " + text::quote(v) +
                   ": a dot segment would address another resource");
    std::string placeholder = "{";
    placeholder.append(id);
    placeholder += '}';
    replaceAll(path, placeholder, EscapePathSegment(v));
  }
  return path;
}

// Fixed parameters, --status and the query flags given, sorted by name and
// encoded; "" when there are none.
Result<std::string> buildQuery(const Op& op, const FlagSet& fs, const RowFlags& rf) {
  std::map<std::string, std::string> params;
  for (const auto& [k, v] : op.Fixed) params[std::string(k)] = std::string(v);
  if (rf.status) {
    std::string v = trimmed(fs.value("status"));
    if (!v.empty()) params["status"] = v;
  }
  for (const QueryFlag& q : op.Queries) {
    if (!rf.queryActive(op, q)) continue;
    std::string v = trimmed(fs.value(q.Flag));
    if (!v.empty()) {
      params[std::string(q.Name)] = v;
    } else if (q.Required) {
      return requiredFlag(q.Flag);
    }
  }
  return text::formEncode(params);
}

// The body given, with the row's merge flags set as string members; a
// required merge flag left empty is reported only once the merge succeeded.
Result<std::optional<std::string>> buildBody(const Op& op, const FlagSet& fs, std::istream& in) {
  if (!op.Body) return std::optional<std::string>();
  auto read = ReadBody(fs.value("body"), fs.value("body-file"), in);
  if (!read) return read.error();
  if (op.BodyMerge.size() == 0) {
    if (read->has_value() && (*read)->empty()) return std::optional<std::string>();
    return std::move(*read);
  }
  std::vector<std::pair<std::string, std::string>> members;
  std::string_view missing;  // first required merge flag left empty
  for (const BodyField& b : op.BodyMerge) {
    std::string v = trimmed(fs.value(b.Flag));
    if (!v.empty()) {
      members.emplace_back(std::string(b.JSONKey), std::move(v));
    } else if (b.Required && missing.empty()) {
      missing = b.Flag;
    }
  }
  std::string_view src = read->has_value() ? std::string_view(**read) : std::string_view();
  std::optional<std::string> body = MergeStringMembers(src, members);
  if (!body)
    return Error("--body must be a JSON object to merge --" +
                 std::string(op.BodyMerge.begin()->Flag));
  if (!missing.empty()) return requiredFlag(missing);
  return body;
}

// Idempotency-Key (given or generated) and the header flags given; none when
// there are none.
Result<std::optional<Headers>> buildHeaders(const Op& op, const FlagSet& fs, const RowFlags& rf) {
  std::optional<Headers> headers;
  if (rf.idempotency) {
    std::string key = trimmed(fs.value("idempotency-key"));
    if (key.empty()) key = NewIdempotencyKey();
    headers.emplace();
    (*headers)["Idempotency-Key"] = std::move(key);
  }
  for (const HeaderFlag& h : op.Headers) {
    std::string v = trimmed(fs.value(h.Flag));
    if (!v.empty()) {
      if (!headers) headers.emplace();
      (*headers)[std::string(h.Name)] = std::move(v);
    } else if (h.Required) {
      return requiredFlag(h.Flag);
    }
  }
  return headers;
}

struct Call {
  std::string path;  // with the query string
  std::optional<std::string> body;
  std::optional<Headers> headers;
};

// The request the parsed flags describe; errors are usage errors, checked in
// the order path, query, body, headers.
Result<Call> buildCall(const Op& op, const FlagSet& fs, const RowFlags& rf, std::istream& in) {
  auto path = buildPath(op, fs);
  if (!path) return path.error();
  auto query = buildQuery(op, fs, rf);
  if (!query) return query.error();
  if (!query->empty()) *path += "?" + *query;
  auto body = buildBody(op, fs, in);
  if (!body) return body.error();
  auto headers = buildHeaders(op, fs, rf);
  if (!headers) return headers.error();
  return Call{std::move(*path), std::move(*body), std::move(*headers)};
}

}  // namespace

int Dispatch(Deadline ctx, std::string_view label, std::span<const Op> ops,
             const std::vector<std::string>& args, const DispatchConfig& config, std::ostream& out,
             std::ostream& err, std::istream& in) {
  if (args.empty() || frontend::isHelpWord(args[0])) {
    WriteOpsHelp(out, label, ops, config);
    return exitCode(ExitStatus::Success);
  }
  const std::string& verb = args[0];
  const Op* op = findRow(ops, verb);
  if (op == nullptr) {
    err << label << ": unknown subcommand " << text::quote(verb) << "\n\n";
    WriteOpsHelp(err, label, ops, config);
    return exitCode(ExitStatus::Usage);
  }
  std::string command = std::string(label) + " " + verb;
  FlagSet fs(command, err);
  RowFlags rf = defineFlags(fs, *op, config);
  if (fs.parse(std::vector<std::string>(args.begin() + 1, args.end())) != FlagSet::Outcome::Ok)
    return exitCode(ExitStatus::Usage);
  auto call = buildCall(*op, fs, rf, in);
  if (!call) return report(err, command, call.error(), ExitStatus::Usage);
  return Emit(ctx, op->Method, call->path, call->body, config, call->headers, out, err, command,
              op->Path, config.Timeout);
}

}  // namespace vorn::dispatch

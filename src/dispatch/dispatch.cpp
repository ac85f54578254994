#include "dispatch/dispatch.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include "config/flags.h"
#include "dispatch/flagset.h"
#include "text/encoding.h"
#include "text/report.h"
#include "text/text.h"
#include "util/files.h"
#include "util/random.h"

namespace vorn::dispatch {
namespace {

std::string trimmed(std::string_view s) {
  return std::string(text::trimSpace(s));
}

// Continues behind the inserted text, so a replacement that contains the pattern is not expanded
// again. The pattern must not be empty: it would match at every position and the loop would never
// end.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

util::Error requiredFlag(std::string_view flag) {
  return util::usageError("--" + std::string(flag) + " is required");
}

const Op* findRow(std::span<const Op> ops, std::string_view verb) {
  for (const Op& op : ops) {
    if (op.Verb == verb) return &op;
  }
  return nullptr;
}

// The row's path with each identifier trimmed and percent-encoded in place.
util::Result<std::string> buildPath(const Op& op, const FlagSet& fs) {
  std::string path(op.Path);
  for (std::string_view id : ids(op)) {
    std::string v = trimmed(fs.value(id));
    if (v.empty()) return requiredFlag(id);
    // "." and ".." are the one kind of segment that percent-encoding leaves
    // meaningful: a proxy or server that normalises the path (RFC 3986
    // section 5.2.4) would send the call to the parent resource instead.
    if (v == "." || v == "..")
      return util::usageError("--" + std::string(id) + " cannot be " + text::quote(v) +
                              ": a dot segment would address another resource");
    std::string placeholder = "{";
    placeholder.append(id);
    placeholder += '}';
    replaceAll(path, placeholder, escapePathSegment(v));
  }
  return path;
}

// The row's flags of one kind that were defined (a shadowed flag reads
// another flag's value and is never sent), in row order.
template <typename Visit>
util::Status eachDefined(std::span<const RowFlag> flags, RowFlagKind kind, Visit visit) {
  for (const RowFlag& f : flags) {
    if (f.Kind != kind || f.Shadowed) continue;
    if (util::Status s = visit(f); !s) return s;
  }
  return {};
}

// Fixed parameters, --status and the query flags given, sorted by name and
// encoded; "" when there are none.
util::Result<std::string> buildQuery(const Op& op, std::span<const RowFlag> flags,
                                     const FlagSet& fs) {
  std::map<std::string, std::string> params;
  for (const auto& [k, v] : op.Fixed) params[std::string(k)] = std::string(v);
  (void)eachDefined(flags, RowFlagKind::Status, [&](const RowFlag&) -> util::Status {
    std::string v = trimmed(fs.value("status"));
    if (!v.empty()) params["status"] = v;
    return {};
  });
  util::Status queries =
      eachDefined(flags, RowFlagKind::Query, [&](const RowFlag& f) -> util::Status {
        const QueryFlag& q = op.Queries[f.Index];
        std::string v = trimmed(fs.value(q.Flag));
        if (!v.empty()) {
          params[std::string(q.Name)] = v;
        } else if (q.Required) {
          return requiredFlag(q.Flag);
        }
        return {};
      });
  if (!queries) return queries.error();
  return text::formEncode(params);
}

// The body given, with the row's merge flags set as string members; a
// required merge flag left empty is reported only once the merge succeeded.
util::Result<std::optional<std::string>> buildBody(const Op& op, std::span<const RowFlag> flags,
                                                   const FlagSet& fs, std::istream& in) {
  if (!op.Body) return std::optional<std::string>();
  auto read = readBody(fs.value("body"), fs.value("body-file"), in);
  if (!read) return read.error().as(util::ErrorKind::Usage);
  if (op.BodyMerge.empty()) {
    if (read->has_value() && (*read)->empty()) return std::optional<std::string>();
    return std::move(*read);
  }
  std::vector<std::pair<std::string, std::string>> members;
  std::string_view missing;  // first required merge flag left empty
  (void)eachDefined(flags, RowFlagKind::BodyMerge, [&](const RowFlag& f) -> util::Status {
    const BodyField& b = op.BodyMerge[f.Index];
    std::string v = trimmed(fs.value(b.Flag));
    if (!v.empty()) {
      members.emplace_back(std::string(b.JSONKey), std::move(v));
    } else if (b.Required && missing.empty()) {
      missing = b.Flag;
    }
    return {};
  });
  std::string_view src = read->has_value() ? std::string_view(**read) : std::string_view();
  std::optional<std::string> body = mergeStringMembers(src, members);
  if (!body)
    return util::usageError("--body must be a JSON object to merge --" +
                            std::string(op.BodyMerge.front().Flag));
  if (!missing.empty()) return requiredFlag(missing);
  return body;
}

// Idempotency-Key (given or generated) and the header flags given, in
// ascending order of their names.
util::Result<net::Headers> buildHeaders(const Op& op, std::span<const RowFlag> flags,
                                        const FlagSet& fs) {
  std::map<std::string, std::string> headers;
  (void)eachDefined(flags, RowFlagKind::IdempotencyKey, [&](const RowFlag&) -> util::Status {
    std::string key = trimmed(fs.value("idempotency-key"));
    headers["Idempotency-Key"] = key.empty() ? newIdempotencyKey() : std::move(key);
    return {};
  });
  util::Status given =
      eachDefined(flags, RowFlagKind::Header, [&](const RowFlag& f) -> util::Status {
        const HeaderFlag& h = op.Headers[f.Index];
        std::string v = trimmed(fs.value(h.Flag));
        if (!v.empty()) {
          headers[std::string(h.Name)] = std::move(v);
        } else if (h.Required) {
          return requiredFlag(h.Flag);
        }
        return {};
      });
  if (!given) return given.error();
  return net::Headers(headers.begin(), headers.end());
}

// The request the parsed flags describe, read through the row's flags (the
// ones defined on `fs`); errors are usage errors, checked in the order path,
// query, body, headers.
util::Result<net::Request> buildRequest(const Op& op, std::span<const RowFlag> flags,
                                        const FlagSet& fs, std::istream& in) {
  auto path = buildPath(op, fs);
  if (!path) return path.error();
  auto query = buildQuery(op, flags, fs);
  if (!query) return query.error();
  if (!query->empty()) *path += "?" + *query;
  auto body = buildBody(op, flags, fs, in);
  if (!body) return body.error();
  auto headers = buildHeaders(op, flags, fs);
  if (!headers) return headers.error();
  net::Request req;
  req.Method = std::string(op.Method);
  req.Url = std::move(*path);
  req.Headers = std::move(*headers);
  if (*body && !(*body)->empty()) {
    req.Body = std::move(**body);
    req.HasBody = true;
  }
  return req;
}


}  // namespace

std::string escapePathSegment(std::string_view s) {
  return text::percentEncode(s, "$&+:=@");
}

std::string escapeQueryComponent(std::string_view s) {
  return text::formComponent(s);
}

std::string newIdempotencyKey() {
  return newIdempotencyKeyFrom(
      [](unsigned char* buf, size_t n) { return util::secureRandom(buf, n).ok(); },
      std::chrono::system_clock::now());
}

std::string newIdempotencyKeyFrom(const RandomSource& random,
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

util::Result<std::optional<std::string>> readBody(std::string_view body, std::string_view bodyFile,
                                                  std::istream& in) {
  if (!text::isBlank(bodyFile)) {
    auto data = bodyFile == "-" ? util::readAll(in, "standard input", kBodyLimit)
                                : util::readUserFile(std::string(bodyFile), kBodyLimit);
    if (!data) return data.error();
    return std::optional<std::string>(std::move(*data));
  }
  if (text::isBlank(body)) return std::optional<std::string>();
  if (!validJSON(body)) return util::Error("--body is not valid JSON");
  return std::optional<std::string>(std::string(body));
}

namespace {

std::string helpText(std::string_view label, std::span<const Op> ops, const TierSettings& s) {
  // One string, grown once: a group's help is printed on every start that
  // asks for it, and its rows are many.
  std::string out;
  out.reserve(96 + 2 * label.size() + 96 * ops.size());
  out.append(label).append("\n\nUsage:\n  ").append(label).append(" <subcommand> [flags]\n\n");
  out.append("Subcommands:\n");
  const size_t width = s.VerbWidth < 0 ? 0 : size_t(s.VerbWidth);
  for (const Op& op : ops) {
    out.append("  ").append(op.Verb);
    if (size_t chars = text::charCount(op.Verb); chars < width) out.append(width - chars, ' ');
    out += ' ';
    appendHelp(out, op);
    for (std::string_view id : ids(op)) out.append(" --").append(id).append(" <id>");
    if (s.HelpFlags) out += s.HelpFlags(op);
    out += '\n';
  }
  out += '\n';
  return out;
}

}  // namespace

void writeOpsHelp(std::ostream& w, std::string_view label, std::span<const Op> ops,
                  const TierSettings& s) {
  const std::string text = helpText(label, ops, s);
  w.write(text.data(), static_cast<std::streamsize>(text.size()));
}

namespace {

// One call: the request under a deadline of its own.
util::Result<Answer> callOnce(util::Deadline ctx, const std::string& label,
                              std::string_view pathTemplate, net::Request request,
                              const DispatchConfig& config) {
  util::Deadline deadline = ctx.min(util::Deadline::in(config.Timeout));
  util::Result<Answer> res = config.Request
                                 ? config.Request(deadline, std::move(request))
                                 : util::Result<Answer>(util::Error("no request function"));
  if (res) return res;
  if (config.RenderError) {
    if (std::string text = config.RenderError(pathTemplate, res.error()); !text.empty()) {
      util::Error e = res.error();
      e.Message = label + ": " + text;
      return e;
    }
  }
  return util::wrap(label, res.error());
}

// The progress of --paginate on standard error, rewritten in place and
// erased at the end; nothing when standard error cannot show it.
class PageProgress {
 public:
  PageProgress(std::ostream& err, bool shown) : err_(err), shown_(shown) {}
  ~PageProgress() {
    if (shown_ && written_) err_ << "\r\033[2K" << std::flush;
  }
  void update(size_t pages, size_t items) {
    if (!shown_) return;
    err_ << "\r\033[2K  fetched " << pages << (pages == 1 ? " page, " : " pages, ") << items
         << (items == 1 ? " item" : " items") << std::flush;
    written_ = true;
  }

 private:
  std::ostream& err_;
  bool shown_;
  bool written_ = false;
};

// Every page of a cursor-paged answer as one document: the first page's
// object with "items" holding the items of every page in order and without
// "next_cursor". A failure shows nothing.
util::Result<ParsedAnswer> fetchPages(util::Deadline ctx, const std::string& label,
                                      std::string_view pathTemplate, const net::Request& first,
                                      const DispatchConfig& config, std::ostream& err,
                                      bool& shown) {
  ParsedAnswer all;
  std::vector<json::Node> items;
  std::vector<std::string> cursors;  // the cursor each page after the first was asked with
  std::optional<json::Node> firstPage;
  PageProgress progress(err, config.ProgressOnStderr);
  net::Request request = first;
  for (size_t page = 1;; ++page) {
    auto answer = callOnce(ctx, label, pathTemplate, request, config);
    if (!answer) return answer.error();
    if (answer->Shown) {  // a dry run shows the first request only
      shown = true;
      return all;
    }
    all.Texts.push_back(std::move(answer->Body));
    std::optional<json::Node> root = all.Doc->parse(all.Texts.back());
    const json::Node* list =
        root && root->Kind == json::Kind::Object ? root->find("items") : nullptr;
    if (list == nullptr || list->Kind != json::Kind::Array) {
      return util::Error(label + ": --paginate: page " + std::to_string(page) +
                         " is not a page of items (a JSON object with an \"items\" array)");
    }
    if (page == 1) firstPage = root;
    items.insert(items.end(), list->Children, list->Children + list->Len);
    progress.update(page, items.size());
    const json::Node* next = root->find("next_cursor");
    std::string cursor;
    if (next && next->Kind == json::Kind::String)
      cursor = std::string(text::trimSpace(next->str()));
    if (cursor.empty()) break;
    if (std::find(cursors.begin(), cursors.end(), cursor) != cursors.end()) {
      return util::Error(label + ": --paginate: page " + std::to_string(page) +
                         " leads back to the cursor " + text::quote(cursor) +
                         " of an earlier page; stopped (the pages loop)");
    }
    if (page == kMaxPages) {
      return util::Error(label + ": --paginate: stopped after " + std::to_string(kMaxPages) +
                         " pages; resume with --cursor " + text::quote(cursor));
    }
    cursors.push_back(cursor);
    request = first;
    request.Url = withQueryParam(first.Url, "cursor", cursor);
  }
  std::vector<json::Node> members;
  for (size_t i = 0; i < firstPage->Len; ++i) {
    std::string_view key = firstPage->key(i).str();
    if (key == "next_cursor") continue;
    members.push_back(firstPage->key(i));
    members.push_back(key == "items" ? all.Doc->array(items) : firstPage->value(i));
  }
  all.Root = all.Doc->object(members);
  return all;
}

}  // namespace

std::string withQueryParam(std::string_view target, std::string_view key, std::string_view value) {
  const size_t q = target.find('?');
  std::string_view path = target.substr(0, q);
  std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
  const std::string pair = escapeQueryComponent(key) + "=" + escapeQueryComponent(value);
  std::vector<std::string_view> pieces;
  for (size_t start = 0; start < query.size();) {
    size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    pieces.push_back(query.substr(start, amp - start));
    start = amp + 1;
  }
  const std::string encodedKey = escapeQueryComponent(key);
  std::string out(path);
  out += '?';
  bool placed = false;
  bool firstPiece = true;
  auto append = [&](std::string_view piece) {
    if (!firstPiece) out += '&';
    out += piece;
    firstPiece = false;
  };
  for (std::string_view piece : pieces) {
    std::string_view k = piece.substr(0, piece.find('='));
    if (k == encodedKey) {
      if (!placed) append(pair);
      placed = true;
      continue;
    }
    if (!placed && k > encodedKey) {
      append(pair);
      placed = true;
    }
    append(piece);
  }
  if (!placed) append(pair);
  return out;
}

util::Status perform(util::Deadline ctx, const std::string& label, std::string_view pathTemplate,
                     net::Request request, const DispatchConfig& config, util::Streams io) {
  const OutputOptions& o = config.Output;
  if (o.Paginate) {
    bool shown = false;
    auto pages = fetchPages(ctx, label, pathTemplate, request, config, io.Err, shown);
    if (!pages) return pages.error();
    if (shown) return {};
    if (util::Status st = showShaped(io.Out, *pages, o); !st) return util::wrap(label, st.error());
    return {};
  }
  auto answer = callOnce(ctx, label, pathTemplate, std::move(request), config);
  if (!answer) return answer.error();
  if (answer->Shown) return {};
  if (util::Status st =
          showAnswer(io.Out, label, std::move(answer->Body), o, config.TerminalOutput);
      !st)
    return util::wrap(label, st.error());
  return {};
}

util::Status dispatch(util::Deadline ctx, std::string_view label, std::span<const Op> ops,
                      const Words& args, const DispatchConfig& config, util::Streams io) {
  const TierSettings& s = config.Settings;
  if (args.empty() || config::isHelpWord(args[0])) {
    writeOpsHelp(io.Out, label, ops, s);
    return {};
  }
  const std::string& verb = args[0];
  const Op* op = findRow(ops, verb);
  if (op == nullptr) {
    util::Error e =
        util::usageError(std::string(label) + ": unknown subcommand " + text::quote(verb));
    e.After = "\n";
    e.After += helpText(label, ops, s);
    return e;
  }
  std::string command = std::string(label) + " " + verb;
  FlagSet fs(command);
  const std::vector<RowFlag> flags = rowFlags(*op, s);
  for (const RowFlag& f : flags) {
    if (!f.Shadowed) fs.define(f.Name, f.Help);
  }
  if (util::Status parsed = fs.parse(Words(args.begin() + 1, args.end())); !parsed) return parsed;
  auto request = buildRequest(*op, flags, fs, io.In);
  if (!request) return util::wrap(command, request.error());
  if (config.Output.Paginate && !pagesByCursor(*op, flags)) {
    return util::usageError(command +
                            ": --paginate: this operation returns one page (it has no --cursor)");
  }
  return perform(ctx, command, op->Path, std::move(*request), config, io);
}

}  // namespace vorn::dispatch

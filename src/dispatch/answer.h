// What becomes of a tier command's answer: shown as received and re-indented
// (the command's own output), or shaped as --query, --output and
// --paginate ask.
#pragma once

#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "dispatch/output.h"
#include "json/document.h"
#include "query/query.h"
#include "util/result.h"

namespace vorn::dispatch {

struct OutputOptions {
  OutputFormat Format = OutputFormat::Json;
  std::shared_ptr<const query::Expression> Query;  // none: the whole answer
  bool Paginate = false;                           // every page, as one document

  // Whether the answer is parsed and written by these rules instead of
  // being re-indented as it came.
  bool shapes() const { return Format != OutputFormat::Json || Query != nullptr || Paginate; }
};

// The options from the values of --output (empty: json), --query (empty:
// none) and --paginate ("true" when given, else empty), read and compiled
// before anything is sent; a refusal is a usage error naming the flag.
util::Result<OutputOptions> readOutputOptions(std::string_view output, std::string_view query,
                                              std::string_view paginate);

// An answer in parsed form: its document, the value to show, and the texts
// its nodes point into (a deque: adding a page's text never moves the texts
// before it, short ones included).
struct ParsedAnswer {
  std::unique_ptr<json::Document> Doc = std::make_unique<json::Document>();
  std::deque<std::string> Texts;
  json::Node Root = json::Node::null();
};

// Shows one answer as received: "<label>: ok" when it is empty, else the
// answer re-indented, or as received when it is not JSON (its controls
// escaped when `terminal`), followed by a newline.
void showAsReceived(std::ostream& out, const std::string& label, std::string_view body,
                    bool terminal);

// Shows an answer by the options: the query applied (an empty answer is
// queried as null), then written in the format. A type error of the query
// writes nothing. A parsed answer is shaped as it stands.
util::Status showShaped(std::ostream& out, ParsedAnswer& answer, const OutputOptions& options);

// Shows one answer by the options: as received when they shape nothing;
// otherwise "<label>: ok" for an empty answer without a query, the answer as
// received when it is not JSON and there is no query (which it fails), else
// showShaped.
util::Status showAnswer(std::ostream& out, const std::string& label, std::string body,
                        const OutputOptions& options, bool terminal);

}  // namespace vorn::dispatch

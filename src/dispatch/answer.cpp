#include "dispatch/answer.h"

#include "dispatch/pretty.h"
#include "text/text.h"

namespace vorn::dispatch {

util::Result<OutputOptions> readOutputOptions(std::string_view output, std::string_view query,
                                              std::string_view paginate) {
  OutputOptions o;
  if (!output.empty()) {
    std::optional<OutputFormat> format = parseOutputFormat(output);
    if (!format)
      return util::usageError("--output must be json, text or table, got " + text::quote(output));
    o.Format = *format;
  }
  if (!query.empty()) {
    auto compiled = query::compile(query);
    if (!compiled) return util::wrap("--query", compiled.error()).as(util::ErrorKind::Usage);
    o.Query = std::make_shared<const query::Expression>(std::move(*compiled));
  }
  if (!paginate.empty()) {
    if (paginate != "true") return util::usageError("--paginate takes no value");
    o.Paginate = true;
  }
  return o;
}

void showAsReceived(std::ostream& out, const std::string& label, std::string_view body,
                    bool terminal) {
  if (body.empty()) {
    out << label << ": ok\n";
    return;
  }
  // An answer that is not JSON is printed as received, unless it would
  // reach a terminal: then its controls are shown, not obeyed.
  if (!writeReindented(out, body)) {
    if (terminal) {
      out << text::escapeControls(body);
    } else {
      out.write(body.data(), static_cast<std::streamsize>(body.size()));
    }
  }
  out << '\n';
}

util::Status showShaped(std::ostream& out, ParsedAnswer& answer, const OutputOptions& options) {
  const json::Node* value = &answer.Root;
  if (options.Query) {
    auto result = query::evaluate(*options.Query, answer.Root, *answer.Doc);
    if (!result) return util::wrap("--query", result.error());
    value = *result;
  }
  // A stream that failed is reported where the output ends, as for any
  // command; otherwise the writer ran out of memory.
  if (!writeOutput(out, *value, options.Format, *answer.Doc) && out.good()) {
    return util::Error("--output: not enough memory to write the answer");
  }
  return {};
}

util::Status showAnswer(std::ostream& out, const std::string& label, std::string body,
                        const OutputOptions& options, bool terminal) {
  if (!options.shapes() || (body.empty() && !options.Query)) {
    showAsReceived(out, label, body, terminal);
    return {};
  }
  ParsedAnswer answer;
  answer.Texts.push_back(std::move(body));
  const std::string& text = answer.Texts.back();
  if (!text.empty()) {
    std::optional<json::Node> root = answer.Doc->parse(text);
    if (!root) {
      if (options.Query) return util::Error("--query: the answer is not JSON");
      showAsReceived(out, label, text, terminal);
      return {};
    }
    answer.Root = *root;
  }
  return showShaped(out, answer, options);
}

}  // namespace vorn::dispatch

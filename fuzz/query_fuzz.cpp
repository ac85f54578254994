// The query engine: compile and evaluate arbitrary expressions over a JSON
// document. The input is the expression, a NUL byte and the document (a
// default document when there is none or it is not JSON). Properties:
// - compile errors carry one of the compile-time categories and a message
//   "<category> at column N: reason";
// - evaluating fails only with a type error;
// - the result prints as strict JSON.
#include <string>
#include <string_view>

#include <boost/json/parse.hpp>

#include "common.h"
#include "json/document.h"
#include "json/print.h"
#include "query/query.h"

namespace {

constexpr std::string_view kDefault =
    R"({"items":[{"state":"ACTIVE","id":1,"tags":["a","b"]},{"state":"OFF","id":2.5,)"
    R"("tags":[]},{"id":null}],"a":{"b":{"c":[1,[2,[3]],"x"]}},"n":-3,"s":"\u00e9t\u00e9"})";

bool startsWithCategory(const vorn::util::Error& e) {
  static constexpr std::pair<std::string_view, std::string_view> kCategories[] = {
      {"syntax", "syntax error at column "},
      {"unknown-function", "unknown function at column "},
      {"invalid-arity", "invalid arity at column "},
      {"invalid-value", "invalid value at column "}};
  for (const auto& [code, prefix] : kCategories) {
    if (e.Code == code) return e.Message.starts_with(prefix);
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vorn::fuzz::fail;
  std::string_view input = vorn::fuzz::asText(data, size);
  size_t nul = input.find('\0');
  std::string_view expression = input.substr(0, nul);
  std::string_view text = nul == std::string_view::npos ? kDefault : input.substr(nul + 1);

  vorn::json::Document doc;
  std::optional<vorn::json::Node> root = doc.parse(text);
  if (!root) root = doc.parse(kDefault);

  vorn::util::Result<vorn::query::Expression> e = vorn::query::compile(expression);
  if (!e) {
    if (!startsWithCategory(e.error()))
      fail("compile error without category", expression, e.error().Message);
    return 0;
  }
  vorn::util::Result<const vorn::json::Node*> r = vorn::query::evaluate(*e, *root, doc);
  if (!r) {
    if (r.error().Code != "invalid-type")
      fail("runtime error of another category", expression, r.error().Message);
    return 0;
  }
  std::string out;
  vorn::json::print(out, **r);
  boost::system::error_code ec;
  boost::json::parse_options o;
  o.max_depth = 100000;
  boost::json::parse(out, ec, {}, o);
  if (ec) fail("result is not strict JSON", expression, out);
  return 0;
}

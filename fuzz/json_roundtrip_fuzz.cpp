// prettyJSON and the JSON writer. Properties:
// - validJSON agrees with Boost.JSON (same depth limit, invalid UTF-8 allowed),
//   numbers beyond the double range included: they are JSON;
// - prettyJSON of valid input is valid, strictly UTF-8 JSON and re-parses to
//   the value of the input (members sorted, the last of duplicate keys kept);
// - json::write (indented, compact, sorted) re-parses to the value it wrote;
// - prettyJSON of invalid input, or of input nested deeper than an answer is
//   re-indented, returns the input unchanged;
// - writePrettyJSON writes what prettyJSON returns.
// Numbers: integer literals and numbers beyond the double range are kept as
// written, so they must re-parse exactly; other numbers are written in the
// shortest form that reads back as the same double. Boost.JSON 1.81 does not
// always round decimal text correctly, so doubles are compared to within a
// few units in the last place.
#include <bit>
#include <cmath>
#include <sstream>
#include <string>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "common.h"
#include "dispatch/pretty.h"
#include "json/document.h"
#include "json/json.h"

namespace bj = boost::json;

namespace {

bool closeDoubles(double a, double b) {
  if (a == b) return true;
  if (std::isnan(a) || std::isnan(b) || std::signbit(a) != std::signbit(b)) return false;
  if (std::isinf(a) || std::isinf(b)) {
    // Text beyond the double range reads as infinity or the largest double.
    double fa = std::fabs(a), fb = std::fabs(b);
    return (std::isinf(fa) || fa > 1.7e308) && (std::isinf(fb) || fb > 1.7e308);
  }
  auto ia = std::bit_cast<int64_t>(std::fabs(a));
  auto ib = std::bit_cast<int64_t>(std::fabs(b));
  return (ia > ib ? ia - ib : ib - ia) <= 4;
}

double asDouble(const bj::value& v) {
  if (v.is_int64()) return static_cast<double>(v.get_int64());
  if (v.is_uint64()) return static_cast<double>(v.get_uint64());
  return v.get_double();
}

bool same(const bj::value& a, const bj::value& b) {
  if (a.is_number() && b.is_number()) {
    if (a.is_double() || b.is_double()) return closeDoubles(asDouble(a), asDouble(b));
    return a == b;
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case bj::kind::array: {
      const auto& x = a.get_array();
      const auto& y = b.get_array();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i)
        if (!same(x[i], y[i])) return false;
      return true;
    }
    case bj::kind::object: {
      const auto& x = a.get_object();
      const auto& y = b.get_object();
      if (x.size() != y.size()) return false;
      for (const auto& m : x) {
        auto it = y.find(m.key());
        if (it == y.end() || !same(m.value(), it->value())) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

// Boost.JSON reads text beyond the double range as infinity and a zero with
// a large exponent (0e400) as NaN. Its value of such input is no reference
// to compare with, and neither has a JSON form: the writer, which never
// meets them in the program's own records, writes null for them.
bool hasNonFinite(const bj::value& v) {
  if (v.is_double()) return !std::isfinite(v.get_double());
  if (v.is_array())
    for (const auto& e : v.get_array())
      if (hasNonFinite(e)) return true;
  if (v.is_object())
    for (const auto& m : v.get_object())
      if (hasNonFinite(m.value())) return true;
  return false;
}

bj::value parse(std::string_view text, bool lenientUTF8, bool& ok) {
  bj::parse_options o;
  o.max_depth = vorn::dispatch::kMaxJSONDepth;
  o.allow_invalid_utf8 = lenientUTF8;
  boost::system::error_code ec;
  bj::value v = bj::parse(text, ec, {}, o);
  ok = !ec;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vorn::fuzz::fail;
  std::string_view input = vorn::fuzz::asText(data, size);
  std::string pretty = vorn::dispatch::prettyJSON(input);
  std::ostringstream streamed;
  vorn::dispatch::writePrettyJSON(streamed, input);
  if (streamed.str() != pretty) fail("stream form differs", pretty, streamed.str());

  bool lenientOK = false;
  bj::value lenient = parse(input, true, lenientOK);
  const bool valid = vorn::dispatch::validJSON(input);
  if (!valid && pretty != input) fail("invalid input changed", input, pretty);
  if (valid != lenientOK) fail("ValidJSON disagrees", input);
  if (!lenientOK) return 0;
  // Deeper than an answer is re-indented: printed as received.
  if (!vorn::json::Document().parse(input, vorn::dispatch::kMaxAnswerDepth)) {
    if (pretty != input) fail("too deep an answer changed", input, pretty);
    return 0;
  }

  bool prettyOK = false;
  bj::value back = parse(pretty, false, prettyOK);
  if (!prettyOK) fail("pretty output is not strict JSON", input, pretty);

  if (hasNonFinite(lenient)) return 0;

  bool strictOK = false;
  bj::value strict = parse(input, false, strictOK);
  if (strictOK && !same(strict, back)) fail("pretty output differs in value", input, pretty);

  // The writer on the value Boost.JSON read (strings with invalid UTF-8 get
  // U+FFFD, so only strict input is compared by value).
  const bj::value& v = strictOK ? strict : lenient;
  for (auto opts : {vorn::json::WriteOptions{true, false}, vorn::json::WriteOptions{false, true}}) {
    std::string written = vorn::json::write(v, opts);
    bool ok = false;
    bj::value again = parse(written, false, ok);
    if (!ok) fail("writer output is not strict JSON", input, written);
    if (strictOK && !same(v, again)) fail("writer output differs in value", input, written);
  }
  return 0;
}

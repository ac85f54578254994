/*
 * Appends a Boost.JSON value as text to a string the caller owns, and tests whether text parses as
 * JSON. writeValue recurses through arrays and objects, passes strings to appendString and
 * floating-point numbers to appendDouble, and both write overloads start it at depth 0. No state
 * outlives a call: depth and options travel as arguments.
 */
#include "json/json.h"

#include <boost/json/parse.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "text/encoding.h"
#include "text/text.h"

namespace vorn::json {
namespace {

// Does nothing in compact mode, so callers need no test of their own. Depth 2 gives a line break
// and four spaces.
void newline(std::string& out, bool indent, int depth) {
  if (!indent) return;
  out += '\n';
  out.append(static_cast<size_t>(depth) * 2, ' ');
}

// depth is the level of v itself: children are indented at depth + 1 and the closing bracket at
// depth. Each nested container costs one level of C++ recursion.
void writeValue(std::string& out, const bj::value& v, const WriteOptions& o, int depth) {
  switch (v.kind()) {
    case bj::kind::null:
      out += "null";
      break;
    case bj::kind::bool_:
      out += v.get_bool() ? "true" : "false";
      break;
    case bj::kind::int64:
      out += std::to_string(v.get_int64());
      break;
    case bj::kind::uint64:
      out += std::to_string(v.get_uint64());
      break;
    case bj::kind::double_:
      appendDouble(out, v.get_double());
      break;
    case bj::kind::string:
      appendString(out, v.get_string());
      break;
    case bj::kind::array: {
      const auto& a = v.get_array();
      // Without this early exit, indented output would put the closing bracket of an empty array
      // on a line of its own.
      if (a.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      for (size_t i = 0; i < a.size(); ++i) {
        if (i) out += ',';
        newline(out, o.Indent, depth + 1);
        writeValue(out, a[i], o, depth + 1);
      }
      newline(out, o.Indent, depth);
      out += ']';
      break;
    }
    case bj::kind::object: {
      const auto& obj = v.get_object();
      if (obj.empty()) {
        out += "{}";
        break;
      }
      // Sorting pointers leaves the const object in its own order and copies no values.
      std::vector<const bj::key_value_pair*> members;
      members.reserve(obj.size());
      for (const auto& kv : obj) members.push_back(&kv);
      if (o.SortKeys) {
        std::sort(members.begin(), members.end(),
                  [](auto* a, auto* b) { return a->key() < b->key(); });
      }
      out += '{';
      bool first = true;
      for (const auto* kv : members) {
        if (!first) out += ',';
        first = false;
        newline(out, o.Indent, depth + 1);
        appendString(out, kv->key());
        out += o.Indent ? ": " : ":";
        writeValue(out, kv->value(), o, depth + 1);
      }
      newline(out, o.Indent, depth);
      out += '}';
      break;
    }
  }
}

}  // namespace

void appendString(std::string& out, std::string_view s) {
  out += '"';
  appendEscaped(out, s);
  out += '"';
}

void appendEscaped(std::string& out, std::string_view s) {
  size_t start = 0;  // start of the pending run of bytes copied verbatim
  // After a flush that replaces input, start must move past the replaced bytes, or the next flush
  // would copy them raw as well.
  auto flush = [&](size_t upto) { out.append(s.data() + start, upto - start); };
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
      ++i;
      continue;
    }
    if (c < 0x80) {
      flush(i);
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          text::appendHexByte(out, "\\u00", static_cast<unsigned char>(c));
      }
      start = ++i;
      continue;
    }
    size_t len = 1;
    int32_t r = text::decodeRune(s, i, len);
    if (r < 0) {
      flush(i);
      out += "\\ufffd";
      // Skips one byte, not len, so decoding resumes at the very next byte and a good character
      // after a bad byte is kept.
      start = ++i;
      continue;
    }
    if (r == 0x2028 || r == 0x2029) {
      flush(i);
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
      i += len;
      start = i;
      continue;
    }
    i += len;
  }
  // Writes the tail after the last escape, or the whole of s when nothing needed escaping.
  flush(s.size());
}

void appendDouble(std::string& out, double d) {
  if (!std::isfinite(d)) {  // not representable in JSON; never produced by the parser
    out += "null";
    return;
  }
  // Fixed notation is used below 1e21 and from 1e-6 up, so the shortest digits need about 25
  // characters at most and r.ec needs no test.
  char buf[64];
  double a = std::fabs(d);
  std::to_chars_result r;
  // Zero is excluded because it is below 1e-6 and would otherwise come out in exponent notation.
  bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
  if (exp) {
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  } else {
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  }
  std::string s(buf, r.ptr);
  if (exp) {
    // 1e-07 -> 1e-7, as exponent digits carry no leading zero.
    auto e = s.find('e');
    // Two-digit exponents such as 1e+21 fail the '0' test, and three-digit ones such as 1e-300
    // fail the length test, so both stay whole.
    if (e != std::string::npos && e + 3 < s.size() + 1 && s[e + 2] == '0' && s.size() - e == 4) {
      s.erase(e + 2, 1);
    }
  }
  out += s;
}

void write(std::string& out, const bj::value& v, WriteOptions opts) { writeValue(out, v, opts, 0); }

std::string write(const bj::value& v, WriteOptions opts) {
  std::string out;
  writeValue(out, v, opts, 0);
  return out;
}

util::Status writeDocument(std::ostream& out, const bj::value& v) {
  std::string s = write(v);
  s += '\n';
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
  // Flushing before the test lets a failure to deliver buffered bytes show in the stream state.
  out.flush();
  if (!out) return util::silentFailure();
  return {};
}

bool valid(std::string_view text, const ValidOptions& options) {
  boost::system::error_code ec;
  bj::parse_options opts;
  opts.max_depth = options.MaxDepth;
  opts.allow_invalid_utf8 = options.AllowInvalidUTF8;
  // The error_code overload reports bad text through ec instead of throwing. Empty text and extra
  // characters after the value are errors too; the parsed value is dropped.
  bj::parse(text, ec, {}, opts);
  return !ec;
}

}  // namespace vorn::json

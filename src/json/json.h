// The program's JSON writer: two-space indentation, members in insertion
// order (records) or ascending byte order (maps / sortKeys), "<", ">", "&",
// U+2028 and U+2029 escaped, invalid UTF-8 replaced by U+FFFD.
#pragma once

#include <cstddef>

#include <boost/json/value.hpp>
#include <ostream>
#include <string>
#include <string_view>

#include "util/result.h"

namespace vorn::json {

namespace bj = boost::json;

struct WriteOptions {
  bool Indent = true;     // two spaces per level, no prefix
  bool SortKeys = false;  // every object's members in ascending byte order of their keys
};

std::string write(const bj::value& v, WriteOptions opts = {});
void write(std::string& out, const bj::value& v, WriteOptions opts = {});

// Appends s as a JSON string literal with the program's escaping rules.
void appendString(std::string& out, std::string_view s);
// The same without the quotes. Cut before a byte that does not continue a
// UTF-8 sequence, s gives the same text piece by piece.
void appendEscaped(std::string& out, std::string_view s);
// Shortest text that reads back as the same double; plain notation for
// magnitudes in [1e-6, 1e21), exponent notation outside.
void appendDouble(std::string& out, double d);

// Writes v indented with a trailing newline (the foundation commands'
// writeJSON). A stream that failed is a silent failure: there is nothing
// further to say.
util::Status writeDocument(std::ostream& out, const bj::value& v);

// What valid() accepts beyond strict JSON text. The default depth suits API
// answers, which may nest deeper than the library's default of 32; the
// parser keeps its nesting on the heap, so depth costs memory, not stack.
struct ValidOptions {
  size_t MaxDepth = 10000;
  bool AllowInvalidUTF8 = false;
};

// Parses text as one JSON value; false when it is not valid JSON (nested
// deeper than options.maxDepth counts as not valid).
bool valid(std::string_view text, const ValidOptions& options = {});

}  // namespace vorn::json

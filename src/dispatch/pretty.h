// Re-indenting of API answers and the body-merge serialiser. Both keep every
// integer literal exactly as received (64-bit ids survive), and every number
// beyond the range of a double (1e309: valid JSON, but no double holds it),
// write other numbers in the shortest form that reads back as the same
// double, sort object members by key bytes and escape strings with the
// program's JSON rules.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/document.h"

namespace vorn::dispatch {

// Deepest nesting of an answer that is re-indented; a deeper answer is
// printed as received. Its indentation alone would make the output depth
// times its size.
inline constexpr size_t kMaxAnswerDepth = json::kMaxDepth;

// Deepest nesting that validJSON and mergeStringMembers accept; deeper input
// counts as not JSON, so hostile input cannot exhaust the stack. The parser
// recurses per level (about 100 bytes of stack in an optimised build, ten
// times that under AddressSanitizer), hence the lower limit in sanitizer
// builds.
#if defined(__SANITIZE_ADDRESS__)
#define VORN_JSON_SMALL_DEPTH 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORN_JSON_SMALL_DEPTH 1
#endif
#endif
#ifdef VORN_JSON_SMALL_DEPTH
inline constexpr size_t kMaxJSONDepth = 1000;
#else
inline constexpr size_t kMaxJSONDepth = 10000;
#endif

// Writes the answer indented by two spaces per level, no trailing newline,
// in pieces as it goes; the bytes unchanged when they are not one valid JSON
// value or nest deeper than kMaxAnswerDepth. Memory: the parsed document
// (16 bytes per value, at most 8 times the answer's size) and a buffer of
// a constant size, never the output.
void writePrettyJSON(std::ostream& out, std::string_view bytes);

// The same as a string.
std::string prettyJSON(std::string_view bytes);
// Writes the answer re-indented as writePrettyJSON does; false, with nothing
// written, when it is not one valid JSON value or nests too deep.
bool writeReindented(std::ostream& out, std::string_view bytes);

// True when text is one valid JSON value (strings may hold any bytes).
bool validJSON(std::string_view text);

// Parses body as a JSON object (an empty body is the empty object), sets each
// given member to a JSON string (later entries win) and writes the object
// compactly with sorted members. Nothing when body is not a JSON object.
std::optional<std::string> mergeStringMembers(
    std::string_view body, const std::vector<std::pair<std::string, std::string>>& members);

}  // namespace vorn::dispatch

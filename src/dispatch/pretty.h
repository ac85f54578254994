// Re-indenting of API answers and the body-merge serialiser. Both keep every
// integer literal exactly as received (64-bit ids survive), and every number
// beyond the range of a double (1e309: valid JSON, but no double holds it),
// write other numbers in the shortest form that reads back as the same
// double, sort object members by key bytes and escape strings with the
// program's JSON rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::dispatch {

// Deepest nesting of arrays and objects accepted; deeper input counts as not
// JSON, so hostile input cannot exhaust the stack. The parser recurses per
// level (about 100 bytes of stack in an optimised build, ten times that under
// AddressSanitizer), hence the lower limit in sanitizer builds.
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

// The value indented by two spaces per level, no trailing newline; the input
// unchanged when it is not one valid JSON value.
std::string PrettyJSON(std::string_view bytes);
// The same, but nothing when the input is not one valid JSON value.
std::optional<std::string> ReindentJSON(std::string_view bytes);

// True when text is one valid JSON value (strings may hold any bytes).
bool ValidJSON(std::string_view text);

// Parses body as a JSON object (an empty body is the empty object), sets each
// given member to a JSON string (later entries win) and writes the object
// compactly with sorted members. Nothing when body is not a JSON object.
std::optional<std::string> MergeStringMembers(
    std::string_view body, const std::vector<std::pair<std::string, std::string>>& members);

}  // namespace vorn::dispatch

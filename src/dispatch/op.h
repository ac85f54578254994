// The operation-table model: one row per REST operation of the platform.
// Tables are constant data: every string is a view of a literal and every
// list a span over a constant array, so a table is laid down by the compiler
// and a start of the program builds nothing. What follows from a row's path
// and method is computed, not written down: its identifiers are the path's
// placeholders, and a row without help text is described by its method and
// path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace vorn::dispatch {

inline constexpr std::string_view kTenantExternal = "tenant-external";
inline constexpr std::string_view kPlatformOperator = "platform-operator";

// Who may call an operation. Read from its text where a table is declared,
// so a table can only be refused for an unrecognised audience, never
// misread; the text is kept for the messages that quote it.
class Audience {
 public:
  enum class Kind : uint8_t { Unrecognised, TenantExternal, PlatformOperator };

  constexpr Audience() = default;
  constexpr Audience(std::string_view text)  // NOLINT(google-explicit-constructor)
      : kind_(kindOf(text)), text_(text) {}
  constexpr Audience(const char* text)  // NOLINT(google-explicit-constructor)
      : Audience(std::string_view(text)) {}

  constexpr Kind kind() const { return kind_; }
  constexpr std::string_view text() const { return text_; }
  constexpr bool recognised() const { return kind_ != Kind::Unrecognised; }
  constexpr bool operator==(const Audience& o) const { return kind_ == o.kind_; }

 private:
  static constexpr Kind kindOf(std::string_view t) {
    if (t == kTenantExternal) return Kind::TenantExternal;
    if (t == kPlatformOperator) return Kind::PlatformOperator;
    return Kind::Unrecognised;
  }
  Kind kind_ = Kind::Unrecognised;
  std::string_view text_;
};

struct QueryFlag {
  std::string_view Name;  // query parameter key sent to the server
  std::string_view Flag;  // flag name on the command line, without dashes
  bool Required = false;
  std::string_view Help;  // empty: the dispatcher builds "<Name> query filter"
};

struct HeaderFlag {
  std::string_view Name;  // HTTP header name
  std::string_view Flag;
  bool Required = false;
};

struct BodyField {
  std::string_view Flag;
  std::string_view JSONKey;
  bool Required = false;
};

using FixedQuery = std::pair<std::string_view, std::string_view>;

struct Op {
  std::string_view Verb;
  std::string_view Method;
  std::string_view Path;  // placeholders "{name}" are the row's identifiers
  dispatch::Audience Audience;
  bool Body = false;
  std::string_view Help;  // empty: "<Method> <Path>", see helpOf
  std::span<const QueryFlag> Queries = {};
  std::span<const HeaderFlag> Headers = {};
  std::span<const FixedQuery> Fixed = {};
  std::span<const BodyField> BodyMerge = {};
};

// The identifiers of a row: the names of its path's placeholders in the
// order they first appear (a placeholder written twice is one identifier).
class IdList {
 public:
  static constexpr size_t kMax = 8;
  constexpr const std::string_view* begin() const { return names_.data(); }
  constexpr const std::string_view* end() const { return names_.data() + size_; }
  constexpr size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr std::string_view operator[](size_t i) const { return names_[i]; }
  // A path with more than kMax placeholders keeps the first kMax (the table
  // tests compare every row's placeholders with its identifiers).
  constexpr void push(std::string_view n) {
    if (size_ < kMax) names_[size_++] = n;
  }

 private:
  std::array<std::string_view, kMax> names_{};
  size_t size_ = 0;
};

constexpr IdList ids(std::string_view path) {
  IdList out;
  for (size_t open = path.find('{'); open != std::string_view::npos;
       open = path.find('{', open + 1)) {
    size_t close = path.find('}', open);
    if (close == std::string_view::npos) break;
    std::string_view name = path.substr(open + 1, close - open - 1);
    bool seen = false;
    for (std::string_view n : out) seen = seen || n == name;
    if (!seen) out.push(name);
  }
  return out;
}
constexpr IdList ids(const Op& op) {
  return ids(op.Path);
}

// True when the upper-cased method is POST, PUT, PATCH or DELETE.
bool isWrite(std::string_view method);
// True for POST, PUT and PATCH exactly: the methods that carry a body.
constexpr bool carriesBody(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

// The row's help text; a row declared without one is described as its
// method, a blank and its path, each placeholder but {id}, {bucket} and
// {key} written with "_id" appended to its name.
std::string helpOf(const Op& op);
// The same, appended to help.
void appendHelp(std::string& help, const Op& op);

using OpTable = std::vector<Op>;

// Keeps the rows of the given audience; an empty audience keeps the table
// unchanged. Fails on an unrecognised filter or a row with an empty or
// unrecognised audience.
util::Result<OpTable> filterOps(std::span<const Op> ops, std::string_view audience);

}  // namespace vorn::dispatch

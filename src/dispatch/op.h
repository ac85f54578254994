// The operation-table model: one row per REST operation of the platform.
// Tables are static, immutable data declared once per tier module; every
// string is a view of a literal and every list an initializer_list backed by
// static storage, so a table never allocates.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace vorn::dispatch {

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
  std::string_view Path;
  std::string_view Audience;  // "platform-operator" or "tenant-external"
  std::initializer_list<std::string_view> IDs = {};
  bool Body = false;
  std::string_view Help;
  std::initializer_list<QueryFlag> Queries = {};
  std::initializer_list<HeaderFlag> Headers = {};
  std::initializer_list<FixedQuery> Fixed = {};
  std::initializer_list<BodyField> BodyMerge = {};
};

inline constexpr std::string_view kTenantExternal = "tenant-external";
inline constexpr std::string_view kPlatformOperator = "platform-operator";

using OpTable = std::vector<Op>;

// Keeps the rows of the given audience; an empty audience keeps the table
// unchanged. Fails on an unrecognised filter or a row with an empty or
// unrecognised audience.
Result<OpTable> FilterOps(std::span<const Op> ops, std::string_view audience);

}  // namespace vorn::dispatch

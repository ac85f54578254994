// The compiled form of an expression: a tree of nodes in one vector, and the
// document that holds its literals and names.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/document.h"

namespace vorn::query {

// Deepest nesting of an expression's tree; a deeper one is a syntax error.
// The parser and the evaluator recurse along it.
inline constexpr size_t kMaxExpressionDepth = 256;

enum class Op : uint8_t {
  Identity,         // @, and the empty right side of a projection
  Field,            // value: the name
  Subexpr,          // lhs . rhs
  Index,            // lhs [index]
  Slice,            // lhs [start:stop:step], an array
  Projection,       // rhs over each element of the array lhs
  ValueProjection,  // rhs over each member value of the object lhs
  Flatten,          // lhs with arrays among its elements spliced in
  Filter,           // rhs over each element of lhs for which cond is true
  Or,
  And,
  Not,
  Compare,
  Literal,  // value
  List,     // [args...]
  Hash,     // {keys[i]: args[i]...}
  Pipe,
  Call,    // fn(args...)
  ExpRef,  // &lhs
};

enum class Cmp : uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

struct Ast {
  Op op = Op::Identity;
  Cmp cmp = Cmp::Eq;
  uint16_t fn = 0;  // Call: index in the function table
  int32_t lhs = -1, rhs = -1, cond = -1;
  int64_t index = 0;                   // Index
  std::optional<int64_t> start, stop;  // Slice
  int64_t step = 1;                    // Slice
  json::Node value{};                  // Field (a string), Literal
  std::vector<int32_t> args;           // List, Hash, Call
  std::vector<json::Node> keys;        // Hash (strings)
};

struct Program {
  std::vector<Ast> nodes;
  int32_t root = -1;
  json::Document literals;                          // literal values and names
  std::vector<std::unique_ptr<std::string>> texts;  // JSON texts the literals refer to
};

}  // namespace vorn::query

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
  query::Op Op = query::Op::Identity;
  query::Cmp Cmp = query::Cmp::Eq;
  uint16_t Fn = 0;  // Call: index in the function table
  int32_t Lhs = -1, Rhs = -1, Cond = -1;
  int64_t Index = 0;                   // Index
  std::optional<int64_t> Start, Stop;  // Slice
  int64_t Step = 1;                    // Slice
  json::Node Value{};                  // Field (a string), Literal
  std::vector<int32_t> Args;           // List, Hash, Call
  std::vector<json::Node> Keys;        // Hash (strings)
};

struct Program {
  std::vector<Ast> Nodes;
  int32_t Root = -1;
  json::Document Literals;                          // literal values and names
  std::vector<std::unique_ptr<std::string>> Texts;  // JSON texts the literals refer to
};

}  // namespace vorn::query

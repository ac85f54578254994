// Evaluates a compiled expression, node by node, over document values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/document.h"
#include "query/program.h"
#include "util/result.h"

namespace vorn::query {

inline constexpr json::Node kNull{};
inline constexpr json::Node kTrue{json::Kind::True, 0, 0, {}};
inline constexpr json::Node kFalse{json::Kind::False, 0, 0, {}};

class Evaluator {
 public:
  Evaluator(const Program& p, json::Document& arena) : p_(p), arena_(arena) {}

  // The value of node i for the current value cur; null once an error is set.
  const json::Node* eval(int32_t i, const json::Node* cur);

  // Records a type error ("invalid-type") and returns null.
  const json::Node* fail(std::string message);
  bool failed() const { return error_.has_value(); }
  std::optional<util::Error>& error() { return error_; }

  // A node of the arena holding n.
  const json::Node* make(const json::Node& n);
  const json::Node* array(const std::vector<json::Node>& elements);
  json::Document& arena() { return arena_; }

 private:
  const json::Node* call(const Ast& a, const json::Node* cur);

  const Program& p_;
  json::Document& arena_;
  std::optional<util::Error> error_;
};

}  // namespace vorn::query

// JMESPath queries over parsed JSON documents. An expression is compiled
// once, before anything is fetched: syntax errors, unknown functions and
// wrong numbers of arguments are found then, with the column. Evaluating
// fails only on a value of the wrong type for a function.
//
// Errors carry their category in Error::code: "syntax", "unknown-function",
// "invalid-arity", "invalid-value" (compile time), "invalid-type" (while
// evaluating). Messages read "syntax error at column 7: expected ']'".
#pragma once

#include <memory>
#include <string_view>

#include "json/document.h"
#include "util/result.h"

namespace vorn::query {

struct Program;

class Expression {
 public:
  explicit Expression(std::unique_ptr<Program> p);
  Expression(Expression&&) noexcept;
  Expression& operator=(Expression&&) noexcept;
  ~Expression();

  const Program& program() const { return *p_; }

 private:
  std::unique_ptr<Program> p_;
};

util::Result<Expression> compile(std::string_view text);

// The value of the expression for input. Values made on the way (projections,
// multi-selects, function results) live in arena; the result may also be a
// node of the input or of the expression (a literal, a key of a multi-select
// hash), so both must outlive it. An empty answer is queried as null.
util::Result<const json::Node*> evaluate(const Expression& e, const json::Node& input,
                                         json::Document& arena);

}  // namespace vorn::query

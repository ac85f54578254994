/*
 * Joins the stages: compile() turns text into an Expression that owns its Program, and evaluate()
 * runs that tree from its root over one input with a fresh Evaluator.
 */
#include "query/query.h"

#include "query/eval.h"
#include "query/parser.h"
#include "query/program.h"

namespace vorn::query {

// These members are defined here because destroying the unique_ptr needs the complete Program,
// which query.h only declares.
Expression::Expression(std::unique_ptr<Program> p) : p_(std::move(p)) {}
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;
Expression::~Expression() = default;

util::Result<Expression> compile(std::string_view text) {
  util::Result<std::unique_ptr<Program>> p = parse(text);
  if (!p) return p.error();
  return Expression(std::move(*p));
}

util::Result<const json::Node*> evaluate(const Expression& e, const json::Node& input,
                                         json::Document& arena) {
  Evaluator ev(e.program(), arena);
  const json::Node* r = ev.eval(e.program().Root, &input);
  if (ev.error()) return *ev.error();
  return r;
}

}  // namespace vorn::query

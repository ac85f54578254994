/*
 * Walks a compiled expression recursively, each node turning the current value into a pointer to a
 * result. Results are borrowed: they may point into the input document, a literal in the program,
 * a shared constant or a node built in the arena, so all of these must outlive them. The first
 * type error is stored in error_, after which eval returns null at once and the levels above
 * unwind.
 */
#include "query/eval.h"

#include <array>

#include "query/functions.h"
#include "query/values.h"

namespace vorn::query {

using json::Kind;
using json::Node;

// Keeps the first error and ignores later messages. The null it returns lets a caller end with
// return ev.fail(...), as invoke does.
const Node* Evaluator::fail(std::string message) {
  if (!error_) {
    error_ = util::Error("invalid type: " + message);
    error_->Code = "invalid-type";
  }
  return &kNull;
}

const Node* Evaluator::make(const Node& n) {
  Node* p = arena_.allocate(1);
  *p = n;
  return p;
}

const Node* Evaluator::array(const std::vector<Node>& elements) {
  return make(arena_.array(elements));
}

namespace {

// Python's slice bounds: negative counts from the end, out of range clamps.
int64_t sliceBound(std::optional<int64_t> v, bool start, int64_t len, int64_t step) {
  // A missing stop is -1 for a negative step, one before the first element: with length 3, [::-1]
  // runs from 2 down to -1 and takes elements 2, 1, 0.
  if (!v) return step < 0 ? (start ? len - 1 : -1) : (start ? 0 : len);
  int64_t x = *v;
  if (x < 0) {
    x += len;
    // With length 3 and bound -5, x is -2 and becomes 0 going forwards, or -1 going backwards,
    // where 0 would still name an element.
    if (x < 0) x = step < 0 ? -1 : 0;
  } else if (x >= len) {
    x = step < 0 ? len - 1 : len;
  }
  return x;
}

}  // namespace

const Node* Evaluator::eval(int32_t i, const Node* cur) {
  if (error_) return &kNull;
  const Ast& a = p_.Nodes[static_cast<size_t>(i)];
  switch (a.Op) {
    case Op::Identity:
      return cur;
    case Op::Field: {
      if (cur->Kind != Kind::Object) return &kNull;
      const Node* v = cur->find(a.Value.str());
      return v != nullptr ? v : &kNull;
    }
    case Op::Subexpr:  // a.b and a | b differ only in how they bind
    case Op::Pipe:
      return eval(a.Rhs, eval(a.Lhs, cur));
    case Op::Index: {
      const Node* l = eval(a.Lhs, cur);
      if (l->Kind != Kind::Array) return &kNull;
      // Index -1 in an array of 3 becomes 2; -4 is out of range even after the addition and gives
      // null.
      int64_t k = a.Index < 0 ? a.Index + l->Len : a.Index;
      if (k < 0 || k >= static_cast<int64_t>(l->Len)) return &kNull;
      return &l->at(static_cast<size_t>(k));
    }
    case Op::Slice: {
      const Node* l = eval(a.Lhs, cur);
      if (l->Kind != Kind::Array) return &kNull;
      int64_t len = l->Len;
      int64_t from = sliceBound(a.Start, true, len, a.Step);
      int64_t to = sliceBound(a.Stop, false, len, a.Step);
      std::vector<Node> out;
      if (a.Step > 0) {
        for (int64_t k = from; k < to; k += a.Step) out.push_back(l->at(static_cast<size_t>(k)));
      } else {
        for (int64_t k = from; k > to; k += a.Step) out.push_back(l->at(static_cast<size_t>(k)));
      }
      return array(out);
    }
    case Op::Projection:
    case Op::ValueProjection: {
      const Node* l = eval(a.Lhs, cur);
      bool values = a.Op == Op::ValueProjection;
      if (l->Kind != (values ? Kind::Object : Kind::Array)) return &kNull;
      std::vector<Node> out;
      for (uint32_t k = 0; k < l->Len; ++k) {
        const Node* r = eval(a.Rhs, values ? &l->value(k) : &l->at(k));
        // Nulls are dropped, so a projection can be shorter than its source. After an error eval
        // returns null at once, so the remaining rounds add nothing and the check below discards
        // the list.
        if (r->Kind != Kind::Null) out.push_back(*r);
      }
      return error_ ? &kNull : array(out);
    }
    case Op::Flatten: {
      const Node* l = eval(a.Lhs, cur);
      if (l->Kind != Kind::Array) return &kNull;
      std::vector<Node> out;
      for (uint32_t k = 0; k < l->Len; ++k) {
        const Node& e = l->at(k);
        if (e.Kind == Kind::Array) {
          // Opens one level only: [1, [2, [3]]] becomes [1, 2, [3]].
          out.insert(out.end(), e.Children, e.Children + e.Len);
        } else {
          out.push_back(e);
        }
      }
      return array(out);
    }
    case Op::Filter: {
      const Node* l = eval(a.Lhs, cur);
      if (l->Kind != Kind::Array) return &kNull;
      std::vector<Node> out;
      for (uint32_t k = 0; k < l->Len && !error_; ++k) {
        if (!truthy(*eval(a.Cond, &l->at(k)))) continue;
        const Node* r = eval(a.Rhs, &l->at(k));
        if (r->Kind != Kind::Null) out.push_back(*r);
      }
      return error_ ? &kNull : array(out);
    }
    case Op::Or: {
      const Node* l = eval(a.Lhs, cur);
      // Gives the operand itself, not a boolean. The right side is evaluated only when the left is
      // not truthy, so otherwise its type errors do not arise.
      return truthy(*l) ? l : eval(a.Rhs, cur);
    }
    case Op::And: {
      const Node* l = eval(a.Lhs, cur);
      return truthy(*l) ? eval(a.Rhs, cur) : l;
    }
    case Op::Not:
      return truthy(*eval(a.Lhs, cur)) ? &kFalse : &kTrue;
    case Op::Compare: {
      const Node* l = eval(a.Lhs, cur);
      const Node* r = eval(a.Rhs, cur);
      if (a.Cmp == Cmp::Eq) return equal(*l, *r) ? &kTrue : &kFalse;
      if (a.Cmp == Cmp::Ne) return equal(*l, *r) ? &kFalse : &kTrue;
      Type t = typeOf(*l);
      // Ordering needs two numbers or two strings and gives null for other pairs, whereas Eq and
      // Ne above take any types.
      if (t != typeOf(*r) || (t != Type::Number && t != Type::String)) return &kNull;
      int c = compare(*l, *r);
      bool yes = a.Cmp == Cmp::Lt   ? c < 0
                 : a.Cmp == Cmp::Le ? c <= 0
                 : a.Cmp == Cmp::Gt ? c > 0
                                    : c >= 0;
      return yes ? &kTrue : &kFalse;
    }
    case Op::Literal:
      return &a.Value;
    case Op::List: {
      // A null current value gives null, not a list of nulls; for other values null elements are
      // kept, unlike in a projection.
      if (cur->Kind == Kind::Null) return &kNull;
      std::vector<Node> out;
      out.reserve(a.Args.size());
      for (int32_t e : a.Args) out.push_back(*eval(e, cur));
      return error_ ? &kNull : array(out);
    }
    case Op::Hash: {
      if (cur->Kind == Kind::Null) return &kNull;
      std::vector<Node> out;
      out.reserve(2 * a.Args.size());
      for (size_t k = 0; k < a.Args.size(); ++k) {
        out.push_back(a.Keys[k]);
        out.push_back(*eval(a.Args[k], cur));
      }
      return error_ ? &kNull : make(arena_.object(out));
    }
    case Op::Call:
      return call(a, cur);
    case Op::ExpRef:
      return &kNull;  // a value only as a function's argument
  }
  return &kNull;
}

const Node* Evaluator::call(const Ast& a, const Node* cur) {
  std::array<Arg, 8> fixed{};
  std::vector<Arg> more;
  Arg* args = fixed.data();
  if (a.Args.size() > fixed.size()) {
    more.resize(a.Args.size());
    args = more.data();
  }
  for (size_t k = 0; k < a.Args.size(); ++k) {
    const Ast& x = p_.Nodes[static_cast<size_t>(a.Args[k])];
    if (x.Op == Op::ExpRef) {
      // An expression argument isn't evaluated here: the function gets the index of its body and
      // can run it on each element.
      args[k].Expref = x.Lhs;
    } else {
      args[k].Value = eval(a.Args[k], cur);
    }
    if (error_) return &kNull;
  }
  return invoke(*this, a.Fn, args, a.Args.size());
}

}  // namespace vorn::query

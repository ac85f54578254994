#include "query/eval.h"

#include <array>

#include "query/functions.h"
#include "query/values.h"

namespace vorn::query {

using json::Kind;
using json::Node;

const Node* Evaluator::fail(std::string message) {
  if (!error_) {
    error_ = util::Error("invalid type: " + message);
    error_->code = "invalid-type";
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
  if (!v) return step < 0 ? (start ? len - 1 : -1) : (start ? 0 : len);
  int64_t x = *v;
  if (x < 0) {
    x += len;
    if (x < 0) x = step < 0 ? -1 : 0;
  } else if (x >= len) {
    x = step < 0 ? len - 1 : len;
  }
  return x;
}

}  // namespace

const Node* Evaluator::eval(int32_t i, const Node* cur) {
  if (error_) return &kNull;
  const Ast& a = p_.nodes[static_cast<size_t>(i)];
  switch (a.op) {
    case Op::Identity:
      return cur;
    case Op::Field: {
      if (cur->kind != Kind::Object) return &kNull;
      const Node* v = cur->find(a.value.str());
      return v != nullptr ? v : &kNull;
    }
    case Op::Subexpr:
      return eval(a.rhs, eval(a.lhs, cur));
    case Op::Pipe:
      return eval(a.rhs, eval(a.lhs, cur));
    case Op::Index: {
      const Node* l = eval(a.lhs, cur);
      if (l->kind != Kind::Array) return &kNull;
      int64_t k = a.index < 0 ? a.index + l->len : a.index;
      if (k < 0 || k >= static_cast<int64_t>(l->len)) return &kNull;
      return &l->at(static_cast<size_t>(k));
    }
    case Op::Slice: {
      const Node* l = eval(a.lhs, cur);
      if (l->kind != Kind::Array) return &kNull;
      int64_t len = l->len;
      int64_t from = sliceBound(a.start, true, len, a.step);
      int64_t to = sliceBound(a.stop, false, len, a.step);
      std::vector<Node> out;
      if (a.step > 0) {
        for (int64_t k = from; k < to; k += a.step) out.push_back(l->at(static_cast<size_t>(k)));
      } else {
        for (int64_t k = from; k > to; k += a.step) out.push_back(l->at(static_cast<size_t>(k)));
      }
      return array(out);
    }
    case Op::Projection:
    case Op::ValueProjection: {
      const Node* l = eval(a.lhs, cur);
      bool values = a.op == Op::ValueProjection;
      if (l->kind != (values ? Kind::Object : Kind::Array)) return &kNull;
      std::vector<Node> out;
      for (uint32_t k = 0; k < l->len; ++k) {
        const Node* r = eval(a.rhs, values ? &l->value(k) : &l->at(k));
        if (r->kind != Kind::Null) out.push_back(*r);
      }
      return error_ ? &kNull : array(out);
    }
    case Op::Flatten: {
      const Node* l = eval(a.lhs, cur);
      if (l->kind != Kind::Array) return &kNull;
      std::vector<Node> out;
      for (uint32_t k = 0; k < l->len; ++k) {
        const Node& e = l->at(k);
        if (e.kind == Kind::Array) {
          out.insert(out.end(), e.children, e.children + e.len);
        } else {
          out.push_back(e);
        }
      }
      return array(out);
    }
    case Op::Filter: {
      const Node* l = eval(a.lhs, cur);
      if (l->kind != Kind::Array) return &kNull;
      std::vector<Node> out;
      for (uint32_t k = 0; k < l->len && !error_; ++k) {
        if (!truthy(*eval(a.cond, &l->at(k)))) continue;
        const Node* r = eval(a.rhs, &l->at(k));
        if (r->kind != Kind::Null) out.push_back(*r);
      }
      return error_ ? &kNull : array(out);
    }
    case Op::Or: {
      const Node* l = eval(a.lhs, cur);
      return truthy(*l) ? l : eval(a.rhs, cur);
    }
    case Op::And: {
      const Node* l = eval(a.lhs, cur);
      return truthy(*l) ? eval(a.rhs, cur) : l;
    }
    case Op::Not:
      return truthy(*eval(a.lhs, cur)) ? &kFalse : &kTrue;
    case Op::Compare: {
      const Node* l = eval(a.lhs, cur);
      const Node* r = eval(a.rhs, cur);
      if (a.cmp == Cmp::Eq) return equal(*l, *r) ? &kTrue : &kFalse;
      if (a.cmp == Cmp::Ne) return equal(*l, *r) ? &kFalse : &kTrue;
      Type t = typeOf(*l);
      if (t != typeOf(*r) || (t != Type::Number && t != Type::String)) return &kNull;
      int c = compare(*l, *r);
      bool yes = a.cmp == Cmp::Lt   ? c < 0
                 : a.cmp == Cmp::Le ? c <= 0
                 : a.cmp == Cmp::Gt ? c > 0
                                    : c >= 0;
      return yes ? &kTrue : &kFalse;
    }
    case Op::Literal:
      return &a.value;
    case Op::List: {
      if (cur->kind == Kind::Null) return &kNull;
      std::vector<Node> out;
      out.reserve(a.args.size());
      for (int32_t e : a.args) out.push_back(*eval(e, cur));
      return error_ ? &kNull : array(out);
    }
    case Op::Hash: {
      if (cur->kind == Kind::Null) return &kNull;
      std::vector<Node> out;
      out.reserve(2 * a.args.size());
      for (size_t k = 0; k < a.args.size(); ++k) {
        out.push_back(a.keys[k]);
        out.push_back(*eval(a.args[k], cur));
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
  if (a.args.size() > fixed.size()) {
    more.resize(a.args.size());
    args = more.data();
  }
  for (size_t k = 0; k < a.args.size(); ++k) {
    const Ast& x = p_.nodes[static_cast<size_t>(a.args[k])];
    if (x.op == Op::ExpRef) {
      args[k].expref = x.lhs;
    } else {
      args[k].value = eval(a.args[k], cur);
    }
    if (error_) return &kNull;
  }
  return invoke(*this, a.fn, args, a.args.size());
}

}  // namespace vorn::query

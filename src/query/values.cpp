/*
 * Gives queries one reading of parsed JSON nodes by folding the parser's kinds into six types.
 * typeOf is the base: equal calls it on both operands, goes on only when the types match, and then
 * recurses through arrays and objects down to scalars. compare does not check types, so its caller
 * must already hold two numbers or two strings.
 */
#include "query/values.h"

namespace vorn::query {

using json::Kind;
using json::Node;

Type typeOf(const Node& n) {
  switch (n.Kind) {
    case Kind::Null:
      return Type::Null;
    case Kind::True:
    case Kind::False:
      return Type::Boolean;
    case Kind::Verbatim:
    case Kind::Double:
      return Type::Number;
    case Kind::String:
      return Type::String;
    case Kind::Array:
      return Type::Array;
    case Kind::Object:
      return Type::Object;
  }
  return Type::Null;
}

std::string_view typeName(Type t) {
  switch (t) {
    case Type::Null:
      return "null";
    case Type::Boolean:
      return "boolean";
    case Type::Number:
      return "number";
    case Type::String:
      return "string";
    case Type::Array:
      return "array";
    case Type::Object:
      return "object";
  }
  return "null";
}

bool truthy(const Node& n) {
  switch (n.Kind) {
    case Kind::Null:
    case Kind::False:
      return false;
    case Kind::String:
    case Kind::Array:
    case Kind::Object:
      return n.Len != 0;
    default:
      return true;
  }
}

namespace {

std::string_view withoutMinusZero(std::string_view s) {
  return s == "-0" ? "0" : s;
}

}  // namespace

bool equal(const Node& a, const Node& b) {
  Type t = typeOf(a);
  if (t != typeOf(b)) return false;
  switch (t) {
    case Type::Null:
      return true;
    case Type::Boolean:
      // Both booleans share one Type, so the node kinds have to tell true from false.
      return a.Kind == b.Kind;
    case Type::Number:
      // Integers as written compare exactly, beyond the precision of a double.
      if (a.isIntegerText() && b.isIntegerText()) {
        // Comparing text keeps 9007199254740993 apart from 9007199254740992, which round to the
        // same double; -0 becomes 0 first so that both spellings match.
        return withoutMinusZero(a.str()) == withoutMinusZero(b.str());
      }
      return a.asDouble() == b.asDouble();
    case Type::String:
      return a.str() == b.str();
    case Type::Array:
      if (a.Len != b.Len) return false;
      for (uint32_t i = 0; i < a.Len; ++i) {
        if (!equal(a.at(i), b.at(i))) return false;
      }
      return true;
    case Type::Object:
      if (a.Len != b.Len) return false;
      for (uint32_t i = 0; i < a.Len; ++i) {
        // Looking members up by key makes their order irrelevant; a key that b lacks gives nullptr
        // and ends the comparison.
        const Node* v = b.find(a.key(i).str());
        if (v == nullptr || !equal(a.value(i), *v)) return false;
      }
      return true;
  }
  return false;
}

int compare(const Node& a, const Node& b) {
  if (a.Kind == Kind::String) {
    int c = a.str().compare(b.str());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  double x = a.asDouble(), y = b.asDouble();
  return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace vorn::query

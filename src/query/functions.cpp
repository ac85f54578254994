/*
 * Implements the functions a query can call, with one table that ties each name to its argument
 * counts, accepted types and code. findFunction turns a name into an index, and invoke uses that
 * index to check each argument against its type mask before the implementation runs. The
 * implementations therefore rely on kinds that were already checked. They return a value they were
 * given, a shared constant or a new node in the evaluator's arena.
 */
#include "query/functions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "json/print.h"
#include "query/eval.h"
#include "query/values.h"
#include "text/text.h"

namespace vorn::query {
namespace {

using json::Kind;
using json::Node;

const Node* number(Evaluator& ev, double d) {
  return ev.make(Node::fromDouble(d));
}
const Node* boolean(bool b) {
  return b ? &kTrue : &kFalse;
}
const Node* string(Evaluator& ev, std::string_view s) {
  return ev.make(ev.arena().string(s));
}

const Node* fnAbs(Evaluator& ev, const Arg* a, size_t) {
  const Node& n = *a[0].Value;
  if (n.isIntegerText()) {  // exact, beyond a double's precision
    // Cuts the minus sign off the text: -9007199254740993 becomes 9007199254740993, which a double
    // would round.
    return n.str().starts_with('-') ? ev.make(Node::textRef(Kind::Verbatim, n.str().substr(1)))
                                    : &n;
  }
  return number(ev, std::fabs(n.asDouble()));
}

const Node* fnAvg(Evaluator& ev, const Arg* a, size_t) {
  const Node& arr = *a[0].Value;
  // An empty array passes the type check, so the division by zero is headed off here.
  if (arr.Len == 0) return &kNull;
  double sum = 0;
  for (uint32_t i = 0; i < arr.Len; ++i) sum += arr.at(i).asDouble();
  return number(ev, sum / arr.Len);
}

const Node* fnCeil(Evaluator& ev, const Arg* a, size_t) {
  const Node& n = *a[0].Value;
  return n.isIntegerText() ? &n : number(ev, std::ceil(n.asDouble()));
}

const Node* fnFloor(Evaluator& ev, const Arg* a, size_t) {
  const Node& n = *a[0].Value;
  return n.isIntegerText() ? &n : number(ev, std::floor(n.asDouble()));
}

const Node* fnContains(Evaluator&, const Arg* a, size_t) {
  const Node& subject = *a[0].Value;
  const Node& search = *a[1].Value;
  // A string subject contains only strings; a search value of another type gives false, not an
  // error.
  if (subject.Kind == Kind::String) {
    return boolean(search.Kind == Kind::String &&
                   subject.str().find(search.str()) != std::string_view::npos);
  }
  for (uint32_t i = 0; i < subject.Len; ++i) {
    if (equal(subject.at(i), search)) return &kTrue;
  }
  return &kFalse;
}

const Node* fnEndsWith(Evaluator&, const Arg* a, size_t) {
  return boolean(a[0].Value->str().ends_with(a[1].Value->str()));
}

const Node* fnStartsWith(Evaluator&, const Arg* a, size_t) {
  return boolean(a[0].Value->str().starts_with(a[1].Value->str()));
}

const Node* fnJoin(Evaluator& ev, const Arg* a, size_t) {
  const Node& arr = *a[1].Value;
  std::string out;
  for (uint32_t i = 0; i < arr.Len; ++i) {
    // The separator goes before each element but the first, so "," and ["a", "b"] give "a,b", and
    // an empty array gives an empty string.
    if (i != 0) out += a[0].Value->str();
    out += arr.at(i).str();
  }
  return string(ev, out);
}

const Node* fnKeys(Evaluator& ev, const Arg* a, size_t) {
  const Node& o = *a[0].Value;
  std::vector<Node> out;
  for (uint32_t i = 0; i < o.Len; ++i) out.push_back(o.key(i));
  return ev.array(out);
}

const Node* fnValues(Evaluator& ev, const Arg* a, size_t) {
  const Node& o = *a[0].Value;
  std::vector<Node> out;
  for (uint32_t i = 0; i < o.Len; ++i) out.push_back(o.value(i));
  return ev.array(out);
}

const Node* fnLength(Evaluator& ev, const Arg* a, size_t) {
  const Node& n = *a[0].Value;
  // Strings count characters, not bytes; for an object Len is the number of members.
  return number(ev, static_cast<double>(n.Kind == Kind::String ? text::charCount(n.str()) : n.Len));
}

const Node* fnMap(Evaluator& ev, const Arg* a, size_t) {
  const Node& arr = *a[1].Value;
  std::vector<Node> out;
  // Unlike a projection, this keeps null results, so on success the output has one element for
  // each input.
  for (uint32_t i = 0; i < arr.Len && !ev.failed(); ++i)
    out.push_back(*ev.eval(a[0].Expref, &arr.at(i)));
  return ev.failed() ? &kNull : ev.array(out);
}

// The first greatest (sign 1) or least (sign -1) element.
const Node* extreme(const Node& arr, int sign) {
  if (arr.Len == 0) return &kNull;
  const Node* best = &arr.at(0);
  for (uint32_t i = 1; i < arr.Len; ++i) {
    // The sign turns the comparison round for the minimum: when compare gives -1 and sign is -1,
    // the product 1 makes the new element the best. Equal elements give 0 and leave the earlier
    // one.
    if (compare(arr.at(i), *best) * sign > 0) best = &arr.at(i);
  }
  return best;
}

const Node* fnMax(Evaluator&, const Arg* a, size_t) {
  return extreme(*a[0].Value, 1);
}
const Node* fnMin(Evaluator&, const Arg* a, size_t) {
  return extreme(*a[0].Value, -1);
}

// The keys &expr gives the elements of arr, all numbers or all strings (as
// the first one); false after a type error.
bool sortKeys(Evaluator& ev, std::string_view fn, const Node& arr, int32_t expr,
              std::vector<const Node*>& keys) {
  // On success keys has one entry per element in the same order, which extremeBy and fnSortBy rely
  // on to get from a key back to its element.
  keys.clear();
  for (uint32_t i = 0; i < arr.Len; ++i) {
    const Node* k = ev.eval(expr, &arr.at(i));
    if (ev.failed()) return false;
    Type t = typeOf(*k);
    // The first key sets the type for the rest, so 3, 5, "x" fails at the third key. A null key,
    // as from a missing field, fails as well.
    Type want = keys.empty() ? t : typeOf(*keys.front());
    if ((t != Type::Number && t != Type::String) || t != want) {
      ev.fail(std::string(fn) + "() expression: expected " +
              (keys.empty() ? "number or string" : std::string(typeName(want))) + ", got " +
              std::string(typeName(t)));
      return false;
    }
    keys.push_back(k);
  }
  return true;
}

const Node* extremeBy(Evaluator& ev, const Arg* a, std::string_view fn, int sign) {
  const Node& arr = *a[0].Value;
  std::vector<const Node*> keys;
  if (!sortKeys(ev, fn, arr, a[1].Expref, keys)) return &kNull;
  if (arr.Len == 0) return &kNull;
  size_t best = 0;
  for (size_t i = 1; i < keys.size(); ++i) {
    if (compare(*keys[i], *keys[best]) * sign > 0) best = i;
  }
  return &arr.at(best);
}

const Node* fnMaxBy(Evaluator& ev, const Arg* a, size_t) {
  return extremeBy(ev, a, "max_by", 1);
}
const Node* fnMinBy(Evaluator& ev, const Arg* a, size_t) {
  return extremeBy(ev, a, "min_by", -1);
}

const Node* fnMerge(Evaluator& ev, const Arg* a, size_t n) {
  std::vector<Node> members;
  for (size_t k = 0; k < n; ++k) {
    const Node& o = *a[k].Value;
    // Children holds a key and a value for each member, hence 2 * Len. Members are joined in
    // argument order, repeated keys included, so object() gets a later argument's member after an
    // earlier one.
    members.insert(members.end(), o.Children, o.Children + 2 * o.Len);
  }
  return ev.make(ev.arena().object(members));
}

const Node* fnNotNull(Evaluator&, const Arg* a, size_t n) {
  // All arguments have been evaluated by now, so a type error in a later one stops the query even
  // when the first isn't null.
  for (size_t k = 0; k < n; ++k) {
    if (a[k].Value->Kind != Kind::Null) return a[k].Value;
  }
  return &kNull;
}

const Node* fnReverse(Evaluator& ev, const Arg* a, size_t) {
  const Node& v = *a[0].Value;
  if (v.Kind == Kind::String) {
    std::string_view s = v.str();
    std::string out(s.size(), '\0');
    size_t end = s.size();
    for (size_t i = 0, len = 1; i < s.size(); i += len) {
      // Fills out from the back, one whole character at a time, so multi-byte characters stay
      // intact: in "aé", a moves to byte 2, then the two bytes of é go to bytes 0 and 1.
      text::decodeRune(s, i, len);
      end -= len;
      std::copy(s.begin() + static_cast<ptrdiff_t>(i), s.begin() + static_cast<ptrdiff_t>(i + len),
                out.begin() + static_cast<ptrdiff_t>(end));
    }
    return string(ev, out);
  }
  std::vector<Node> out(v.Children, v.Children + v.Len);
  std::reverse(out.begin(), out.end());
  return ev.array(out);
}

const Node* fnSort(Evaluator& ev, const Arg* a, size_t) {
  const Node& arr = *a[0].Value;
  std::vector<Node> out(arr.Children, arr.Children + arr.Len);
  std::stable_sort(out.begin(), out.end(),
                   [](const Node& x, const Node& y) { return compare(x, y) < 0; });
  return ev.array(out);
}

const Node* fnSortBy(Evaluator& ev, const Arg* a, size_t) {
  const Node& arr = *a[0].Value;
  std::vector<const Node*> keys;
  if (!sortKeys(ev, "sort_by", arr, a[1].Expref, keys)) return &kNull;
  // Sorts positions instead of elements, since each key is found by its element's original
  // position: keys 3, 1, 2 give the order 1, 2, 0. Elements with equal keys keep their order.
  std::vector<uint32_t> order(arr.Len);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t x, uint32_t y) { return compare(*keys[x], *keys[y]) < 0; });
  std::vector<Node> out;
  out.reserve(order.size());
  for (uint32_t i : order) out.push_back(arr.at(i));
  return ev.array(out);
}

const Node* fnSum(Evaluator& ev, const Arg* a, size_t) {
  const Node& arr = *a[0].Value;
  double sum = 0;
  for (uint32_t i = 0; i < arr.Len; ++i) sum += arr.at(i).asDouble();
  return number(ev, sum);
}

const Node* fnToArray(Evaluator& ev, const Arg* a, size_t) {
  const Node& v = *a[0].Value;
  return v.Kind == Kind::Array ? &v : ev.array({v});
}

// Text of the JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJSONNumber(std::string_view s) {
  size_t i = 0;
  auto digits = [&] {
    size_t b = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // Tells whether at least one digit was read, so the empty runs in "1." and "2e" make the text
    // fail.
    return i > b;
  };
  if (i < s.size() && s[i] == '-') ++i;
  // A leading zero ends the integer part: in "01" i stops at 1, and the last line refuses the text
  // because one character is left.
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

const Node* fnToNumber(Evaluator& ev, const Arg* a, size_t) {
  const Node& v = *a[0].Value;
  if (v.isNumber()) return &v;
  // The grammar check comes before the conversion, so " 7", "+7" and "0x1F" give null, not an
  // error.
  if (v.Kind != Kind::String || !isJSONNumber(v.str())) return &kNull;
  std::optional<Node> n = Node::numberOfText(v.str());
  if (!n) return &kNull;
  // Integers, and numbers beyond the double range, keep their text.
  if (n->Kind == Kind::Verbatim)
    return ev.make(Node::textRef(Kind::Verbatim, ev.arena().copy(v.str())));
  return number(ev, n->Number);
}

const Node* fnToString(Evaluator& ev, const Arg* a, size_t) {
  const Node& v = *a[0].Value;
  if (v.Kind == Kind::String) return &v;
  std::string out;
  json::print(out, v, {.Indent = false});
  return string(ev, out);
}

const Node* fnType(Evaluator& ev, const Arg* a, size_t) {
  return ev.make(Node::textRef(Kind::String, typeName(typeOf(*a[0].Value))));
}

constexpr uint16_t kNumbersOrStrings = ArrayOfNumberT | ArrayOfStringT;

// Sorted by name.
constexpr std::array<Function, 26> kFunctions = {{
    {"abs", 1, 1, {NumberT}, fnAbs},
    {"avg", 1, 1, {ArrayOfNumberT}, fnAvg},
    {"ceil", 1, 1, {NumberT}, fnCeil},
    {"contains", 2, 2, {ArrayT | StringT, AnyT}, fnContains},
    {"ends_with", 2, 2, {StringT, StringT}, fnEndsWith},
    {"floor", 1, 1, {NumberT}, fnFloor},
    {"join", 2, 2, {StringT, ArrayOfStringT}, fnJoin},
    {"keys", 1, 1, {ObjectT}, fnKeys},
    {"length", 1, 1, {StringT | ArrayT | ObjectT}, fnLength},
    {"map", 2, 2, {ExpRefT, ArrayT}, fnMap},
    {"max", 1, 1, {kNumbersOrStrings}, fnMax},
    {"max_by", 2, 2, {ArrayT, ExpRefT}, fnMaxBy},
    {"merge", 1, kVariadic, {ObjectT}, fnMerge},
    {"min", 1, 1, {kNumbersOrStrings}, fnMin},
    {"min_by", 2, 2, {ArrayT, ExpRefT}, fnMinBy},
    {"not_null", 1, kVariadic, {AnyT}, fnNotNull},
    {"reverse", 1, 1, {StringT | ArrayT}, fnReverse},
    {"sort", 1, 1, {kNumbersOrStrings}, fnSort},
    {"sort_by", 2, 2, {ArrayT, ExpRefT}, fnSortBy},
    {"starts_with", 2, 2, {StringT, StringT}, fnStartsWith},
    {"sum", 1, 1, {ArrayOfNumberT}, fnSum},
    {"to_array", 1, 1, {AnyT}, fnToArray},
    {"to_number", 1, 1, {AnyT}, fnToNumber},
    {"to_string", 1, 1, {AnyT}, fnToString},
    {"type", 1, 1, {AnyT}, fnType},
    {"values", 1, 1, {ObjectT}, fnValues},
}};

// The masks follow the order of Type.
uint16_t typeBit(Type t) {
  return static_cast<uint16_t>(1u << static_cast<unsigned>(t));
}
// accepts shifts by a Type's value, so the masks must keep the enum's order; this pins the lowest
// mask and the one for Object at compile time.
static_assert(ObjectT == 1u << static_cast<unsigned>(Type::Object) && NullT == 1);

bool allOf(const Node& arr, Type t) {
  // An empty array passes for any type, which lets avg, sum, max and sort take [].
  for (uint32_t i = 0; i < arr.Len; ++i) {
    if (typeOf(arr.at(i)) != t) return false;
  }
  return true;
}

bool accepts(uint16_t mask, const Arg& a) {
  // An expression argument has no value to look at, so it must be settled before Value is read.
  if (a.Expref >= 0) return (mask & ExpRefT) != 0;
  const Node& v = *a.Value;
  Type t = typeOf(v);
  if ((mask & typeBit(t)) != 0) return true;
  if (t != Type::Array) return false;
  return ((mask & ArrayOfNumberT) != 0 && allOf(v, Type::Number)) ||
         ((mask & ArrayOfStringT) != 0 && allOf(v, Type::String));
}

std::string describe(uint16_t mask) {
  static constexpr std::pair<uint16_t, std::string_view> kNames[] = {
      {NumberT, "number"},
      {StringT, "string"},
      {BooleanT, "boolean"},
      {ArrayT, "array"},
      {ObjectT, "object"},
      {NullT, "null"},
      {ExpRefT, "&expression"},
      {ArrayOfNumberT, "array of numbers"},
      {ArrayOfStringT, "array of strings"}};
  // AnyT covers several bits, so it is tested as a whole before single names are joined. The mask
  // for the first argument of contains gives "string or array".
  if ((mask & AnyT) == AnyT) return "any value";
  std::string out;
  for (const auto& [bit, name] : kNames) {
    if ((mask & bit) == 0) continue;
    if (!out.empty()) out += " or ";
    out += name;
  }
  return out;
}

std::string describe(const Arg& a) {
  if (a.Expref >= 0) return "&expression";
  Type t = typeOf(*a.Value);
  if (t != Type::Array) return std::string(typeName(t));
  if (allOf(*a.Value, Type::Number) && a.Value->Len != 0) return "array of numbers";
  if (allOf(*a.Value, Type::String) && a.Value->Len != 0) return "array of strings";
  // Looks for the first element that is neither number nor string: [1, null] is reported by its
  // null, while [1, "a"] falls through to mixed types.
  for (uint32_t i = 0; i < a.Value->Len; ++i) {
    Type e = typeOf(a.Value->at(i));
    if (e != Type::Number && e != Type::String) return "array holding " + std::string(typeName(e));
  }
  return "array of mixed types";
}

}  // namespace

std::optional<uint16_t> findFunction(std::string_view name) {
  // The binary search needs the table in name order. It finds the first name not less than the
  // wanted one, so "foo" lands on "join" and the equality test refuses it.
  auto it = std::lower_bound(kFunctions.begin(), kFunctions.end(), name,
                             [](const Function& f, std::string_view n) { return f.Name < n; });
  if (it == kFunctions.end() || it->Name != name) return std::nullopt;
  return static_cast<uint16_t>(it - kFunctions.begin());
}

// index must be below the table's size, as those from findFunction are.
const Function& function(uint16_t index) {
  return kFunctions[index];
}

// Checks types only: n must already fit MinArgs and MaxArgs, because the implementations read
// their fixed arguments without looking at n.
const Node* invoke(Evaluator& ev, uint16_t fn, const Arg* args, size_t n) {
  const Function& f = kFunctions[fn];
  // The first argument that doesn't fit ends the call. For merge, with MinArgs 1, the index is
  // min(k, 0), so each argument is checked against the first mask.
  for (size_t k = 0; k < n; ++k) {
    // A variadic function's last declared type repeats.
    uint16_t mask = f.Accepts[std::min<size_t>(k, f.MaxArgs == kVariadic ? f.MinArgs - 1 : k)];
    if (!accepts(mask, args[k])) {
      return ev.fail(std::string(f.Name) + "() argument " + std::to_string(k + 1) + ": expected " +
                     describe(mask) + ", got " + describe(args[k]));
    }
  }
  return f.Impl(ev, args, n);
}

}  // namespace vorn::query

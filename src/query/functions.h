// The built-in functions: one table of names, argument counts, accepted
// types and implementations. Constant data: nothing runs at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "json/document.h"

namespace vorn::query {

class Evaluator;

// Accepted types of an argument, as bits.
enum TypeMask : uint16_t {
  NullT = 1,
  BooleanT = 2,
  NumberT = 4,
  StringT = 8,
  ArrayT = 16,
  ObjectT = 32,
  ExpRefT = 64,
  ArrayOfNumberT = 128,  // an array whose elements are all numbers
  ArrayOfStringT = 256,  // an array whose elements are all strings
  AnyT = NullT | BooleanT | NumberT | StringT | ArrayT | ObjectT,
};

// An argument: its value, or the expression of an &expr argument.
struct Arg {
  const json::Node* Value = nullptr;
  int32_t Expref = -1;
};

using Impl = const json::Node* (*)(Evaluator& ev, const Arg* args, size_t n);

inline constexpr uint8_t kVariadic = 255;

struct Function {
  std::string_view Name;
  uint8_t MinArgs;
  uint8_t MaxArgs;                  // kVariadic: no limit
  std::array<uint16_t, 3> Accepts;  // per argument; the last repeats
  query::Impl Impl;
};

std::optional<uint16_t> findFunction(std::string_view name);
const Function& function(uint16_t index);

// Checks args against the function's types and runs it; null with the
// evaluator's error set on a type error.
const json::Node* invoke(Evaluator& ev, uint16_t fn, const Arg* args, size_t n);

}  // namespace vorn::query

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
  kNullT = 1,
  kBooleanT = 2,
  kNumberT = 4,
  kStringT = 8,
  kArrayT = 16,
  kObjectT = 32,
  kExpRefT = 64,
  kArrayOfNumberT = 128,  // an array whose elements are all numbers
  kArrayOfStringT = 256,  // an array whose elements are all strings
  kAnyT = kNullT | kBooleanT | kNumberT | kStringT | kArrayT | kObjectT,
};

// An argument: its value, or the expression of an &expr argument.
struct Arg {
  const json::Node* value = nullptr;
  int32_t expref = -1;
};

using Impl = const json::Node* (*)(Evaluator& ev, const Arg* args, size_t n);

inline constexpr uint8_t kVariadic = 255;

struct Function {
  std::string_view name;
  uint8_t minArgs;
  uint8_t maxArgs;                  // kVariadic: no limit
  std::array<uint16_t, 3> accepts;  // per argument; the last repeats
  Impl impl;
};

std::optional<uint16_t> findFunction(std::string_view name);
const Function& function(uint16_t index);

// Checks args against the function's types and runs it; null with the
// evaluator's error set on a type error.
const json::Node* invoke(Evaluator& ev, uint16_t fn, const Arg* args, size_t n);

}  // namespace vorn::query

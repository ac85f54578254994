// The language's view of JSON values: types, truth, equality and order.
#pragma once

#include <string_view>

#include "json/document.h"

namespace vorn::query {

enum class Type : uint8_t { Null, Boolean, Number, String, Array, Object };

Type typeOf(const json::Node& n);
// "null", "boolean", "number", "string", "array", "object"
std::string_view typeName(Type t);

// False for null, false, "", [] and {}; true for everything else (0 too).
bool truthy(const json::Node& n);

// Deep equality; numbers by value, object members in any order.
bool equal(const json::Node& a, const json::Node& b);

// Order of two numbers (by value) or two strings (by code point, which is
// the byte order of UTF-8): negative, zero or positive.
int compare(const json::Node& a, const json::Node& b);

}  // namespace vorn::query

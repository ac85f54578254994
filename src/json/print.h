// Writes document nodes by the program's output rules: two-space indentation
// (or compact), object members in ascending byte order of their keys,
// verbatim numbers as read, other numbers in the shortest form that reads
// back as the same double, strings escaped by appendString.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "json/document.h"

namespace vorn::json {

struct PrintOptions {
  bool Indent = true;
};

// Writes v to out in pieces of at most about 160 KiB, whatever the size of
// its strings or numbers; memory beyond that buffer is the printer's stack
// (16 bytes per open level) and 4 bytes per member of the open objects that
// are not already in key order, reserved up front from memberHint (a
// document's members()). False when the stream failed.
bool print(std::ostream& out, const Node& v, PrintOptions o = {}, size_t memberHint = 0);

// Appends v to out.
void print(std::string& out, const Node& v, PrintOptions o = {});

}  // namespace vorn::json

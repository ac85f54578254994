/*
 * Adds up the terminal columns of a string, decoding it character by character and looking
 * characters from U+0300 up in two range tables, one for no columns and one for two.
 */
#include <algorithm>
#include <cstdint>

#include "text/text.h"

namespace vorn::text {
namespace {

struct Range {
  uint32_t First;
  uint32_t Last;
};

#include "text/width_tables.inc"

template <size_t N>
bool inTable(const Range (&table)[N], uint32_t r) {
  // The search needs ranges in ascending order without overlap: the one before the first that
  // starts after r is then the only candidate.
  if (r < table[0].First || r > table[N - 1].Last) return false;
  const Range* it =
      std::upper_bound(table, table + N, r, [](uint32_t v, const Range& x) { return v < x.First; });
  return it != table && r <= (it - 1)->Last;
}

// Columns of one code point; -1 (an invalid byte) counts one.
size_t charWidth(int32_t r) {
  if (r < 0) return 1;
  if (isControl(r)) return 0;
  if (r < 0x300) return 1;
  uint32_t u = static_cast<uint32_t>(r);
  // Tested first, so zero width wins if both tables hold a character.
  if (inTable(kZero, u)) return 0;
  return inTable(kWide, u) ? 2 : 1;
}

}  // namespace

size_t displayWidth(std::string_view s) {
  size_t width = 0;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      ++width;
      ++i;
      continue;
    }
    size_t len = 1;
    width += charWidth(decodeRune(s, i, len));
    i += len;
  }
  return width;
}

}  // namespace vorn::text

// Helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::fuzz {

inline std::string_view asText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Command-line words: the input split at NUL bytes.
inline std::vector<std::string> splitWords(std::string_view s) {
  std::vector<std::string> words;
  size_t start = 0;
  for (;;) {
    size_t nul = s.find('\0', start);
    words.emplace_back(s.substr(start, nul == std::string_view::npos ? s.npos : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  return words;
}

// A broken property: print what differs and abort so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, std::string_view a = {}, std::string_view b = {}) {
  std::fprintf(stderr, "property broken: %s\n  a: %.*s\n  b: %.*s\n", what,
               static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()), b.data());
  std::abort();
}

}  // namespace vorn::fuzz

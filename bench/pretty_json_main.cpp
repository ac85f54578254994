// Reads a file and writes its re-indented form to standard output, as the
// dispatcher prints an answer; the process timed by pretty_json_bench.sh and
// measured by pretty_json_memory_bench.sh.
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "dispatch/pretty.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: pretty-json-bench FILE\n";
    return 2;
  }
  std::ifstream f(argv[1], std::ios::binary);
  if (!f) {
    std::cerr << "pretty-json-bench: cannot open " << argv[1] << "\n";
    return 1;
  }
  f.seekg(0, std::ios::end);
  size_t size = static_cast<size_t>(f.tellg());
  f.seekg(0);
  // Uninitialised buffer: the file is read straight into it.
  std::unique_ptr<char[]> data = std::make_unique_for_overwrite<char[]>(size);
  if (!f.read(data.get(), static_cast<std::streamsize>(size))) {
    std::cerr << "pretty-json-bench: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ios::sync_with_stdio(false);
  vorn::dispatch::WritePrettyJSON(std::cout, std::string_view(data.get(), size));
  std::cout << '\n';
  std::cout.flush();
  return std::cout ? 0 : 1;
}

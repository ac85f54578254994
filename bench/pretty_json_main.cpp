// Reads a file and writes its re-indented form to standard output, as the
// dispatcher prints an answer; with --query EXPR, the value of the
// expression for it instead, printed the same way. The process timed by
// pretty_json_bench.sh and query_bench.sh and measured by
// pretty_json_memory_bench.sh.
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/pretty.h"
#include "json/document.h"
#include "json/print.h"
#include "query/query.h"

namespace {

int query(std::string_view expression, std::string_view answer) {
  // Compiled before the answer is looked at, as the program does before it
  // sends anything.
  vorn::Result<vorn::query::Expression> e = vorn::query::compile(expression);
  if (!e) {
    std::cerr << "pretty-json-bench: --query: " << e.error().message << "\n";
    return 2;
  }
  vorn::json::Document doc;
  std::optional<vorn::json::Node> root = doc.parse(answer, vorn::dispatch::kMaxAnswerDepth);
  vorn::json::Node input = root ? *root : vorn::json::Node::null();
  vorn::Result<const vorn::json::Node*> r = vorn::query::evaluate(*e, input, doc);
  if (!r) {
    std::cerr << "pretty-json-bench: --query: " << r.error().message << "\n";
    return 1;
  }
  vorn::json::print(std::cout, **r, {}, doc.members());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string_view> expression;
  if (argc == 4 && std::string_view(argv[1]) == "--query") expression = argv[2];
  if (argc != 2 && !expression) {
    std::cerr << "usage: pretty-json-bench [--query EXPR] FILE\n";
    return 2;
  }
  const char* path = argv[argc - 1];
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    std::cerr << "pretty-json-bench: cannot open " << path << "\n";
    return 1;
  }
  f.seekg(0, std::ios::end);
  size_t size = static_cast<size_t>(f.tellg());
  f.seekg(0);
  // Uninitialised buffer: the file is read straight into it.
  std::unique_ptr<char[]> data = std::make_unique_for_overwrite<char[]>(size);
  if (!f.read(data.get(), static_cast<std::streamsize>(size))) {
    std::cerr << "pretty-json-bench: cannot read " << path << "\n";
    return 1;
  }
  std::ios::sync_with_stdio(false);
  std::string_view answer(data.get(), size);
  if (expression) {
    int status = query(*expression, answer);
    if (status != 0) return status;
  } else {
    vorn::dispatch::WritePrettyJSON(std::cout, answer);
  }
  std::cout << '\n';
  std::cout.flush();
  return std::cout ? 0 : 1;
}

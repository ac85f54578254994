// Reads a file and writes its re-indented form to standard output, as the
// dispatcher prints an answer; with --query EXPR, the value of the
// expression for it instead, printed the same way; with --output text or
// table, the answer (or the value) in that rendering. The process timed by
// pretty_json_bench.sh, query_bench.sh and output_table_bench.sh and
// measured by pretty_json_memory_bench.sh.
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/output.h"
#include "dispatch/pretty.h"
#include "json/document.h"
#include "json/print.h"
#include "query/query.h"

namespace {

int render(std::optional<std::string_view> expression, vorn::dispatch::OutputFormat format,
           std::string_view answer) {
  // Compiled before the answer is looked at, as the program does before it
  // sends anything.
  std::optional<vorn::query::Expression> e;
  if (expression) {
    vorn::Result<vorn::query::Expression> c = vorn::query::compile(*expression);
    if (!c) {
      std::cerr << "pretty-json-bench: --query: " << c.error().message << "\n";
      return 2;
    }
    e = std::move(*c);
  }
  vorn::json::Document doc;
  std::optional<vorn::json::Node> root = doc.parse(answer, vorn::dispatch::kMaxAnswerDepth);
  vorn::json::Node input = root ? *root : vorn::json::Node::null();
  const vorn::json::Node* value = &input;
  if (e) {
    vorn::Result<const vorn::json::Node*> r = vorn::query::evaluate(*e, input, doc);
    if (!r) {
      std::cerr << "pretty-json-bench: --query: " << r.error().message << "\n";
      return 1;
    }
    value = *r;
  }
  return vorn::dispatch::writeOutput(std::cout, *value, format, doc) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string_view> expression;
  std::optional<vorn::dispatch::OutputFormat> format;
  int i = 1;
  for (; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
    if (flag == "--query") {
      expression = argv[i + 1];
    } else if (flag == "--output") {
      format = vorn::dispatch::parseOutputFormat(argv[i + 1]);
      if (!format) break;
    } else {
      break;
    }
  }
  if (i != argc - 1) {
    std::cerr << "usage: pretty-json-bench [--query EXPR] [--output json|text|table] FILE\n";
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
  if (expression || format) {
    int status = render(expression, format.value_or(vorn::dispatch::OutputFormat::Json), answer);
    if (status != 0) return status;
  } else {
    vorn::dispatch::WritePrettyJSON(std::cout, answer);
    std::cout << '\n';
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}

// Reads a file and writes its re-indented form to standard output, as the
// dispatcher prints an answer; with --query EXPR, the value of the
// expression for it instead, printed the same way; with --output text or
// table, the answer (or the value) in that rendering. The process timed by
// pretty_json_bench.sh, query_bench.sh and output_table_bench.sh and
// measured by pretty_json_memory_bench.sh.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
    vorn::util::Result<vorn::query::Expression> c = vorn::query::compile(*expression);
    if (!c) {
      std::cerr << "pretty-json-bench: --query: " << c.error().Message << "\n";
      return 2;
    }
    e = std::move(*c);
  }
  vorn::json::Document doc;
  std::optional<vorn::json::Node> root = doc.parse(answer, vorn::dispatch::kMaxAnswerDepth);
  vorn::json::Node input = root ? *root : vorn::json::Node::null();
  const vorn::json::Node* value = &input;
  if (e) {
    vorn::util::Result<const vorn::json::Node*> r = vorn::query::evaluate(*e, input, doc);
    if (!r) {
      std::cerr << "pretty-json-bench: --query: " << r.error().Message << "\n";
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
  // The answer stands in memory as the program holds one it has received:
  // the file is mapped with its pages populated up front, so that neither a
  // copy of 11 MB nor a page fault per 4 KiB is counted against the code
  // timed (jq, the reference, reads its input in small chunks).
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::cerr << "pretty-json-bench: cannot open " << path << "\n";
    return 1;
  }
  size_t size = static_cast<size_t>(st.st_size);
  void* data = size == 0 ? nullptr : ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  ::close(fd);
  if (data == MAP_FAILED) {
    std::cerr << "pretty-json-bench: cannot read " << path << "\n";
    return 1;
  }
  std::ios::sync_with_stdio(false);
  std::string_view answer(static_cast<const char*>(data), size);
  if (expression || format) {
    int status = render(expression, format.value_or(vorn::dispatch::OutputFormat::Json), answer);
    if (status != 0) return status;
  } else {
    vorn::dispatch::writePrettyJSON(std::cout, answer);
    std::cout << '\n';
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}

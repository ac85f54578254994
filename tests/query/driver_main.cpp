// Runs expressions for the differential test: each line of standard input is
// a JSON array [expression, document]; each line of output is
// {"result": value} or {"error": category}.
#include <iostream>
#include <string>

#include "json/document.h"
#include "json/json.h"
#include "json/print.h"
#include "query/query.h"

int main() {
  using namespace vorn;
  std::string line;
  while (std::getline(std::cin, line)) {
    json::Document doc;
    std::optional<json::Node> input = doc.parse(line);
    if (!input || input->Kind != json::Kind::Array || input->Len != 2) {
      std::cout << "{\"error\":\"bad input line\"}\n";
      continue;
    }
    std::string out;
    auto failed = [&out](const util::Error& e) {
      out = "{\"error\":";
      json::appendString(out, e.Code);
      out += ",\"message\":";
      json::appendString(out, e.Message);
    };
    util::Result<query::Expression> e = query::compile(input->at(0).str());
    if (!e) {
      failed(e.error());
    } else if (util::Result<const json::Node*> r = query::evaluate(*e, input->at(1), doc); !r) {
      failed(r.error());
    } else {
      out = "{\"result\":";
      json::print(out, **r, {.Indent = false});
    }
    out += "}\n";
    std::cout << out;
  }
  return 0;
}

// The language's own compliance suite (tests/query/compliance, unchanged):
// every case of every file, results compared as JSON values (numbers by
// value), errors by category.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json/document.h"
#include "json/print.h"
#include "query/query.h"

namespace vorn::query {
namespace {

namespace bj = boost::json;

struct Case {
  std::string name;
  std::string given;  // JSON text
  std::string expression;
  std::optional<bj::value> result;
  std::string error;  // category, when the case expects one
};

// Flattens the suite into one list. Each file is an array of suites, and a suite's "given"
// document is serialised once and copied into each of its cases, so that a case can run on its
// own.
std::vector<Case> loadSuite() {
  std::vector<Case> cases;
  std::vector<std::filesystem::path> files;
  for (const auto& e :
       std::filesystem::directory_iterator(VORN_SOURCE_DIR "/tests/query/compliance")) {
    if (e.path().extension() == ".json") files.push_back(e.path());
  }
  // The order in which a directory is listed is unspecified; sorting keeps the order of the cases
  // the same on each machine.
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    std::ifstream f(path);
    std::stringstream text;
    text << f.rdbuf();
    bj::value suites = bj::parse(text.str());
    size_t s = 0;
    for (const bj::value& suite : suites.as_array()) {
      std::string given = bj::serialize(suite.at("given"));
      size_t c = 0;
      for (const bj::value& one : suite.at("cases").as_array()) {
        const bj::object& o = one.as_object();
        Case k;
        // The name is file stem, suite index and case index: the third case of the first suite in
        // x.json becomes x_0_2. The case index restarts with each suite, so the suite index is
        // needed to keep names unique, as gtest requires.
        k.name = path.stem().string() + "_" + std::to_string(s) + "_" + std::to_string(c++);
        k.given = given;
        k.expression = std::string(o.at("expression").as_string());
        // An expected null fills the optional with a null value and is compared; without a
        // "result" member the optional stays empty and nothing is compared.
        if (o.contains("result")) k.result = o.at("result");
        if (o.contains("error")) k.error = std::string(o.at("error").as_string());
        cases.push_back(std::move(k));
      }
      ++s;
    }
  }
  return cases;
}

bool sameValue(const bj::value& a, const bj::value& b) {
  // Numbers come before the kind check because 1 and 1.0 parse to different kinds but must be
  // equal. Integers that round to the same double also count as equal here.
  if (a.is_number() && b.is_number()) return a.to_number<double>() == b.to_number<double>();
  if (a.kind() != b.kind()) return false;
  if (a.is_array()) {
    const auto& x = a.as_array();
    const auto& y = b.as_array();
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
      if (!sameValue(x[i], y[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    const auto& x = a.as_object();
    const auto& y = b.as_object();
    // With equal sizes and unique keys, finding each member of x in y is enough; member order
    // plays no part.
    if (x.size() != y.size()) return false;
    for (const auto& m : x) {
      auto it = y.find(m.key());
      if (it == y.end() || !sameValue(m.value(), it->value())) return false;
    }
    return true;
  }
  return a == b;
}

class ComplianceTest : public ::testing::TestWithParam<Case> {};

TEST_P(ComplianceTest, Case) {
  const Case& k = GetParam();
  SCOPED_TRACE("expression: " + k.expression + "\ngiven: " + k.given);
  json::Document doc;
  std::optional<json::Node> given = doc.parse(k.given);
  ASSERT_TRUE(given);
  // An expected error may come from compile() or from evaluate(); the case passes with either, as
  // long as the category matches.
  util::Result<Expression> e = compile(k.expression);
  if (!e) {
    EXPECT_EQ(e.error().Code, k.error.empty() ? "(no error)" : k.error) << e.error().Message;
    return;
  }
  util::Result<const json::Node*> r = evaluate(*e, *given, doc);
  if (!r) {
    EXPECT_EQ(r.error().Code, k.error.empty() ? "(no error)" : k.error) << r.error().Message;
    return;
  }
  ASSERT_TRUE(k.error.empty()) << "expected a " << k.error << " error";
  if (!k.result) return;  // a benchmark case: it runs
  std::string out;
  // The result goes through the printer and back through Boost's parser, so that both sides are
  // the same value type.
  json::print(out, **r, {.Indent = false});
  EXPECT_TRUE(sameValue(bj::parse(out), *k.result))
      << "got " << out << "\nwant " << bj::serialize(*k.result);
}

INSTANTIATE_TEST_SUITE_P(Suite, ComplianceTest, ::testing::ValuesIn(loadSuite()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vorn::query

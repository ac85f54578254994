#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <sstream>

#include "json/json.h"

namespace vorn::json {
namespace {

TEST(JSONWriter, IndentsAndKeepsRecordOrder) {
  boost::json::object o;
  o["zeta"] = 1;
  o["alpha"] = boost::json::array{1, "two", nullptr, true};
  o["empty_obj"] = boost::json::object{};
  o["empty_arr"] = boost::json::array{};
  o["nested"] = boost::json::object{{"b", false}};
  EXPECT_EQ(write(o),
            "{\n"
            "  \"zeta\": 1,\n"
            "  \"alpha\": [\n"
            "    1,\n"
            "    \"two\",\n"
            "    null,\n"
            "    true\n"
            "  ],\n"
            "  \"empty_obj\": {},\n"
            "  \"empty_arr\": [],\n"
            "  \"nested\": {\n"
            "    \"b\": false\n"
            "  }\n"
            "}");
  EXPECT_EQ(
      write(o, {.Indent = false, .SortKeys = true}),
      R"({"alpha":[1,"two",null,true],"empty_arr":[],"empty_obj":{},"nested":{"b":false},"zeta":1})");
}

TEST(JSONWriter, SortsKeysByBytes) {
  boost::json::object o;
  o["b"] = 1;
  o["B"] = 2;
  o["a\xc3\xa9"] = 3;
  o["a"] = 4;
  EXPECT_EQ(write(o, {.Indent = false, .SortKeys = true}), R"({"B":2,"a":4,"aé":3,"b":1})");
}

TEST(JSONWriter, EscapesStrings) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"\n\r\t\\", R"("\n\r\t\\")"},
      {std::string("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
      {"\b\f", R"("\b\f")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"bad\xff\xc3", R"("bad\ufffd\ufffd")"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80 \x7f", "\"caf\xc3\xa9 \xf0\x9f\x98\x80 \x7f\""},
  };
  for (const auto& c : cases) {
    std::string out;
    appendString(out, c.in);
    EXPECT_EQ(out, c.want);
  }
}

TEST(JSONWriter, NumbersInShortestForm) {
  struct Case {
    double d;
    std::string want;
  } cases[] = {{0, "0"},       {1.5, "1.5"},        {-2, "-2"},         {0.1, "0.1"},
               {1e20, "100000000000000000000"},      {1e21, "1e+21"},    {1e-7, "1e-7"},
               {0.000001, "0.000001"}, {123456.789, "123456.789"}, {-1.5e-10, "-1.5e-10"},
               {1.7976931348623157e308, "1.7976931348623157e+308"}};
  for (const auto& c : cases) {
    std::string out;
    appendDouble(out, c.d);
    EXPECT_EQ(out, c.want);
  }
  EXPECT_EQ(write(boost::json::value(int64_t{-9223372036854775807LL - 1})), "-9223372036854775808");
  EXPECT_EQ(write(boost::json::value(uint64_t{18446744073709551615ULL})), "18446744073709551615");
}

TEST(JSONWriter, DocumentEndsWithNewlineAndReportsFailure) {
  std::ostringstream ok;
  EXPECT_TRUE(writeDocument(ok, boost::json::object{{"a", 1}}).ok());
  EXPECT_EQ(ok.str(), "{\n  \"a\": 1\n}\n");
  std::ostringstream bad;
  bad.setstate(std::ios::badbit);
  util::Status failed = writeDocument(bad, boost::json::object{});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Message, "") << "nothing further to say";
  EXPECT_EQ(util::exitStatusOf(failed.error().Kind), util::ExitStatus::Failure);
}

TEST(JSONValid, DepthAndUTF8AreTheCallersChoice) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::string badUTF8 = "{\"a\":\"\xff\"}";
  struct Case {
    std::string text;
    ValidOptions options;
    bool want;
  } cases[] = {
      {nested(600), {}, true},  // API answers nest deeper than the library's default
      {nested(10000), {}, true},
      {nested(10001), {}, false},
      {nested(512), {.MaxDepth = 512}, true},
      {nested(513), {.MaxDepth = 512}, false},
      {badUTF8, {}, false},
      {badUTF8, {.AllowInvalidUTF8 = true}, true},
      {"{\"a\":1} x", {}, false},
      {"", {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valid(c.text, c.options), c.want)
        << c.text.substr(0, 20) << " (" << c.text.size() << " bytes), depth " << c.options.MaxDepth;
  }
}

}  // namespace
}  // namespace vorn::json

/*
 * Pins the JSON text helpers: prettyJSON and its stream form, which reindent an answer; validJSON,
 * which only accepts or rejects; and mergeStringMembers, which sets string members in a request
 * body. Reindenting falls back to the input unchanged when it is not one valid value or is nested
 * too deeply, whereas merging reports a refusal as nullopt. Both rewriting paths sort keys, escape
 * HTML characters and keep numbers that a double cannot hold, so their expected strings follow the
 * same rules.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "dispatch/pretty.h"

namespace vorn::dispatch {
namespace {

struct PrettyCase {
  const char* name;
  std::string in;
  std::string want;
};

class PrettyJSONTest : public ::testing::TestWithParam<PrettyCase> {};

TEST_P(PrettyJSONTest, Reindents) {
  EXPECT_EQ(prettyJSON(GetParam().in), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrettyJSONTest,
    ::testing::Values(
        PrettyCase{"SortsKeysAtEveryLevel", R"({"b":1,"a":{"z":[],"y":{}},"B":[true,false,null]})",
                   "{\n  \"B\": [\n    true,\n    false,\n    null\n  ],\n  \"a\": {\n"
                   "    \"y\": {},\n    \"z\": []\n  },\n  \"b\": 1\n}"},
        PrettyCase{"KeysInByteOrderNotLocaleOrder", R"({"é":1,"z":2,"Z":3,"_":4})",
                   "{\n  \"Z\": 3,\n  \"_\": 4,\n  \"z\": 2,\n  \"é\": 1\n}"},
        PrettyCase{"DuplicateKeysLastWins", R"({"a":1,"b":2,"a":3})",
                   "{\n  \"a\": 3,\n  \"b\": 2\n}"},
        PrettyCase{"DuplicateKeysInManyMembers",
                   R"({"k9":0,"k8":0,"k7":0,"k6":0,"k5":0,"k4":0,"k3":0,"k2":0,"k1":0,"k0":0,)"
                   R"("k9":9,"k8":8,"k7":7,"k6":6,"k5":5,"k4":4,"k3":3,"k2":2,"k1":1,"k0":0,)"
                   R"("ka":0,"kb":0,"kc":0,"kd":0,"ke":0,"kf":0,"kg":0,"kh":0,"ki":0,"kj":0,)"
                   R"("ka":1})",
                   "{\n  \"k0\": 0,\n  \"k1\": 1,\n  \"k2\": 2,\n  \"k3\": 3,\n  \"k4\": 4,\n"
                   "  \"k5\": 5,\n  \"k6\": 6,\n  \"k7\": 7,\n  \"k8\": 8,\n  \"k9\": 9,\n"
                   "  \"ka\": 1,\n  \"kb\": 0,\n  \"kc\": 0,\n  \"kd\": 0,\n  \"ke\": 0,\n"
                   "  \"kf\": 0,\n  \"kg\": 0,\n  \"kh\": 0,\n  \"ki\": 0,\n  \"kj\": 0\n}"},
        PrettyCase{"EscapesHTMLAndLineSeparators",
                   "{\"h\":\"<a href=\\\"x\\\">&amp;</a>\",\"s\":\"\xE2\x80\xA8\\u2029\","
                   "\"<k>\":\"\\t\\u0001\\/\"}",
                   "{\n  \"\\u003ck\\u003e\": \"\\t\\u0001/\",\n"
                   "  \"h\": \"\\u003ca href=\\\"x\\\"\\u003e\\u0026amp;\\u003c/a\\u003e\",\n"
                   "  \"s\": \"\\u2028\\u2029\"\n}"},
        PrettyCase{"InvalidUTF8BecomesReplacement",
                   "[\"a\xFF"
                   "b\"]",
                   "[\n  \"a\\ufffdb\"\n]"},
        PrettyCase{"UnicodeEscapesDecoded", R"(["\u00e9\ud83d\ude80"])",
                   "[\n  \"é\xF0\x9F\x9A\x80\"\n]"},
        PrettyCase{"IntegersBeyondDoubleKeptExactly",
                   R"({"id":9007199254740993,"neg":-9223372036854775809,)"
                   R"("huge":123456789012345678901234567890,"zero":-0,"max":18446744073709551615})",
                   "{\n  \"huge\": 123456789012345678901234567890,\n"
                   "  \"id\": 9007199254740993,\n  \"max\": 18446744073709551615,\n"
                   "  \"neg\": -9223372036854775809,\n  \"zero\": -0\n}"},
        PrettyCase{"FloatsInShortestForm", "[1.0,1.5e2,0.1,1e-7,1E+21,-2.50,1e-400,3.14159]",
                   "[\n  1,\n  150,\n  0.1,\n  1e-7,\n  1e+21,\n  -2.5,\n  0,\n  3.14159\n]"},
        PrettyCase{"ScalarsAtTopLevel", "  \"x\"\n", "\"x\""},
        PrettyCase{"AlreadyIndentedInputIsNormalised", "{\n    \"a\" : [ 1 , 2 ]\n}",
                   "{\n  \"a\": [\n    1,\n    2\n  ]\n}"},
        PrettyCase{"InvalidJSONUnchanged", "not json <at all>", "not json <at all>"},
        PrettyCase{"TrailingDataUnchanged", "{\"a\":1} x", "{\"a\":1} x"},
        PrettyCase{"TwoValuesUnchanged", "1 2", "1 2"},
        PrettyCase{"TrailingCommaUnchanged", "[1,]", "[1,]"},
        PrettyCase{"CommentUnchanged", "[1 /* c */]", "[1 /* c */]"},
        PrettyCase{"NumbersBeyondDoubleRangeKeptAsWritten",
                   R"({"a":1e309,"b":-1.5E+400,"c":[123e999999,1e400]})",
                   "{\n  \"a\": 1e309,\n  \"b\": -1.5E+400,\n  \"c\": [\n    123e999999,\n"
                   "    1e400\n  ]\n}"},
        PrettyCase{"ZeroWithHugeExponentIsZero", "[0e400,-0e999999]", "[\n  0,\n  -0\n]"},
        PrettyCase{"EmptyUnchanged", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrettyJSON, NestingLimit) {
  std::string in = std::string(1000, '[') + std::string(1000, ']');
  std::string out = prettyJSON(in);
  // Only the two ends are compared, which is enough to tell that the text was indented and not
  // returned as received.
  EXPECT_EQ(out.substr(0, 6), "[\n  [\n");
  EXPECT_EQ(out.substr(out.size() - 5), "  ]\n]");
  size_t n = kMaxJSONDepth;
  // The limit is inclusive: exactly kMaxJSONDepth levels are accepted and one more is rejected.
  EXPECT_TRUE(validJSON(std::string(n, '[') + std::string(n, ']')));
  EXPECT_FALSE(validJSON(std::string(n + 1, '[') + std::string(n + 1, ']')));
}

// An answer nested deeper than the limit is printed as received: its
// indentation alone would be its depth times its size.
TEST(PrettyJSON, AnswerDepthLimit) {
  // One repetition adds two levels, an object and the array inside it, which is why callers pass
  // half the limit. For n = 2 this gives {"a":[{"a":[1]}]}, four levels deep. The boundary is hit
  // exactly only if kMaxAnswerDepth is even.
  auto nested = [](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "{\"a\":[";
    s += "1";
    for (size_t i = 0; i < n; ++i) s += "]}";
    return s;
  };
  std::string deepest = nested(kMaxAnswerDepth / 2);
  std::string out = prettyJSON(deepest);
  EXPECT_NE(out, deepest);
  std::string innermost = "\n";
  // Indentation is two spaces per level, so the innermost 1 stands behind twice kMaxAnswerDepth
  // spaces. Finding that line proves the deepest allowed answer was indented all the way down.
  innermost.append(2 * kMaxAnswerDepth, ' ').append("1\n");
  EXPECT_NE(out.find(innermost), std::string::npos);
  // One extra array takes the nesting just past the limit, so both the string form and the stream
  // form must give the input back.
  std::string deeper = "[";
  deeper.append(nested(kMaxAnswerDepth / 2)).append("]");
  EXPECT_EQ(prettyJSON(deeper), deeper);
  std::ostringstream os;
  writePrettyJSON(os, deeper);
  EXPECT_EQ(os.str(), deeper);
  // A request body may nest deeper (not in sanitizer builds, whose limit is
  // the same).
  EXPECT_EQ(validJSON(deeper), kMaxJSONDepth > kMaxAnswerDepth);
}

// The inputs include malformed text and the empty string, so the two forms are compared on the
// unchanged fallback as well as on reindenting.
TEST(PrettyJSON, StreamFormWritesTheSameText) {
  for (std::string in : {std::string(R"({"b":[1,2.50,{"d":null,"c":"<&>"}],"a":1e400})"),
                         std::string("{}"), std::string("\"x\""), std::string("-1.0"),
                         std::string("not json"), std::string("[1,]"), std::string()}) {
    std::ostringstream os;
    writePrettyJSON(os, in);
    EXPECT_EQ(os.str(), prettyJSON(in));
  }
}

// At 100000 levels a parser that recursed without a bound could exhaust the stack, so reaching the
// comparison matters as much as its result. Arrays and objects are both tried because they nest
// through different syntax.
TEST(PrettyJSON, HostileNestingReturnedUnchangedWithoutCrash) {
  for (std::string open : {"[", "{\"a\":"}) {
    std::string in;
    for (int i = 0; i < 100000; ++i) in += open;
    EXPECT_EQ(prettyJSON(in), in);  // unterminated
    std::string closed = in;
    for (int i = 0; i < 100000; ++i) closed += open == "[" ? "]" : "}";
    EXPECT_EQ(prettyJSON(closed), closed);  // too deep
  }
}

TEST(PrettyJSON, LongEscapedStringsSurviveParserChunks) {
  // Long strings with escapes reach the handler in several pieces.
  std::string body;
  for (int i = 0; i < 5000; ++i) body += "ab\\n\\u00e9";
  std::string want;
  for (int i = 0; i < 5000; ++i) want += "ab\\né";
  // The same text serves as key and as value, so a piece lost or reordered in either one shows up.
  EXPECT_EQ(prettyJSON("{\"" + body + "\":\"" + body + "\"}"),
            "{\n  \"" + want + "\": \"" + want + "\"\n}");
}

// Surrounding whitespace and bare scalars are accepted, but a second value is not. The empty
// string is rejected here, although mergeStringMembers takes an empty body as an empty object.
TEST(ValidJSON, AcceptsValuesAndRejectsRest) {
  EXPECT_TRUE(validJSON(" {\"a\":[1,2.5,\"x\"]} "));
  EXPECT_TRUE(validJSON("null"));
  EXPECT_TRUE(validJSON("\"\xFF\""));  // any bytes inside strings
  EXPECT_TRUE(validJSON(std::string(64, '[') + std::string(64, ']')));
  EXPECT_TRUE(validJSON(R"({"a":1e309})"));  // no double holds it; still JSON
  EXPECT_TRUE(validJSON("-1e400"));
  EXPECT_FALSE(validJSON(""));
  EXPECT_FALSE(validJSON("{a:1}"));
  EXPECT_FALSE(validJSON("[1] [2]"));
}

struct MergeCase {
  const char* name;
  std::string body;
  // A list of pairs and not a map, so that a case can give the same key twice and fix which one
  // wins.
  std::vector<std::pair<std::string, std::string>> set;
  // Holds nullopt when the body must be refused.
  std::optional<std::string> want;
};

class MergeStringMembersTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeStringMembersTest, Merges) {
  EXPECT_EQ(mergeStringMembers(GetParam().body, GetParam().set), GetParam().want);
}

// The result is compact, with keys sorted at each level, and a set member replaces one of the same
// name: "old" becomes "new". Untouched numbers are normalised as in prettyJSON, so 3.0 becomes 3,
// while 18446744073709551617, which is 2^64 + 1, keeps its digits. An empty body counts as {}, but
// one of only spaces is refused, as is a valid value that is not an object. The refusal does not
// depend on there being members to set, since several refused cases pass none.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeStringMembersTest,
    ::testing::Values(MergeCase{"EmptyBodyEmptyObject", "", {}, "{}"},
                      MergeCase{"EmptyBodyWithMembers",
                                "",
                                {{"b", "2"}, {"a", "<1>"}},
                                R"({"a":"\u003c1\u003e","b":"2"})"},
                      MergeCase{
                          "ReplacesAndSortsNested",
                          R"( {"z":{"y":1,"b":[3.0]},"name":"old","id":18446744073709551617} )",
                          {{"name", "new"}},
                          R"({"id":18446744073709551617,"name":"new","z":{"b":[3],"y":1}})"},
                      MergeCase{"LaterMemberWins", "{}", {{"k", "1"}, {"k", "2"}}, R"({"k":"2"})"},
                      MergeCase{"NumbersBeyondDoubleRangeSurvive",
                                R"({"z":[1e309,-2.5E+400],"a":1e309})",
                                {{"m", "v"}},
                                R"({"a":1e309,"m":"v","z":[1e309,-2.5E+400]})"},
                      MergeCase{"ArrayRefused", "[1]", {{"k", "v"}}, std::nullopt},
                      MergeCase{"NullRefused", "null", {{"k", "v"}}, std::nullopt},
                      MergeCase{"StringRefused", "\"{}\"", {}, std::nullopt},
                      MergeCase{"InvalidRefused", "{", {}, std::nullopt},
                      MergeCase{"BlankRefused", "  ", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorn::dispatch

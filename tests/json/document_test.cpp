/*
 * Checks the JSON document and its printer from outside: the tests parse or build nodes, then look
 * at key order, kinds and text, or at the printed form. Nodes can refer both to the parsed text
 * and to storage in the Document, so both must stay alive while a node is read. The last test
 * holds the stream printer to the output of the string printer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "json/document.h"
#include "json/print.h"

namespace vorn::json {
namespace {

std::vector<std::string> keys(const Node& o) {
  std::vector<std::string> k;
  for (size_t i = 0; i < o.size(); ++i) k.emplace_back(o.key(i).str());
  return k;
}

std::string compact(const Node& n) {
  std::string out;
  print(out, n, {.Indent = false});
  return out;
}

struct OrderCase {
  const char* name;
  std::string in;
  std::vector<std::string> keys;  // in the document
  std::string printed;            // compact, sorted
};

class DocumentOrderTest : public ::testing::TestWithParam<OrderCase> {};

// The document keeps the answer's order (a repeated key keeps its first
// place and its last value); printing sorts.
TEST_P(DocumentOrderTest, KeepsAnswerOrderAndPrintsSorted) {
  Document doc;
  auto root = doc.parse(GetParam().in);
  ASSERT_TRUE(root);
  EXPECT_EQ(keys(*root), GetParam().keys);
  EXPECT_EQ(compact(*root), GetParam().printed);
}

// Twenty keys run down from k19 to k0, so document order and sorted order differ. The repeats hit
// k19, in first place, and k7, at index 12 (19 - 7), and both change the kind of the value.
std::string manyKeys(bool withRepeats) {
  std::string s = "{";
  for (int i = 19; i >= 0; --i) s += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  if (withRepeats) s += "\"k7\":\"seven\",\"k19\":[],";
  s += "\"z\":0}";
  return s;
}

std::vector<std::string> manyKeyNames() {
  std::vector<std::string> k;
  for (int i = 19; i >= 0; --i) k.push_back("k" + std::to_string(i));
  k.push_back("z");
  return k;
}

// Printed keys sort as text, not as numbers, so k10 to k19 stand between k1 and k2.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentOrderTest,
    ::testing::Values(
        OrderCase{
            "Unsorted", R"({"b":1,"a":{"d":1,"c":2}})", {"b", "a"}, R"({"a":{"c":2,"d":1},"b":1})"},
        OrderCase{"RepeatedKeyFirstPlaceLastValue",
                  R"({"b":1,"a":2,"b":3,"c":4})",
                  {"b", "a", "c"},
                  R"({"a":2,"b":3,"c":4})"},
        OrderCase{"RepeatedKeysInALargeObject", manyKeys(true), manyKeyNames(),
                  R"({"k0":0,"k1":1,"k10":10,"k11":11,"k12":12,"k13":13,"k14":14,"k15":15,)"
                  R"("k16":16,"k17":17,"k18":18,"k19":[],"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,)"
                  R"("k7":"seven","k8":8,"k9":9,"z":0})"},
        OrderCase{"SortedStaysSorted", R"({"a":1,"b":2,"a":3})", {"a", "b"}, R"({"a":3,"b":2})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Document, RepeatedKeyValueIsTheLast) {
  std::string text = manyKeys(true);  // the document refers to it
  Document doc;
  auto root = doc.parse(text);
  ASSERT_TRUE(root);
  ASSERT_NE(root->find("k7"), nullptr);
  EXPECT_EQ(root->find("k7")->str(), "seven");
  EXPECT_EQ(root->find("k19")->Kind, Kind::Array);
  EXPECT_EQ(root->find("nope"), nullptr);
}

TEST(Document, DepthLimit) {
  auto nested = [](size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  Document doc;
  // The limit is inclusive: kMaxDepth nested arrays pass and one more fails, unless the second
  // argument raises it. Reusing doc also shows that a failed parse leaves it usable.
  EXPECT_TRUE(doc.parse(nested(kMaxDepth)));
  EXPECT_FALSE(doc.parse(nested(kMaxDepth + 1)));
  EXPECT_TRUE(doc.parse(nested(kMaxDepth + 1), kMaxDepth + 1));
}

TEST(Document, NumbersKeepTheirText) {
  Document doc;
  // 9007199254740993 is 2^53 + 1, which no double holds, and 1e400 overflows to infinity, so both
  // keep their text. 1.50 becomes a double and loses its last zero in print.
  auto root = doc.parse(R"([9007199254740993,1.50,1e400,-0])");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->at(0).Kind, Kind::Verbatim);
  EXPECT_EQ(root->at(1).Kind, Kind::Double);
  EXPECT_EQ(root->at(1).asDouble(), 1.5);
  EXPECT_EQ(root->at(2).Kind, Kind::Verbatim);
  EXPECT_TRUE(std::isinf(root->at(2).asDouble()));
  EXPECT_EQ(compact(*root), "[9007199254740993,1.5,1e400,-0]");
}

// Values made by code live in the document's arenas and print like parsed ones.
TEST(Document, BuildsValues) {
  Document doc;
  std::string scratch = "temporary";
  Node s = doc.string(scratch);
  // Overwriting the source shows that string() took a copy: s must still print as "temporary".
  scratch.assign("overwritten");
  // Names and values alternate. z comes twice, so it keeps its first place and ends as true; the
  // 2.0 is dropped.
  std::vector<Node> members = {doc.string("z"), Node::fromDouble(2.0), doc.string("a"), s,
                               doc.string("z"), Node::boolean(true)};
  Node o = doc.object(members);
  Node a = doc.array(std::vector<Node>{o, Node::null(), Node::fromDouble(0.1), doc.array({})});
  EXPECT_EQ(keys(o), (std::vector<std::string>{"z", "a"}));
  EXPECT_EQ(compact(a), R"([{"a":"temporary","z":true},null,0.1,[]])");
}

// Texts that are not slices of the input (escaped strings, strings made by
// code) of every length up to past the arena's block size.
TEST(Document, CopiesTextsOfEveryLength) {
  Document doc;
  std::vector<std::pair<Node, std::string>> made;
  // The small sizes after 70000 check that texts are still stored correctly once a very large one
  // has been made.
  for (size_t n : {0, 1, 1000, 1035, 5000, 8200, 70000, 3, 1100}) {
    std::string text(n, 'x');
    for (size_t i = 0; i < n; i += 7) text[i] = static_cast<char>('a' + i % 26);
    made.emplace_back(doc.string(text), text);
    std::string escaped = "\"\\n" + text + "\"";
    auto parsed = doc.parse(escaped);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->str(), "\n" + text);
  }
  // Read back only now, because later strings and nine parses on the same Document must not
  // disturb earlier texts.
  for (const auto& [node, text] : made) EXPECT_EQ(node.str(), text);
}

// The stream form writes in pieces; the pieces must join to the whole text,
// also where a piece ends inside a long string or number.
TEST(Print, StreamEqualsWhole) {
  std::vector<std::string> inputs;
  // Characters of one, three and four bytes are mixed so that a piece can end inside a character.
  std::string mixed;
  for (int i = 0; i < 20000; ++i)
    mixed += i % 7 == 0 ? "\xE2\x82\xAC" : i % 11 == 0 ? "\xF0\x9F\x9A\x80" : "a";
  inputs.push_back("[\"" + mixed + "\"]");
  // Invalid UTF-8, mostly sequences cut off before '<'. At i = 25 and 26, E2 82 meets four 80
  // bytes: the first completes a character and three are stray. Both printers must treat such
  // bytes alike.
  std::string broken;
  for (int i = 0; i < 20000; ++i)
    broken += i % 5 == 0 ? "\xE2\x82" : i % 13 == 0 ? "\x80\x80\x80\x80" : "<";
  inputs.push_back("{\"" + broken + "\":\"" + broken + "\\u0001\"}");
  inputs.push_back("[" + std::string(40000, '7') + "," + std::string(30000, '1') + "e2]");
  std::string wide = "[";
  for (int i = 0; i < 30000; ++i) wide += "{\"b\":1,\"a\":[true,false,null]},";
  wide += "0]";
  inputs.push_back(wide);
  for (const std::string& in : inputs) {
    for (bool indent : {true, false}) {
      Document doc;
      auto root = doc.parse(in);
      ASSERT_TRUE(root);
      std::string whole;
      print(whole, *root, {.Indent = indent});
      std::ostringstream os;
      ASSERT_TRUE(print(os, *root, {.Indent = indent}, doc.members()));
      // Comparing inside EXPECT_TRUE reports just the input size on failure; the wide input alone
      // is 900,003 bytes.
      EXPECT_TRUE(os.str() == whole) << "input of " << in.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace vorn::json

/*
 * Pins the exact bytes writeOutput produces for JSON, text and table formats. Most cases parse an
 * answer into a json::Document, render its root into a string stream and compare the whole string;
 * others build nodes by hand or take them from a query, to show that member order survives into
 * text and table. The remaining tests cover values of hundreds of kilobytes, a stream that has
 * already failed, and the parsing of format names.
 */
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dispatch/output.h"
#include "json/document.h"
#include "query/query.h"
#include "text/text.h"

namespace vorn::dispatch {
namespace {

using json::Kind;
using json::Node;

// The check on writeOutput is non-fatal, so whatever was written is still returned and the
// caller's comparison can show it.
std::string render(const Node& v, OutputFormat format, const json::Document& doc) {
  std::ostringstream out;
  EXPECT_TRUE(writeOutput(out, v, format, doc));
  return std::move(out).str();
}

std::string render(std::string_view answer, OutputFormat format) {
  json::Document doc;
  std::optional<Node> root = doc.parse(answer);
  // ADD_FAILURE is used because the fatal ASSERT macros return void and cannot appear in a
  // function that returns a string. The empty result then goes to the caller, where it may equal
  // an expected "", but the test has already been marked as failed.
  if (!root) {
    ADD_FAILURE() << "not JSON: " << answer;
    return {};
  }
  return render(*root, format, doc);
}

struct OutputCase {
  // Becomes the last part of the test's name, so it must be made of letters, digits or underscores
  // and be unique within one instantiation. The two suites may share a name, as
  // EmptyArrayWritesNothing does, because their prefixes differ.
  const char* name;
  OutputFormat format;
  std::string answer;
  std::string want;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OutputCase. Without it a failure would describe the parameter by its raw bytes.
void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << c.name;
}

class OutputTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputTest, Renders) {
  const OutputCase& c = GetParam();
  // The streamed message is evaluated only when the comparison fails, so the second render does
  // not run on success.
  EXPECT_EQ(render(c.answer, c.format), c.want) << text::quote(render(c.answer, c.format));
}

constexpr OutputFormat kText = OutputFormat::Text;
constexpr OutputFormat kTable = OutputFormat::Table;

INSTANTIATE_TEST_SUITE_P(
    OutputText, OutputTest,
    ::testing::Values(
        OutputCase{"ScalarRowsRaw", kText,
                   R"(["a\tb\nc\\d", 1, 2.50, 1e400, 9007199254740993, -0, true, false, null])",
                   "a\tb\nc\\d\n1\n2.5\n1e400\n9007199254740993\n-0\ntrue\nfalse\n\n"},
        OutputCase{"SingleValueByteForByte", kText,
                   R"("-----BEGIN CERTIFICATE-----\nMIIB\\x\t\u001b\n-----END CERTIFICATE-----\n")",
                   "-----BEGIN CERTIFICATE-----\nMIIB\\x\t\x1b\n-----END CERTIFICATE-----\n\n"},
        OutputCase{"NullIsAnEmptyLine", kText, "null", "\n"},
        OutputCase{"ObjectValuesInAnswerOrder", kText,
                   R"({"zeta":"z","alpha":1,"mid":null,"b":true})", "z\t1\t\ttrue\n"},
        OutputCase{"ArrayOfObjectsRowEach", kText,
                   R"([{"id":"t-1","state":"ACTIVE"},{"id":"t-2","state":"GONE"}])",
                   "t-1\tACTIVE\nt-2\tGONE\n"},
        OutputCase{"ArrayRowsTabSeparated", kText, R"([[1,"x",null],[false]])", "1\tx\t\nfalse\n"},
        OutputCase{"FieldsEscapedSoARowIsOneLine", kText,
                   R"([["a\tb","c\nd","e\\f","\r\u001b"],{"only":"x\ny"}])",
                   "a\\tb\tc\\nd\te\\\\f\t\r\x1b\nx\\ny\n"},
        OutputCase{
            "NestedAsCompactSortedJSON", kText,
            R"([{"id":"t","tags":{"z":"<\"q\">\n","a":[1,{"y":2.50,"x":"\\"}]}}])",
            "t\t{\"a\":[1,{\"x\":\"\\\\\",\"y\":2.5}],\"z\":\"\\u003c\\\"q\\\"\\u003e\\n\"}\n"},
        OutputCase{"EmptyArrayWritesNothing", kText, "[]", ""},
        OutputCase{"EmptyRowsAreEmptyLines", kText, R"([[],{},""])", "\n\n\n"},
        OutputCase{"EmptyObjectIsAnEmptyLine", kText, "{}", "\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Columns are the union of keys in first-seen order, and elements that are not objects go under
// "value", shared with a real key of that name. A border is the widest cell plus two: "t-22" is 4
// wide, giving 6 dashes. Width counts screen columns, not bytes: the two CJK characters take 6
// bytes but 4 columns, the combining accent adds none, the emoji takes 2 and the invalid byte 1.
// Control characters are spelled out, and a literal backslash is doubled so the two cannot be
// confused. With no columns at all, nothing is written.
INSTANTIATE_TEST_SUITE_P(
    OutputTable, OutputTest,
    ::testing::Values(
        OutputCase{"ColumnsInFirstSeenOrder", kTable,
                   R"([{"id":"t-1","state":"ACTIVE"},{"state":"GONE","id":"t-22","extra":5},)"
                   R"({"id":"t-3"}])",
                   "+------+--------+-------+\n"
                   "| id   | state  | extra |\n"
                   "+------+--------+-------+\n"
                   "| t-1  | ACTIVE |       |\n"
                   "| t-22 | GONE   | 5     |\n"
                   "| t-3  |        |       |\n"
                   "+------+--------+-------+\n"},
        OutputCase{"ArrayOfScalarsIsOneColumn", kTable, R"(["a", 10, null, true, [1,"b"]])",
                   "+---------+\n"
                   "| value   |\n"
                   "+---------+\n"
                   "| a       |\n"
                   "| 10      |\n"
                   "|         |\n"
                   "| true    |\n"
                   "| [1,\"b\"] |\n"
                   "+---------+\n"},
        OutputCase{"ObjectIsKeyAndValueInAnswerOrder", kTable,
                   R"({"name":"n1","count":2.50,"meta":{"z":1,"a":null}})",
                   "+-------+------------------+\n"
                   "| key   | value            |\n"
                   "+-------+------------------+\n"
                   "| name  | n1               |\n"
                   "| count | 2.5              |\n"
                   "| meta  | {\"a\":null,\"z\":1} |\n"
                   "+-------+------------------+\n"},
        OutputCase{"ScalarIsOneCell", kTable, R"("ok")",
                   "+-------+\n"
                   "| value |\n"
                   "+-------+\n"
                   "| ok    |\n"
                   "+-------+\n"},
        OutputCase{"ObjectsAndOtherValuesMixed", kTable, R"([{"id":1},"x",{"value":"v","id":2}])",
                   "+----+-------+\n"
                   "| id | value |\n"
                   "+----+-------+\n"
                   "| 1  |       |\n"
                   "|    | x     |\n"
                   "| 2  | v     |\n"
                   "+----+-------+\n"},
        OutputCase{"EmptyArrayWritesNothing", kTable, "[]", ""},
        OutputCase{"OnlyEmptyObjectsWriteNothing", kTable, "[{},{}]", ""},
        OutputCase{"EmptyObjectIsItsHeader", kTable, "{}",
                   "+-----+-------+\n"
                   "| key | value |\n"
                   "+-----+-------+\n"},
        OutputCase{"AlignedByDisplayWidth", kTable,
                   "[{\"city\":\"\xe6\x9d\xb1\xe4\xba\xac\",\"n\":1},"  // 東京
                   "{\"city\":\"Cafe\xcc\x81\",\"n\":22},"              // e + combining acute
                   "{\"city\":\"\xf0\x9f\x91\x8d\",\"n\":3},"           // thumbs up
                   "{\"city\":\"\xff\",\"n\":4}]",                      // an invalid byte
                   "+------+----+\n"
                   "| city | n  |\n"
                   "+------+----+\n"
                   "| \xe6\x9d\xb1\xe4\xba\xac | 1  |\n"
                   "| Cafe\xcc\x81 | 22 |\n"
                   "| \xf0\x9f\x91\x8d   | 3  |\n"
                   "| \xff    | 4  |\n"
                   "+------+----+\n"},
        OutputCase{"ControlCharactersVisible", kTable,
                   "[{\"k\\u0007\":\"a\\tb\\u001b[0m\\r\\n\\u0085\\\\x\x85\"}]",
                   "+--------------------------------+\n"
                   "| k\\x07                          |\n"
                   "+--------------------------------+\n"
                   "| a\\tb\\x1b[0m\\x0d\\n\\u0085\\\\x\\x85 |\n"
                   "+--------------------------------+\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Keys are sorted, the number too large for a double stays as written, and "<" is escaped. The
// final newline comes from writeOutput, since prettyJSON adds none.
TEST(Output, JSONIsTheReindentedAnswerAndANewline) {
  EXPECT_EQ(render(R"({"b":1,"a":[1e400,"<"]})", OutputFormat::Json),
            "{\n  \"a\": [\n    1e400,\n    \"\\u003c\"\n  ],\n  \"b\": 1\n}\n");
}

// Objects made in an order that is not sorted, as a multi-select hash makes
// them: text and table keep it, JSON sorts.
TEST(Output, BuiltObjectsKeepTheirOrder) {
  json::Document doc;
  std::string_view keys[] = {"zeta", "alpha", "mid"};
  std::vector<Node> rows;
  for (int r = 0; r < 2; ++r) {
    std::vector<Node> members;
    for (size_t k = 0; k < 3; ++k) {
      // An object is built from a flat list in which keys and values alternate, so the order of
      // these two pushes matters. For r = 1 and k = 0 the pair is "zeta" and "z1".
      members.push_back(doc.string(keys[k]));
      members.push_back(doc.string(std::string(keys[k].substr(0, 1)) + std::to_string(r)));
    }
    rows.push_back(doc.object(members));
  }
  Node v = doc.array(rows);
  EXPECT_EQ(render(v, OutputFormat::Text, doc), "z0\ta0\tm0\nz1\ta1\tm1\n");
  EXPECT_EQ(render(v, OutputFormat::Table, doc),
            "+------+-------+-----+\n"
            "| zeta | alpha | mid |\n"
            "+------+-------+-----+\n"
            "| z0   | a0    | m0  |\n"
            "| z1   | a1    | m1  |\n"
            "+------+-------+-----+\n");
  EXPECT_EQ(render(v.at(0), OutputFormat::Json, doc),
            "{\n  \"alpha\": \"a0\",\n  \"mid\": \"m0\",\n  \"zeta\": \"z0\"\n}\n");
}

TEST(Output, MultiSelectHashGivesItsColumnsInTheOrderWritten) {
  json::Document doc;
  std::optional<Node> answer = doc.parse(
      R"({"items":[{"id":"t-1","name":"a","state":"ACTIVE"},{"id":"t-2","name":"b","state":"GONE"}]})");
  ASSERT_TRUE(answer);
  // The expression puts state before id while the answer has id first, so the expected columns can
  // only come from the order written in the expression. The name member is not selected and must
  // not appear.
  util::Result<query::Expression> e = query::compile("items[].{state: state, id: id}");
  ASSERT_TRUE(e);
  util::Result<const Node*> r = query::evaluate(*e, *answer, doc);
  ASSERT_TRUE(r);
  // Dereferenced twice: once for the Result and once for the node pointer it holds.
  EXPECT_EQ(render(**r, OutputFormat::Text, doc), "ACTIVE\tt-1\nGONE\tt-2\n");
  EXPECT_EQ(render(**r, OutputFormat::Table, doc),
            "+--------+-----+\n"
            "| state  | id  |\n"
            "+--------+-----+\n"
            "| ACTIVE | t-1 |\n"
            "| GONE   | t-2 |\n"
            "+--------+-----+\n");
}

// Values far larger than the output buffer come out whole and in order.
TEST(Output, LargeValuesWrittenWhole) {
  std::string big(300 * 1024, 'x');
  // Newlines land at 0, 1000 and so on up to 307000, which makes 308 of them in 307200 bytes. The
  // escaped form is therefore 308 bytes longer.
  for (size_t i = 0; i < big.size(); i += 1000) big[i] = '\n';
  json::Document doc;
  Node s = doc.string(big);
  Node row[] = {doc.string("a"), s, doc.string("b")};
  // The same string is used twice, as an element of its own, which text writes raw, and as a field
  // inside a row, which text escapes.
  Node rows[] = {s, doc.array(row)};
  std::string escaped = big;
  // Walking backwards means that growing the string at i never shifts the bytes still to be
  // visited. The test i-- > 0 ends the loop at zero without wrapping the unsigned index.
  for (size_t i = escaped.size(); i-- > 0;) {
    if (escaped[i] == '\n') escaped.replace(i, 1, "\\n");
  }
  EXPECT_EQ(render(doc.array(rows), OutputFormat::Text, doc),
            big + "\n" + "a\t" + escaped + "\tb\n");
  // JSON escapes the newlines as the cell does.
  std::string json = "[\"a\",\"" + escaped + "\",\"b\"]";
  // The JSON text is the widest cell, 12 bytes longer than the escaped string because of the
  // brackets, quotes, commas and two short elements. The border adds 2 for the spaces on either
  // side.
  std::string border = "+" + std::string(json.size() + 2, '-') + "+\n";
  // Padding follows from that width. "value" is 5 wide, so json.size() - 5 spaces fill the column
  // and one more precedes the bar, giving json.size() - 4. The escaped string is 12 short and is
  // followed by 13 spaces.
  EXPECT_EQ(render(doc.array(rows), OutputFormat::Table, doc),
            border + "| value" + std::string(json.size() - 4, ' ') + "|\n" + border + "| " +
                escaped + std::string(json.size() - escaped.size() + 1, ' ') + "|\n| " + json +
                " |\n" + border);
}

TEST(Output, FailedStreamReported) {
  json::Document doc;
  std::optional<Node> v = doc.parse(R"([{"a":1}])");
  ASSERT_TRUE(v);
  for (OutputFormat f : {OutputFormat::Json, OutputFormat::Text, OutputFormat::Table}) {
    std::ostringstream out;
    // The stream is bad before the first write, and the answer gives output in all three formats,
    // so a true result would mean the stream state was ignored.
    out.setstate(std::ios::badbit);
    EXPECT_FALSE(writeOutput(out, *v, f, doc));
  }
}

// Matching is case-sensitive, and an unknown or empty name yields nullopt instead of a default
// format.
TEST(Output, FormatNames) {
  EXPECT_EQ(parseOutputFormat("json"), OutputFormat::Json);
  EXPECT_EQ(parseOutputFormat("text"), OutputFormat::Text);
  EXPECT_EQ(parseOutputFormat("table"), OutputFormat::Table);
  EXPECT_EQ(parseOutputFormat("Table"), std::nullopt);
  EXPECT_EQ(parseOutputFormat(""), std::nullopt);
}

}  // namespace
}  // namespace vorn::dispatch

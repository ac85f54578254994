/*
 * Checks which query expressions compile() refuses, with their exact messages, and what evaluate()
 * returns for those it accepts. Evaluation::run() takes an expression and a document through
 * parsing, compiling, evaluating and printing, and the tables compare the resulting text, which
 * also shows how numbers are written. Because the printer sorts object members, the order test
 * reads the keys from the result node that run() leaves behind.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "json/document.h"
#include "json/print.h"
#include "query/query.h"

namespace vorn::query {
namespace {

// One refused expression: name becomes the suffix of the test name, code is the error category and
// message must match in full, column included.
struct CompileErrorCase {
  const char* name;
  const char* expression;
  const char* code;
  const char* message;
};

class CompileErrorTest : public ::testing::TestWithParam<CompileErrorCase> {};

// Refused before anything is evaluated, with the column (in characters) and
// the reason.
TEST_P(CompileErrorTest, NamesColumnAndReason) {
  util::Result<Expression> e = compile(GetParam().expression);
  // Has to stop the test here, since error() below is only meaningful on a failed result.
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Code, GetParam().code);
  EXPECT_EQ(e.error().Message, GetParam().message);
}

// Columns start at 1, and an error at the end of the text points just past it: "items[0" has 7
// characters, so column 8. ColumnCountsCharacters holds two 2-byte letters, 9 bytes but 7
// characters, and must also report 8. Unknown functions and wrong argument counts point at the
// function's name. SyntaxBeforeArity has both a surplus argument and a surplus parenthesis, and
// the syntax error must win.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompileErrorTest,
    ::testing::Values(
        CompileErrorCase{"UnclosedIndex", "items[0", "syntax",
                         "syntax error at column 8: expected ']'"},
        CompileErrorCase{"UnclosedFilter", "items[?a==`1`", "syntax",
                         "syntax error at column 14: expected ']'"},
        CompileErrorCase{"Empty", "", "syntax",
                         "syntax error at column 1: unexpected end of expression"},
        CompileErrorCase{"ColumnCountsCharacters", "'\xC3\xA9\xC3\xA9' ||", "syntax",
                         "syntax error at column 8: unexpected end of expression"},
        CompileErrorCase{"SingleEquals", "a = b", "syntax",
                         "syntax error at column 3: '=' must be '=='"},
        CompileErrorCase{"UnknownCharacter", "a.#", "syntax",
                         "syntax error at column 3: unexpected character '#'"},
        CompileErrorCase{
            "DotThenLiteral", "foo.`\"bar\"`", "syntax",
            "syntax error at column 5: expected identifier, '*', '[' or '{' after '.'"},
        CompileErrorCase{"UnterminatedLiteral", "`[1, 2]", "syntax",
                         "syntax error at column 1: unterminated JSON literal"},
        CompileErrorCase{"QuotedFunctionName", "\"abs\"(a)", "syntax",
                         "syntax error at column 1: a quoted identifier cannot name a function"},
        CompileErrorCase{"UnknownFunction", "items | nope(a)", "unknown-function",
                         "unknown function at column 9: nope()"},
        CompileErrorCase{"TooManyArguments", "abs(a, b)", "invalid-arity",
                         "invalid arity at column 1: abs() takes 1 argument, got 2"},
        CompileErrorCase{"VariadicNeedsOne", "a.merge()", "invalid-arity",
                         "invalid arity at column 3: merge() takes at least 1 argument, got 0"},
        CompileErrorCase{"NotNullNeedsOne", "not_null()", "invalid-arity",
                         "invalid arity at column 1: not_null() takes at least 1 argument, got 0"},
        CompileErrorCase{"TrailingComma", "abs(a,)", "syntax",
                         "syntax error at column 7: expected an argument after ','"},
        CompileErrorCase{"MissingComma", "abs(a b)", "syntax",
                         "syntax error at column 7: expected ',' or ')'"},
        CompileErrorCase{"SyntaxBeforeArity", "abs(a, b))", "syntax",
                         "syntax error at column 10: unexpected ')'"},
        CompileErrorCase{"ZeroStep", "a[::0]", "invalid-value",
                         "invalid value at column 5: slice step cannot be 0"}),
    [](const auto& info) { return std::string(info.param.name); });

// The k-th ".a" starts at column 2k, so column 514 is the dot of the 257th step, the first one
// refused. The whole message is compared, which pins the limit for chains.
TEST(Compile, BoundsTheDepthOfTheExpression) {
  std::string chain = "a";
  for (int i = 0; i < 300; ++i) chain += ".a";
  util::Result<Expression> e = compile(chain);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Message, "syntax error at column 514: expression nested too deep");
  // Very deep nesting must come back as an ordinary error instead of exhausting the stack, for
  // parentheses as well as for prefix operators. The 200 levels further down must still compile,
  // so the limit cannot be lowered below that.
  EXPECT_FALSE(compile(std::string(100000, '(') + "a" + std::string(100000, ')')));
  EXPECT_FALSE(compile(std::string(100000, '!') + "a"));
  EXPECT_TRUE(compile(std::string(200, '(') + "a" + std::string(200, ')')));
}

// One evaluation. For a case that fails at run time, printed holds "error: " followed by the
// message, as run() returns it.
struct EvalCase {
  const char* name;
  const char* expression;
  const char* document;
  const char* printed;  // compact; object members sorted by the printer
};

class EvaluateTest : public ::testing::TestWithParam<EvalCase> {};

// Evaluates expression over document; the result may refer to the
// expression (its literals and keys), so both live in the fixture.
struct Evaluation {
  json::Document doc;
  std::optional<Expression> expression;
  // Stays null until an evaluation succeeds. Use it only while this Evaluation is alive.
  const json::Node* result = nullptr;

  // A document that doesn't parse or an expression that doesn't compile is a mistake in the test,
  // so it is recorded as a failure and gives "". An evaluation error is a possible answer and is
  // returned as text for the caller to compare.
  std::string run(std::string_view text, std::string_view document) {
    std::optional<json::Node> input = doc.parse(document);
    EXPECT_TRUE(input) << document;
    util::Result<Expression> e = compile(text);
    EXPECT_TRUE(e) << (e ? "" : e.error().Message);
    if (!e || !input) return "";
    // The expression moves into the member before it is evaluated; a result that refers to the
    // local e would dangle once run() returns.
    expression.emplace(std::move(*e));
    util::Result<const json::Node*> r = evaluate(*expression, *input, doc);
    if (!r) return "error: " + r.error().Message;
    result = *r;
    std::string out;
    json::print(out, *result, {.Indent = false});
    return out;
  }
};

TEST_P(EvaluateTest, Prints) {
  Evaluation ev;
  EXPECT_EQ(ev.run(GetParam().expression, GetParam().document), GetParam().printed);
}

// FilterProjection drops the ACTIVE item without a thingId, since projections leave out nulls.
// 9007199254740993 is 2^53 + 1, which a double cannot hold: compared as doubles, both ids in
// ExactIntegerEquality would match. 1e400 overflows a double, so its text has to survive. In
// StableSortBy items with equal keys keep their input order, b before d and a before c. The length
// of the string with the accented letter is 2, characters and not bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, EvaluateTest,
    ::testing::Values(
        EvalCase{"FilterProjection", "items[?state=='ACTIVE'].thingId",
                 R"({"items":[{"state":"ACTIVE","thingId":"t1"},{"state":"OFF","thingId":"t2"},)"
                 R"({"state":"ACTIVE"}]})",
                 R"(["t1"])"},
        EvalCase{"IdsKeptAsWritten", "items[].id",
                 R"({"items":[{"id":9007199254740993},{"id":1.50},{"id":1e400}]})",
                 "[9007199254740993,1.5,1e400]"},
        EvalCase{"ExactIntegerEquality", "[?id==`9007199254740993`].n",
                 R"([{"id":9007199254740992,"n":1},{"id":9007199254740993,"n":2}])", "[2]"},
        EvalCase{"ComputedIntegersPrintWithoutFraction",
                 "[sum(@), avg(@), length('h\xC3\xA9'), abs(`-9007199254740993`), floor(`2.5`)]",
                 "[1,2,3.0]", "[6,2,2,9007199254740993,2]"},
        EvalCase{"LiteralBeyondDoubleKeepsItsText", "`1e400`", "null", "1e400"},
        EvalCase{"ToNumberKeepsIntegers",
                 "[to_number('12345678901234567890'), to_number('1.5e1'),"
                 " to_number(' 1'), to_number('1e999')]",
                 "{}", "[12345678901234567890,15,null,1e999]"},
        EvalCase{"NegativeStepSlice", "[::-2]", "[0,1,2,3,4]", "[4,2,0]"},
        EvalCase{"StableSortBy", "sort_by(@, &k)[].n",
                 R"([{"k":2,"n":"a"},{"k":1,"n":"b"},{"k":2,"n":"c"},{"k":1,"n":"d"}])",
                 R"(["b","d","a","c"])"},
        EvalCase{"FirstOfEqualMaxima", "max_by(@, &k).n",
                 R"([{"k":1,"n":"a"},{"k":3,"n":"b"},{"k":3,"n":"c"}])", R"("b")"},
        EvalCase{"StringsOrderByCodePoint", "sort(@)", R"(["\u00e9","z","Z","\ud83d\ude80"])",
                 "[\"Z\",\"z\",\"\xC3\xA9\",\"\xF0\x9F\x9A\x80\"]"},
        EvalCase{"ToStringIsCompactJSON", "to_string(@)", R"({"b":[1.0,"<"],"a":null})",
                 R"("{\"a\":null,\"b\":[1,\"\\u003c\"]}")"},
        EvalCase{"TypeErrorIsRuntime", "abs(name)", R"({"name":"x"})",
                 "error: invalid type: abs() argument 1: expected number, got string"},
        EvalCase{"SortByKeysOfOneType", "sort_by(@, &k)", R"([{"k":1},{"k":"a"}])",
                 "error: invalid type: sort_by() expression: expected number, got string"},
        EvalCase{"EmptyAnswerIsNull", "a.b || 'none'", "null", R"("none")"}),
    [](const auto& info) { return std::string(info.param.name); });

// The printer sorts members; the values keep the answer's order (keys(),
// values(), object projections) and a multi-select hash the order written.
TEST(Evaluate, KeepsOrder) {
  EXPECT_EQ(Evaluation().run("[keys(@), values(@), *]", R"({"b":1,"a":2,"c":3})"),
            R"([["b","a","c"],[1,2,3],[1,2,3]])");
  // Needs a name, unlike the temporaries around it: its result is read after run() has returned
  // and must not outlive it.
  Evaluation hash;
  EXPECT_EQ(hash.run("{z: a, m: b, a: c}", R"({"a":1,"b":2,"c":3})"), R"({"a":3,"m":2,"z":1})");
  // Checked first because key() below makes sense only for an object. The printed text cannot show
  // the written order z, m, a.
  ASSERT_EQ(hash.result->Kind, json::Kind::Object);
  EXPECT_EQ(hash.result->key(0).str(), "z");
  EXPECT_EQ(hash.result->key(1).str(), "m");
  EXPECT_EQ(hash.result->key(2).str(), "a");
  // The merged-in "a" replaces the value but keeps its old place after "b"; only the new key "d"
  // goes to the end.
  EXPECT_EQ(Evaluation().run("merge(@, `{\"a\": 0, \"d\": 4}`) | keys(@)", R"({"b":1,"a":2})"),
            R"(["b","a","d"])");
}

}  // namespace
}  // namespace vorn::query

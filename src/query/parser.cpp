/*
 * Builds the tree of a Program from tokens by operator precedence. expression() asks nud() for the
 * node that a token starts, then lets led() wrap it in operators for as long as they bind tighter
 * than the caller's limit. Nodes refer to each other by index in Program::Nodes, with -1 for no
 * node, and are added after their children. The first syntax error stays in err_ and stops the
 * parse, while errors of meaning wait in pending_ until the whole text has parsed. A parser runs
 * once, over a token list that ends with Eof.
 */
#include "query/parser.h"

#include <algorithm>
#include <array>

#include "query/functions.h"
#include "query/lexer.h"

namespace vorn::query {
namespace {

// How strongly each token binds the expression on its left.
constexpr int bindingPower(Tok t) {
  // A token with 0 never continues an expression, which is how ',', ':', ')', ']' and the end stop
  // one. In a || b && c the right side of '||' is read with limit 2, so '&&' at 3 is taken there
  // and the result is a || (b && c).
  switch (t) {
    case Tok::Pipe:
      return 1;
    case Tok::Or:
      return 2;
    case Tok::And:
      return 3;
    case Tok::Eq:
    case Tok::Ne:
    case Tok::Lt:
    case Tok::Le:
    case Tok::Gt:
    case Tok::Ge:
      return 5;
    case Tok::Flatten:
      return 9;
    case Tok::Star:
      return 20;
    case Tok::Filter:
      return 21;
    case Tok::Dot:
      return 40;
    case Tok::Not:
      return 45;
    case Tok::LBrace:
      return 50;
    case Tok::LBracket:
      return 55;
    case Tok::LParen:
      return 60;
    default:
      return 0;
  }
}
// Tokens binding less than this end a projection's right side.
constexpr int kProjectionStop = 10;

constexpr std::string_view describe(Tok t) {
  switch (t) {
    case Tok::Eof:
      return "end of expression";
    case Tok::Unquoted:
      return "identifier";
    case Tok::Quoted:
      return "quoted identifier";
    case Tok::RawString:
      return "raw string";
    case Tok::Literal:
      return "literal";
    case Tok::Number:
      return "number";
    case Tok::Dot:
      return "'.'";
    case Tok::Star:
      return "'*'";
    case Tok::Comma:
      return "','";
    case Tok::Colon:
      return "':'";
    case Tok::Pipe:
      return "'|'";
    case Tok::Or:
      return "'||'";
    case Tok::And:
      return "'&&'";
    case Tok::Not:
      return "'!'";
    case Tok::Eq:
      return "'=='";
    case Tok::Ne:
      return "'!='";
    case Tok::Lt:
      return "'<'";
    case Tok::Le:
      return "'<='";
    case Tok::Gt:
      return "'>'";
    case Tok::Ge:
      return "'>='";
    case Tok::LBracket:
      return "'['";
    case Tok::RBracket:
      return "']'";
    case Tok::Filter:
      return "'[?'";
    case Tok::Flatten:
      return "'[]'";
    case Tok::LBrace:
      return "'{'";
    case Tok::RBrace:
      return "'}'";
    case Tok::LParen:
      return "'('";
    case Tok::RParen:
      return "')'";
    case Tok::Current:
      return "'@'";
    case Tok::ExpRef:
      return "'&'";
  }
  return "token";
}

class Parser {
 public:
  Parser(std::string_view text, std::vector<Token> tokens, Program& p)
      : text_(text), toks_(std::move(tokens)), p_(p) {}

  std::optional<util::Error> run() {
    int32_t root = expression(0);
    // expression() stops at the first token that cannot continue it, so the leftover b of 'a b' is
    // found here.
    if (!err_ && peek() != Tok::Eof) unexpected();
    if (err_) return err_;
    // An unknown function, a wrong number of arguments or a slice step of 0
    // is reported once the whole expression is known to be well formed.
    if (pending_) return pending_;
    p_.Root = root;
    return std::nullopt;
  }

 private:
  Tok peek(size_t ahead = 0) const {
    // Clamped to the last token, so looking ahead near the end reads Eof again.
    size_t i = std::min(pos_ + ahead, toks_.size() - 1);
    return toks_[i].Type;
  }
  const Token& advance() {
    const Token& t = toks_[pos_];
    if (pos_ + 1 < toks_.size()) ++pos_;
    return t;
  }

  int32_t fail(const Token& at, std::string_view category, std::string reason) {
    // Only the first error is kept, as later ones may just follow from it. The -1 lets callers
    // return the result as their node.
    if (!err_) err_ = compileError(category, text_, at.Offset, reason);
    return -1;
  }
  // An error of meaning, not of form: parsing goes on.
  void defer(const Token& at, std::string_view category, std::string reason) {
    if (!pending_) pending_ = compileError(category, text_, at.Offset, reason);
  }
  int32_t unexpected() {
    const Token& t = toks_[pos_];
    if (t.Type == Tok::Eof) return fail(t, "syntax", "unexpected end of expression");
    return fail(t, "syntax", "unexpected " + std::string(describe(t.Type)));
  }
  bool expect(Tok t) {
    if (err_) return false;
    if (peek() != t) {
      fail(toks_[pos_], "syntax", "expected " + std::string(describe(t)));
      return false;
    }
    advance();
    return true;
  }

  // The evaluator recurses along the tree, so its depth is bounded too (a
  // chain a.b.c... nests without nesting the parser).
  int32_t add(Ast a) {
    if (err_) return -1;
    // A leaf gets depth 1 and a parent one more than its deepest child: a.b.c is two Subexpr nodes
    // over fields, so its depth is 3. Children of -1 are skipped.
    size_t d = 0;
    auto deeper = [&](int32_t child) {
      if (child >= 0) d = std::max(d, depths_[static_cast<size_t>(child)]);
    };
    deeper(a.Lhs);
    deeper(a.Rhs);
    deeper(a.Cond);
    for (int32_t c : a.Args) deeper(c);
    if (d + 1 > kMaxExpressionDepth)
      return fail(toks_[pos_], "syntax", "expression nested too deep");
    depths_.push_back(d + 1);
    p_.Nodes.push_back(std::move(a));
    return static_cast<int32_t>(p_.Nodes.size() - 1);
  }
  int32_t node(Op op, int32_t lhs = -1, int32_t rhs = -1) {
    Ast a;
    a.Op = op;
    a.Lhs = lhs;
    a.Rhs = rhs;
    return add(std::move(a));
  }
  json::Node name(const std::string& s) { return p_.Literals.string(s); }

  int32_t expression(int bp) {
    // add() cannot see parentheses, which leave no node, so the recursion itself is counted too.
    // The error path skips the decrement, which has no effect because err_ ends the parse.
    if (++depth_ > kMaxExpressionDepth) {
      return fail(toks_[pos_], "syntax", "expression nested too deep");
    }
    // The comparison in the loop is strict, so operators of equal strength group to the left: a ==
    // b != c is (a == b) != c.
    int32_t left = nud();
    while (!err_ && bp < bindingPower(peek())) left = led(left);
    --depth_;
    return err_ ? -1 : left;
  }

  int32_t nud() {
    const Token& t = advance();
    switch (t.Type) {
      case Tok::RawString: {
        Ast a;
        a.Op = Op::Literal;
        a.Value = name(t.Text);
        return add(std::move(a));
      }
      case Tok::Literal:
        return literal(t);
      case Tok::Unquoted:
      case Tok::Quoted: {
        if (t.Type == Tok::Quoted && peek() == Tok::LParen) {
          return fail(t, "syntax", "a quoted identifier cannot name a function");
        }
        Ast a;
        a.Op = Op::Field;
        a.Value = name(t.Text);
        return add(std::move(a));
      }
      case Tok::Star:
        return node(Op::ValueProjection, node(Op::Identity),
                    projectionRhs(bindingPower(Tok::Star)));
      case Tok::Filter:
        return filter(node(Op::Identity));
      case Tok::LBrace:
        return hash();
      case Tok::LParen: {
        // No node marks the parentheses, but they do end a projection: (a[*]).b reads b from the
        // whole array, a[*].b from each element.
        int32_t e = expression(0);
        expect(Tok::RParen);
        return e;
      }
      case Tok::Flatten:
        return node(Op::Projection, node(Op::Flatten, node(Op::Identity)),
                    projectionRhs(bindingPower(Tok::Flatten)));
      case Tok::Not:
        // The high limit keeps the negation tight: !a == b compares !a with b, while !f(x) negates
        // the result of the call.
        return node(Op::Not, expression(bindingPower(Tok::Not)));
      case Tok::LBracket:
        if (peek() == Tok::Number || peek() == Tok::Colon) return index(node(Op::Identity));
        // Two tokens are checked because '[*' may also start a list, as in [*, a].
        if (peek() == Tok::Star && peek(1) == Tok::RBracket) {
          advance();
          advance();
          return node(Op::Projection, node(Op::Identity), projectionRhs(bindingPower(Tok::Star)));
        }
        return list();
      case Tok::Current:
        return node(Op::Identity);
      case Tok::ExpRef:
        // The limit 0 takes everything up to the ',' or ')' that ends the argument, so &a || b
        // refers to a || b.
        return node(Op::ExpRef, expression(0));
      default:
        // Steps back so that the message names the offending token. On Eof advance() did not move,
        // so the position is then set to the last token again; this also undoes the wrap-around of
        // the unsigned pos_ when Eof is the only token.
        --pos_;
        if (t.Type == Tok::Eof) pos_ = toks_.size() - 1;
        return unexpected();
    }
  }

  int32_t led(int32_t left) {
    const Token& t = advance();
    switch (t.Type) {
      case Tok::Dot:
        if (peek() == Tok::Star) {
          advance();
          return node(Op::ValueProjection, left, projectionRhs(bindingPower(Tok::Dot)));
        }
        return node(Op::Subexpr, left, dotRhs(bindingPower(Tok::Dot)));
      case Tok::Pipe:
        return node(Op::Pipe, left, expression(bindingPower(Tok::Pipe)));
      case Tok::Or:
        return node(Op::Or, left, expression(bindingPower(Tok::Or)));
      case Tok::And:
        return node(Op::And, left, expression(bindingPower(Tok::And)));
      case Tok::LParen:
        return call(t, left);
      case Tok::Filter:
        return filter(left);
      case Tok::Flatten:
        return node(Op::Projection, node(Op::Flatten, left),
                    projectionRhs(bindingPower(Tok::Flatten)));
      case Tok::Eq:
      case Tok::Ne:
      case Tok::Lt:
      case Tok::Le:
      case Tok::Gt:
      case Tok::Ge: {
        static constexpr std::array<Cmp, 6> kCmp = {Cmp::Eq, Cmp::Ne, Cmp::Lt,
                                                    Cmp::Le, Cmp::Gt, Cmp::Ge};
        Ast a;
        a.Op = Op::Compare;
        // Needs the six comparison tokens to be adjacent in Tok and in the order of kCmp: Le is 3
        // after Eq and picks Cmp::Le.
        a.Cmp = kCmp[static_cast<size_t>(t.Type) - static_cast<size_t>(Tok::Eq)];
        a.Lhs = left;
        a.Rhs = expression(bindingPower(t.Type));
        return add(std::move(a));
      }
      case Tok::LBracket:
        if (peek() == Tok::Number || peek() == Tok::Colon) return index(left);
        if (peek() == Tok::Star && peek(1) == Tok::RBracket) {
          advance();
          advance();
          return node(Op::Projection, left, projectionRhs(bindingPower(Tok::Star)));
        }
        return fail(toks_[pos_], "syntax", "expected number, ':' or '*'");
      default:
        --pos_;
        return unexpected();
    }
  }

  int32_t literal(const Token& t) {
    // Held by pointer so that the string keeps its address when Texts grows, since the parsed node
    // may refer to its bytes.
    auto text = std::make_unique<std::string>(t.Text);
    std::optional<json::Node> v = p_.Literals.parse(*text);
    if (!v) {
      // An unquoted text between backticks is taken as a string, as
      // expressions written for older versions of the language expect.
      size_t b = text->find_first_not_of(" \t\n\r");
      // Leading white space is dropped and trailing white space kept. If the text is blank, the
      // append starts at its end and adds nothing, which gives the empty string.
      std::string quoted = "\"";
      quoted.append(*text, b == std::string::npos ? text->size() : b).append("\"");
      *text = std::move(quoted);
      v = p_.Literals.parse(*text);
      if (!v) return fail(t, "syntax", "invalid JSON literal");
    }
    p_.Texts.push_back(std::move(text));
    Ast a;
    a.Op = Op::Literal;
    a.Value = *v;
    return add(std::move(a));
  }

  int32_t dotRhs(int bp) {
    switch (peek()) {
      case Tok::Unquoted:
      case Tok::Quoted:
      case Tok::Star:
        return expression(bp);
      case Tok::LBracket:
        // After a dot, '[' starts a list and never an index, so a.[b, c] is accepted and a.[0] is
        // an error.
        advance();
        return list();
      case Tok::LBrace:
        advance();
        return hash();
      default:
        return fail(toks_[pos_], "syntax", "expected identifier, '*', '[' or '{' after '.'");
    }
  }

  // Parses what is applied to each element of a projection. A token weaker than kProjectionStop
  // gives Identity: in a[*].b | c the pipe receives the finished array. '[]' at 9 also ends the
  // right side, so a flatten works on the collected result.
  int32_t projectionRhs(int bp) {
    if (err_) return -1;
    if (bindingPower(peek()) < kProjectionStop) return node(Op::Identity);
    switch (peek()) {
      case Tok::LBracket:
      case Tok::Filter:
        // The bracket is left for nud(), which applies it to the current element: a[*][0] is the
        // first item of each element, not the first element.
        return expression(bp);
      case Tok::Dot:
        advance();
        return dotRhs(bp);
      default:
        return unexpected();
    }
  }

  int32_t filter(int32_t left) {
    int32_t cond = expression(0);
    if (!expect(Tok::RBracket)) return -1;
    int32_t right =
        peek() == Tok::Flatten ? node(Op::Identity) : projectionRhs(bindingPower(Tok::Filter));
    Ast a;
    a.Op = Op::Filter;
    a.Lhs = left;
    a.Rhs = right;
    a.Cond = cond;
    return add(std::move(a));
  }

  // After "[": an index or a slice.
  int32_t index(int32_t left) {
    // One slot per position between colons: [3] fills slot 0, [1:5] slots 0 and 1, [::2] only slot
    // 2. An omitted bound stays unset, and a second number in one slot or a third colon is an
    // error.
    std::array<std::optional<int64_t>, 3> parts;
    std::array<const Token*, 3> at{};
    size_t colons = 0;
    while (peek() != Tok::RBracket) {
      if (peek() == Tok::Colon && colons < 2) {
        ++colons;
        advance();
      } else if (peek() == Tok::Number && !parts[colons]) {
        at[colons] = &toks_[pos_];
        parts[colons] = advance().Number;
      } else {
        return fail(toks_[pos_], "syntax",
                    colons == 2 || parts[colons] ? "expected ']'" : "expected number or ':'");
      }
    }
    advance();
    Ast a;
    a.Lhs = left;
    // Both callers come here only on a number or a colon, so without a colon slot 0 is filled.
    if (colons == 0) {
      a.Op = Op::Index;
      a.Index = *parts[0];
      return add(std::move(a));
    }
    a.Op = Op::Slice;
    a.Start = parts[0];
    a.Stop = parts[1];
    if (parts[2]) {
      if (*parts[2] == 0) defer(*at[2], "invalid-value", "slice step cannot be 0");
      // Step 1 only lets parsing go on; the deferred error still makes run() fail.
      a.Step = *parts[2] == 0 ? 1 : *parts[2];
    }
    // A slice is also a projection, so a[0:2].b reads b from each selected element.
    return node(Op::Projection, add(std::move(a)), projectionRhs(bindingPower(Tok::Star)));
  }

  // After "[" that starts no index: [expr, expr...].
  int32_t list() {
    Ast a;
    a.Op = Op::List;
    // At least one entry is needed, and another must follow each ',', since expression() fails on
    // ']'.
    do {
      a.Args.push_back(expression(0));
      if (err_) return -1;
    } while (peek() == Tok::Comma && (advance(), true));
    if (!expect(Tok::RBracket)) return -1;
    return add(std::move(a));
  }

  // After "{": {key: expr, ...}.
  int32_t hash() {
    Ast a;
    a.Op = Op::Hash;
    do {
      if (peek() != Tok::Unquoted && peek() != Tok::Quoted) {
        return fail(toks_[pos_], "syntax", "expected a key");
      }
      // Keys and Args grow in step, so Keys[i] names Args[i]. Repeated keys are all stored.
      a.Keys.push_back(name(advance().Text));
      if (!expect(Tok::Colon)) return -1;
      a.Args.push_back(expression(0));
      if (err_) return -1;
    } while (peek() == Tok::Comma && (advance(), true));
    if (!expect(Tok::RBrace)) return -1;
    return add(std::move(a));
  }

  int32_t call(const Token& paren, int32_t left) {
    const Ast& callee = p_.Nodes[static_cast<size_t>(left)];
    if (callee.Op != Op::Field) return fail(paren, "syntax", "unexpected '('");
    // Copied before the arguments are parsed: they add nodes, and callee would dangle once the
    // vector reallocates.
    std::string fname(callee.Value.str());
    // The name's token is the one before the parenthesis.
    const Token& nameTok = toks_[pos_ - 2];
    Ast a;
    a.Op = Op::Call;
    if (peek() != Tok::RParen) {
      while (true) {
        a.Args.push_back(expression(0));
        if (err_) return -1;
        if (peek() != Tok::Comma) break;
        advance();
        if (peek() == Tok::RParen)
          return fail(toks_[pos_], "syntax", "expected an argument after ','");
      }
      if (peek() != Tok::RParen) return fail(toks_[pos_], "syntax", "expected ',' or ')'");
    }
    advance();
    std::optional<uint16_t> fn = findFunction(fname);
    if (!fn) {
      defer(nameTok, "unknown-function", fname + "()");
    } else {
      const Function& f = function(*fn);
      size_t n = a.Args.size();
      if (n < f.MinArgs || n > f.MaxArgs) {
        std::string want = f.MaxArgs == kVariadic ? "at least " + std::to_string(f.MinArgs)
                                                  : std::to_string(f.MinArgs);
        defer(nameTok, "invalid-arity",
              fname + "() takes " + want + (f.MinArgs == 1 ? " argument" : " arguments") +
                  ", got " + std::to_string(n));
      }
      a.Fn = *fn;
    }
    return add(std::move(a));
  }

  std::string_view text_;
  std::vector<Token> toks_;
  Program& p_;
  size_t pos_ = 0;
  size_t depth_ = 0;
  std::vector<size_t> depths_;  // of each node's subtree
  std::optional<util::Error> err_;
  std::optional<util::Error> pending_;
};

}  // namespace

util::Result<std::unique_ptr<Program>> parse(std::string_view text) {
  util::Result<std::vector<Token>> toks = tokenize(text);
  if (!toks) return toks.error();
  auto p = std::make_unique<Program>();
  // On an error p is destroyed here, so callers never get a partly built Program. The parser needs
  // the same text that was tokenized, because the token offsets count in it.
  if (auto e = Parser(text, std::move(*toks), *p).run()) return *e;
  return p;
}

}  // namespace vorn::query

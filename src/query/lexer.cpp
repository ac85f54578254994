/*
 * Turns the text of an expression into tokens in one pass from left to right, and builds the error
 * messages that carry a column. run() skips white space and picks a reader by the first byte; the
 * reader moves the shared position pos_ past what it took. The first failure ends the run, whether
 * it comes as an error or, for numbers, as false. Tokens own their text, and their offsets let the
 * parser place its own errors later.
 */
#include "query/lexer.h"

#include <limits>

#include "json/document.h"
#include "text/encoding.h"
#include "text/text.h"

namespace vorn::query {
namespace {

bool isIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isIdentChar(char c) {
  return isIdentStart(c) || isDigit(c);
}

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  util::Result<std::vector<Token>> run() {
    std::vector<Token> out;
    while (true) {
      while (pos_ < s_.size() &&
             (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
        ++pos_;
      }
      Token t;
      // Set after the white space, so a column points at the token itself. For Eof it is the
      // length of the text, one past the last byte.
      t.Offset = pos_;
      if (pos_ == s_.size()) {
        out.push_back(t);
        return out;
      }
      char c = s_[pos_];
      if (isIdentStart(c)) {
        size_t b = pos_;
        while (pos_ < s_.size() && isIdentChar(s_[pos_])) ++pos_;
        t.Type = Tok::Unquoted;
        t.Text = std::string(s_.substr(b, pos_ - b));
      } else if (isDigit(c) || (c == '-' && pos_ + 1 < s_.size() && isDigit(s_[pos_ + 1]))) {
        // A '-' gets here only with a digit right after it; otherwise punctuation() rejects it as
        // an unexpected character.
        if (!number(t)) return error(t.Offset, "number out of range");
      } else if (c == '"') {
        if (auto e = quoted(t)) return *e;
      } else if (c == '\'') {
        if (auto e = delimited('\'', t)) return *e;
        t.Type = Tok::RawString;
      } else if (c == '`') {
        if (auto e = delimited('`', t)) return *e;
        t.Type = Tok::Literal;
      } else if (auto e = punctuation(t)) {
        return *e;
      }
      out.push_back(std::move(t));
    }
  }

 private:
  util::Error error(size_t at, std::string_view reason) {
    return compileError("syntax", s_, at, reason);
  }

  // Takes one byte, or two if the second is c, which tells '|' from '||'. It moves pos_ either
  // way, so its callers must not reach the shared step at the end of punctuation().
  bool next(char c) {
    if (pos_ + 1 < s_.size() && s_[pos_ + 1] == c) {
      pos_ += 2;
      return true;
    }
    ++pos_;
    return false;
  }

  std::optional<util::Error> punctuation(Token& t) {
    char c = s_[pos_];
    switch (c) {
      case '.':
        t.Type = Tok::Dot;
        break;
      case '*':
        t.Type = Tok::Star;
        break;
      case ',':
        t.Type = Tok::Comma;
        break;
      case ':':
        t.Type = Tok::Colon;
        break;
      case '@':
        t.Type = Tok::Current;
        break;
      case ']':
        t.Type = Tok::RBracket;
        break;
      case '{':
        t.Type = Tok::LBrace;
        break;
      case '}':
        t.Type = Tok::RBrace;
        break;
      case '(':
        t.Type = Tok::LParen;
        break;
      case ')':
        t.Type = Tok::RParen;
        break;
      case '|':
        t.Type = next('|') ? Tok::Or : Tok::Pipe;
        return std::nullopt;
      case '&':
        t.Type = next('&') ? Tok::And : Tok::ExpRef;
        return std::nullopt;
      case '!':
        t.Type = next('=') ? Tok::Ne : Tok::Not;
        return std::nullopt;
      case '<':
        t.Type = next('=') ? Tok::Le : Tok::Lt;
        return std::nullopt;
      case '>':
        t.Type = next('=') ? Tok::Ge : Tok::Gt;
        return std::nullopt;
      case '=':
        if (next('=')) {
          t.Type = Tok::Eq;
          return std::nullopt;
        }
        return error(t.Offset, "'=' must be '=='");
      case '[':
        // Only adjacent bytes join: '[]' is one Flatten token, while '[ ]' gives LBracket and
        // RBracket.
        if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '?') {
          t.Type = Tok::Filter;
          pos_ += 2;
        } else if (pos_ + 1 < s_.size() && s_[pos_ + 1] == ']') {
          t.Type = Tok::Flatten;
          pos_ += 2;
        } else {
          t.Type = Tok::LBracket;
          ++pos_;
        }
        return std::nullopt;
      default: {
        size_t len = 1;
        int32_t r = text::decodeRune(s_, pos_, len);
        std::string shown;
        if (r < 0) {
          text::appendHexByte(shown, "\\x", static_cast<unsigned char>(c));
        } else {
          shown = s_.substr(pos_, len);
        }
        return error(t.Offset, "unexpected character '" + shown + "'");
      }
    }
    ++pos_;
    return std::nullopt;
  }

  bool number(Token& t) {
    size_t b = pos_;
    bool negative = s_[pos_] == '-';
    if (negative) ++pos_;
    int64_t v = 0;
    bool ok = true;
    for (; pos_ < s_.size() && isDigit(s_[pos_]); ++pos_) {
      int d = s_[pos_] - '0';
      // Tested before multiplying, so v cannot overflow: with v at 922337203685477580 a 7 still
      // fits and an 8 does not. After a failure the loop goes on only to consume the digits. As v
      // is at most the int64_t maximum, it can also be negated.
      if (v > (std::numeric_limits<int64_t>::max() - d) / 10) ok = false;
      if (ok) v = v * 10 + d;
    }
    t.Type = Tok::Number;
    t.Number = negative ? -v : v;
    t.Text = std::string(s_.substr(b, pos_ - b));
    return ok;
  }

  // "..." as a JSON string.
  std::optional<util::Error> quoted(Token& t) {
    size_t b = pos_++;
    while (pos_ < s_.size() && s_[pos_] != '"') pos_ += s_[pos_] == '\\' ? 2 : 1;
    // An escape at the very end moves pos_ by 2, to one past the size, hence >= here.
    if (pos_ >= s_.size()) return error(b, "unterminated quoted identifier");
    ++pos_;
    json::Document doc;
    // The lexeme keeps both quotes, so the JSON parser can read it as a string and resolve the
    // escapes.
    std::string_view lexeme = s_.substr(b, pos_ - b);
    std::optional<json::Node> v = doc.parse(lexeme);
    if (!v || v->Kind != json::Kind::String) return error(b, "invalid quoted identifier");
    t.Type = Tok::Quoted;
    t.Text = std::string(v->str());
    return std::nullopt;
  }

  // '...' or `...`: a backslash keeps the next character from closing it;
  // only the escaped delimiter loses its backslash.
  std::optional<util::Error> delimited(char quote, Token& t) {
    size_t b = pos_++;
    std::string text;
    while (pos_ < s_.size() && s_[pos_] != quote) {
      if (s_[pos_] == '\\' && pos_ + 1 < s_.size()) {
        // Inside '...', \' becomes ' while \n stays two characters, a backslash and an n. A
        // backslash that is the last byte of the text is added as it is, and the token then counts
        // as unterminated.
        if (s_[pos_ + 1] != quote) text += '\\';
        text += s_[pos_ + 1];
        pos_ += 2;
        continue;
      }
      text += s_[pos_++];
    }
    if (pos_ >= s_.size()) {
      return error(b, quote == '`' ? "unterminated JSON literal" : "unterminated raw string");
    }
    ++pos_;
    t.Text = std::move(text);
    return std::nullopt;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

util::Result<std::vector<Token>> tokenize(std::string_view text) {
  return Lexer(text).run();
}

util::Error compileError(std::string_view category, std::string_view text, size_t offset,
                         std::string_view reason) {
  // The category 'unknown-function' reads 'unknown function at column ...' in the message; the
  // error's code keeps the hyphen.
  std::string what = category == "syntax" ? "syntax error" : std::string(category);
  for (char& c : what) {
    if (c == '-') c = ' ';
  }
  // min() keeps substr() in range. For the text 'a ]' and offset 2, two characters come before the
  // bracket, so it is at column 3.
  size_t column = text::charCount(text.substr(0, std::min(offset, text.size()))) + 1;
  util::Error e(what + " at column " + std::to_string(column) + ": " + std::string(reason));
  e.Code = std::string(category);
  return e;
}

}  // namespace vorn::query

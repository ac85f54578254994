// Splits a JMESPath expression into tokens. Identifiers, raw strings and
// JSON literals arrive with their escapes already resolved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace vorn::query {

enum class Tok : uint8_t {
  Eof,
  Unquoted,   // foo
  Quoted,     // "foo"
  RawString,  // 'foo'
  Literal,    // `json`
  Number,     // -12 (index and slice bounds)
  Dot,
  Star,
  Comma,
  Colon,
  Pipe,  // |
  Or,    // ||
  And,   // &&
  Not,   // !
  Eq,    // ==
  Ne,    // !=
  Lt,    // <
  Le,    // <=
  Gt,    // >
  Ge,    // >=
  LBracket,
  RBracket,
  Filter,   // [?
  Flatten,  // []
  LBrace,
  RBrace,
  LParen,
  RParen,
  Current,  // @
  ExpRef,   // &
};

struct Token {
  Tok Type = Tok::Eof;
  size_t Offset = 0;  // of its first byte in the expression
  std::string Text;   // Unquoted, Quoted, RawString: the name or string; Literal: the JSON text
  int64_t Number = 0;
};

// The tokens of text, ending with one Eof token.
util::Result<std::vector<Token>> tokenize(std::string_view text);

// "syntax error at column N: reason", N the 1-based column (in characters)
// of byte offset in text; the error's code is the category ("syntax", ...).
util::Error compileError(std::string_view category, std::string_view text, size_t offset,
                         std::string_view reason);

}  // namespace vorn::query

// Splits script text into tokens: identifiers, reserved words, numbers,
// strings with character codes, symbols; skips blanks and the three kinds of
// comments ({ }, (* *), //). Compiler directives {$...} are comments too.
#pragma once

#include <cstdint>
#include <string>

#include "messages.h"

namespace pascal {

enum class TTok {
  Eof, Error, Ident, Int, Real, Str,
  // symbols
  Plus, Minus, Star, Slash, Eq, NotEq, Less, Greater, LessEq, GreaterEq, Assign,
  LParen, RParen, LBracket, RBracket, Dot, DotDot, Comma, Semicolon, Colon, Caret, At,
  // reserved words
  And, Array, As, Begin, Case, Class, Const, Div, Do, Downto, Else, End, Except, Finalization,
  Finally, For, Function, Goto, If, Implementation, In, Initialization, Interface, Is, Label,
  Mod, Nil, Not, Of, Or, Packed, Procedure, Program, Record, Repeat, Set, Shl, Shr, String,
  Then, To, Try, Type, Unit, Until, Uses, Var, While, With, Xor,
};

struct TToken {
  TTok Kind = TTok::Eof;
  TPos Pos;
  std::string Text;      // identifier as written, string value (UTF-8), or the error text
  int64_t Int = 0;       // integer value
  double Real = 0;       // real value
  int Chars = 0;         // characters in a string value
};

// The token's name in messages: "';'", "'END'", "identifier".
std::string TokenName(TTok kind);

class TLexer {
public:
  explicit TLexer(const std::string& text) : text_(text) {}
  // The next token; an Error token carries its message and ends nothing by
  // itself (the parser reports it when it reaches it).
  TToken Next();

private:
  unsigned char At(size_t i) const { return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0; }
  bool AtEnd() const { return p_ >= text_.size(); }
  void Advance();  // one byte, keeping line and column
  // Skips blanks and comments; false with an error token when a comment does not end.
  bool SkipBlanks(TToken& error);
  TToken Number(TToken t);
  TToken StringLiteral(TToken t);

  const std::string& text_;
  size_t p_ = 0;
  TPos pos_;
};

}  // namespace pascal

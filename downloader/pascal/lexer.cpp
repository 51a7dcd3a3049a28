/*
 * Turns script text into tokens on demand. Each Next call skips blanks and comments, then reads
 * one identifier or reserved word, number, string run or symbol, while Advance keeps the line and
 * character column for every byte consumed. Reserved words are matched case-insensitively against
 * one static table, which TokenName also searches in reverse to name tokens in messages. Problems
 * come back as Error tokens carrying their message and position, not as exceptions. The lexer
 * holds only a reference to the text, which must outlive it.
 */
#include "lexer.h"

#include <cctype>
#include <cstdlib>
#include <unordered_map>

#include "utf8.h"

namespace pascal {

namespace {

// Keys are lower case and Next lowercases each identifier before the lookup, so BEGIN, Begin and
// begin are one word. The table is built once, on first use.
const std::unordered_map<std::string, TTok>& ReservedWords() {
  static const std::unordered_map<std::string, TTok> words = {
      {"and", TTok::And}, {"array", TTok::Array}, {"as", TTok::As}, {"begin", TTok::Begin},
      {"case", TTok::Case}, {"class", TTok::Class}, {"const", TTok::Const}, {"div", TTok::Div},
      {"do", TTok::Do}, {"downto", TTok::Downto}, {"else", TTok::Else}, {"end", TTok::End},
      {"except", TTok::Except}, {"finalization", TTok::Finalization}, {"finally", TTok::Finally},
      {"for", TTok::For}, {"function", TTok::Function}, {"goto", TTok::Goto}, {"if", TTok::If},
      {"implementation", TTok::Implementation}, {"in", TTok::In}, {"initialization", TTok::Initialization},
      {"interface", TTok::Interface}, {"is", TTok::Is}, {"label", TTok::Label}, {"mod", TTok::Mod},
      {"nil", TTok::Nil}, {"not", TTok::Not}, {"of", TTok::Of}, {"or", TTok::Or}, {"packed", TTok::Packed},
      {"procedure", TTok::Procedure}, {"program", TTok::Program}, {"record", TTok::Record},
      {"repeat", TTok::Repeat}, {"set", TTok::Set}, {"shl", TTok::Shl}, {"shr", TTok::Shr},
      {"string", TTok::String}, {"then", TTok::Then}, {"to", TTok::To}, {"try", TTok::Try},
      {"type", TTok::Type}, {"unit", TTok::Unit}, {"until", TTok::Until}, {"uses", TTok::Uses},
      {"var", TTok::Var}, {"while", TTok::While}, {"with", TTok::With}, {"xor", TTok::Xor},
  };
  return words;
}

bool IsIdentStart(unsigned char c) { return std::isalpha(c) || c == '_'; }
bool IsIdentChar(unsigned char c) { return std::isalnum(c) || c == '_'; }

TToken ErrorToken(TPos pos, const char* text) {
  TToken t;
  t.Kind = TTok::Error;
  t.Pos = pos;
  t.Text = text;
  return t;
}

}  // namespace

// Symbols map to fixed quoted texts. A reserved word is found by searching the table for its token
// and is shown upper-cased, so TTok::End gives 'END'.
std::string TokenName(TTok kind) {
  switch (kind) {
    case TTok::Eof: return "end of file";
    case TTok::Error: return "error";
    case TTok::Ident: return "identifier";
    case TTok::Int: case TTok::Real: return "number";
    case TTok::Str: return "string";
    case TTok::Plus: return "'+'";
    case TTok::Minus: return "'-'";
    case TTok::Star: return "'*'";
    case TTok::Slash: return "'/'";
    case TTok::Eq: return "'='";
    case TTok::NotEq: return "'<>'";
    case TTok::Less: return "'<'";
    case TTok::Greater: return "'>'";
    case TTok::LessEq: return "'<='";
    case TTok::GreaterEq: return "'>='";
    case TTok::Assign: return "':='";
    case TTok::LParen: return "'('";
    case TTok::RParen: return "')'";
    case TTok::LBracket: return "'['";
    case TTok::RBracket: return "']'";
    case TTok::Dot: return "'.'";
    case TTok::DotDot: return "'..'";
    case TTok::Comma: return "','";
    case TTok::Semicolon: return "';'";
    case TTok::Colon: return "':'";
    case TTok::Caret: return "'^'";
    case TTok::At: return "'@'";
    default: break;
  }
  for (const auto& [word, tok] : ReservedWords())
    if (tok == kind) {
      std::string upper;
      for (char c : word) upper += char(std::toupper(static_cast<unsigned char>(c)));
      return "'" + upper + "'";
    }
  return "token";
}

// A CR LF pair counts as one line break: a CR followed by LF is passed over and the LF bumps the
// line, while a lone CR bumps it itself. A CR never advances the column.
void TLexer::Advance() {
  const unsigned char c = At(p_);
  ++p_;
  if (c == '\n' || (c == '\r' && At(p_) != '\n')) {
    ++pos_.Line;
    pos_.Col = 1;
  } else if ((c & 0xC0) != 0x80 && c != '\r') {
    ++pos_.Col;  // UTF-8 continuation bytes belong to the character before
  }
}

bool TLexer::SkipBlanks(TToken& error) {
  while (!AtEnd()) {
    const unsigned char c = At(p_);
    // Every control byte and the space count as blanks, except NUL, which Next then reports as an
    // invalid character.
    if (c != 0 && c <= ' ') {
      Advance();
    } else if (c == '/' && At(p_ + 1) == '/') {
      while (!AtEnd() && At(p_) != '\n' && At(p_) != '\r') Advance();
    } else if (c == '{' || (c == '(' && At(p_ + 1) == '*')) {
      // The error points at the comment's opening. A comment ends at the first closer of its own
      // kind, without nesting, so a '}' inside (* *) is ignored.
      const TPos start = pos_;
      const bool brace = c == '{';
      Advance();
      if (!brace) Advance();
      for (;;) {
        if (AtEnd()) {
          error = ErrorToken(start, msg::UnterminatedComment);
          return false;
        }
        if (brace && At(p_) == '}') {
          Advance();
          break;
        }
        if (!brace && At(p_) == '*' && At(p_ + 1) == ')') {
          Advance();
          Advance();
          break;
        }
        Advance();
      }
    } else {
      break;
    }
  }
  return true;
}

TToken TLexer::Next() {
  TToken t;
  if (!SkipBlanks(t)) {
    // Moving to the end makes every later call return Eof instead of scanning the open comment
    // again.
    p_ = text_.size();  // nothing after an open comment
    return t;
  }
  t.Pos = pos_;
  if (AtEnd()) return t;  // Eof
  const unsigned char c = At(p_);
  if (IsIdentStart(c)) {
    const size_t start = p_;
    while (IsIdentChar(At(p_)) && !AtEnd()) Advance();
    // Text keeps the case as written; only the lookup uses the lower-cased copy.
    t.Text = text_.substr(start, p_ - start);
    std::string lower;
    for (char ch : t.Text) lower += char(std::tolower(static_cast<unsigned char>(ch)));
    auto it = ReservedWords().find(lower);
    t.Kind = it == ReservedWords().end() ? TTok::Ident : it->second;
    return t;
  }
  if (std::isdigit(c) || c == '$') return Number(t);
  if (c == '\'' || c == '#') return StringLiteral(t);
  auto symbol = [&](TTok kind, int length) {
    for (int i = 0; i < length; ++i) Advance();
    t.Kind = kind;
    return t;
  };
  // One byte of lookahead picks the two-character symbols, e.g. '<>' over '<' and ':=' over ':'.
  const unsigned char n = At(p_ + 1);
  switch (c) {
    case '+': return symbol(TTok::Plus, 1);
    case '-': return symbol(TTok::Minus, 1);
    case '*': return symbol(TTok::Star, 1);
    case '/': return symbol(TTok::Slash, 1);
    case '=': return symbol(TTok::Eq, 1);
    case '<': return n == '>' ? symbol(TTok::NotEq, 2) : n == '=' ? symbol(TTok::LessEq, 2) : symbol(TTok::Less, 1);
    case '>': return n == '=' ? symbol(TTok::GreaterEq, 2) : symbol(TTok::Greater, 1);
    case ':': return n == '=' ? symbol(TTok::Assign, 2) : symbol(TTok::Colon, 1);
    case '(': return symbol(TTok::LParen, 1);
    case ')': return symbol(TTok::RParen, 1);
    case '[': return symbol(TTok::LBracket, 1);
    case ']': return symbol(TTok::RBracket, 1);
    // '1..5' still lexes as 1, '..', 5, because Number takes a dot only when a digit follows it.
    case '.': return n == '.' ? symbol(TTok::DotDot, 2) : symbol(TTok::Dot, 1);
    case ',': return symbol(TTok::Comma, 1);
    case ';': return symbol(TTok::Semicolon, 1);
    case '^': return symbol(TTok::Caret, 1);
    case '@': return symbol(TTok::At, 1);
    default: break;
  }
  // Any other byte, including a non-ASCII byte outside a string, becomes an Error token that names
  // it.
  TToken e;
  e.Kind = TTok::Error;
  e.Pos = t.Pos;
  e.Text = msg::InvalidCharacter(c);
  return e;
}

TToken TLexer::Number(TToken t) {
  if (At(p_) == '$') {
    Advance();
    if (!std::isxdigit(At(p_))) return ErrorToken(t.Pos, msg::InvalidNumber);
    uint64_t v = 0;
    bool big = false;
    while (std::isxdigit(At(p_))) {
      const unsigned char d = At(p_);
      const unsigned digit = std::isdigit(d) ? d - '0' : (std::tolower(d) - 'a' + 10);
      // Shifting a value above UINT64_MAX >> 4 would lose bits, so the flag is set but reading
      // goes on to the literal's end. Sixteen F digits fit; a further digit after them does not.
      if (v > (UINT64_MAX >> 4)) big = true;
      v = (v << 4) | digit;
      Advance();
    }
    if (big) return ErrorToken(t.Pos, msg::IntegerTooLarge);
    // A letter, digit or underscore right after the digits, as in $1G, rejects the number instead
    // of splitting it into two tokens.
    if (IsIdentChar(At(p_))) return ErrorToken(t.Pos, msg::InvalidNumber);
    t.Kind = TTok::Int;
    t.Int = static_cast<int64_t>(v);  // $FFFFFFFFFFFFFFFF is -1, as in 64-bit Pascal
    return t;
  }
  const size_t start = p_;
  while (std::isdigit(At(p_))) Advance();
  bool real = false;
  if (At(p_) == '.' && std::isdigit(At(p_ + 1))) {
    real = true;
    Advance();
    while (std::isdigit(At(p_))) Advance();
  }
  // An exponent is taken only when a digit, or a sign and then a digit, follows the e. 1e5 and
  // 2.5E-3 are reals, while 1e is left for the check below to reject.
  if (At(p_) == 'e' || At(p_) == 'E') {
    const unsigned char s = At(p_ + 1);
    if (std::isdigit(s) || ((s == '+' || s == '-') && std::isdigit(At(p_ + 2)))) {
      real = true;
      Advance();
      if (!std::isdigit(At(p_))) Advance();
      while (std::isdigit(At(p_))) Advance();
    }
  }
  const std::string digits = text_.substr(start, p_ - start);
  // As for hex, a trailing identifier character, as in 12abc, makes the whole number invalid.
  if (IsIdentChar(At(p_))) return ErrorToken(t.Pos, msg::InvalidNumber);
  if (real) {
    t.Kind = TTok::Real;
    t.Real = std::strtod(digits.c_str(), nullptr);
    return t;
  }
  uint64_t v = 0;
  for (char d : digits) {
    const unsigned digit = unsigned(d - '0');
    // The check runs before the multiply, so v never passes INT64_MAX. 9223372036854775807 is
    // accepted, while ...808 fails because v 922337203685477580 exceeds (INT64_MAX - 8) / 10.
    if (v > (uint64_t(INT64_MAX) - digit) / 10) return ErrorToken(t.Pos, msg::IntegerTooLarge);
    v = v * 10 + digit;
  }
  t.Kind = TTok::Int;
  t.Int = static_cast<int64_t>(v);
  return t;
}

TToken TLexer::StringLiteral(TToken t) {
  // A run of quoted parts and #codes is one string: 'one'#13#10'two'.
  t.Kind = TTok::Str;
  for (;;) {
    // A quoted part; a doubled quote inside it adds one quote character.
    if (At(p_) == '\'' && !AtEnd()) {
      const TPos start = pos_;
      Advance();
      for (;;) {
        // A quoted part cannot span lines; the error points at the part's opening quote.
        if (AtEnd() || At(p_) == '\n' || At(p_) == '\r') return ErrorToken(start, msg::UnterminatedString);
        if (At(p_) == '\'') {
          if (At(p_ + 1) == '\'') {
            t.Text += '\'';
            ++t.Chars;
            Advance();
            Advance();
            continue;
          }
          Advance();
          break;
        }
        const unsigned char ch = At(p_);
        // Only bytes that start a UTF-8 character are counted, so each character counts once.
        if ((ch & 0xC0) != 0x80) ++t.Chars;
        t.Text += char(ch);
        Advance();
      }
    } else if (At(p_) == '#' && !AtEnd()) {
      // A #code part, decimal or $hex, adds exactly one character.
      const TPos start = pos_;
      Advance();
      uint32_t code = 0;
      bool any = false, hex = false;
      if (At(p_) == '$') {
        hex = true;
        Advance();
      }
      while (hex ? std::isxdigit(At(p_)) : std::isdigit(At(p_))) {
        const unsigned char d = At(p_);
        const unsigned digit = std::isdigit(d) ? d - '0' : (std::tolower(d) - 'a' + 10);
        code = code * (hex ? 16 : 10) + digit;
        // Checked at each digit, so #65536 or #$10000 fails and the code cannot overflow uint32.
        if (code > 0xFFFF) return ErrorToken(start, msg::InvalidCharCode);
        any = true;
        Advance();
      }
      // A lone # or #$ without digits is an error.
      if (!any) return ErrorToken(start, msg::InvalidCharCode);
      t.Text += CharText(code);
      ++t.Chars;
    } else {
      // The run ends at the first byte that starts neither kind of part, so 'one'#13#10'two' is
      // one Str token with Chars 8.
      return t;
    }
  }
}

}  // namespace pascal

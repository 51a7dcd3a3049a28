// Tokens, the script's outer structure, and the entry points.
#include "parser.h"

namespace pascal {

// The lexer keeps a reference to text, so the text must outlive the parser. The tables and message
// list belong to the caller and are changed in place.
TParser::TParser(const std::string& text, TSymbolTable& symbols, TTypes& types, std::vector<TMessage>& messages)
    : lexer_(text), symbols_(symbols), types_(types), messages_(messages) {}

// Each live TDepth counts one level, so the 201st nested level fails; the destructor gives the
// level back.
TParser::TDepth::TDepth(TParser& p, TPos pos) : p_(p) {
  if (++p_.depth_ > kMaxNesting) Fail(pos, msg::NestingTooDeep);
}

// A peeked token is consumed before the lexer is asked again. An Error token fails only here, when
// it becomes current, so Peek alone never reports one.
void TParser::Next() {
  if (hasPeek_) {
    tok_ = std::move(peek_);
    hasPeek_ = false;
  } else {
    tok_ = lexer_.Next();
  }
  if (tok_.Kind == TTok::Error) Fail(tok_.Pos, tok_.Text);
}

const TToken& TParser::Peek() {
  if (!hasPeek_) {
    peek_ = lexer_.Next();
    hasPeek_ = true;
  }
  return peek_;
}

bool TParser::Accept(TTok kind) {
  if (!Is(kind)) return false;
  Next();
  return true;
}

void TParser::Expect(TTok kind) {
  if (!Is(kind)) Unexpected(kind);
  Next();
}

// A missing identifier reads 'Identifier expected'; other kinds use their TokenName, e.g. ';'
// expected.
void TParser::Unexpected(TTok wanted) {
  Fail(tok_.Pos, wanted == TTok::Ident ? msg::IdentifierExpected : msg::Expected(TokenName(wanted)));
}

std::string TParser::ExpectIdent(TPos* pos) {
  if (!Is(TTok::Ident)) Unexpected(TTok::Ident);
  if (pos) *pos = tok_.Pos;
  std::string name = tok_.Text;
  Next();
  return name;
}

TSymbol* TParser::Known(const std::string& name, TPos pos) {
  TSymbol* s = symbols_.Lookup(name);
  if (!s) Fail(pos, msg::UnknownIdentifier(name));
  return s;
}

// pos must not be null, since the lookup error is reported at *pos.
TSymbol* TParser::KnownIdent(TPos* pos) {
  const std::string name = ExpectIdent(pos);
  return Known(name, *pos);
}

void TParser::Hint(TPos pos, const std::string& text) { messages_.push_back({TMsgKind::Hint, pos, text}); }
void TParser::Warning(TPos pos, const std::string& text) { messages_.push_back({TMsgKind::Warning, pos, text}); }

// A context with no routine is pushed first, so that statements of the main block have one.
void TParser::Script() {
  symbols_.EnterGlobal();
  routines_.push_back({});
  Next();
  bool unit = false;
  if (Accept(TTok::Program)) {
    ExpectIdent();
    if (Accept(TTok::LParen)) {
      do ExpectIdent();
      while (Accept(TTok::Comma));
      Expect(TTok::RParen);
    }
    Expect(TTok::Semicolon);
  } else if (Accept(TTok::Unit)) {
    unit = true;
    ExpectIdent();
    Expect(TTok::Semicolon);
    Expect(TTok::Interface);
    if (Is(TTok::Uses)) UsesClause();
    Declarations(true);
    Expect(TTok::Implementation);
  }
  if (Is(TTok::Uses)) UsesClause();
  Declarations(false);
  // A unit may end with initialization and finalization sections, with a bare end, or with a begin
  // block.
  if (unit && Accept(TTok::Initialization)) {
    StatementList(TTok::Finalization, TTok::End);
    if (Accept(TTok::Finalization)) StatementList(TTok::End);
    if (!Is(TTok::End)) Unexpected(TTok::End);
  } else if (unit && Is(TTok::End)) {
    // a unit without a main block
  } else {
    Block();
  }
  // The token after "end" is the final dot; nothing after it is read.
  Next();
  if (!Is(TTok::Dot)) Unexpected(TTok::Dot);
  // Forwards and labels are checked only once the whole global scope has been read.
  CheckForwardsResolved(symbols_.Current());
  CheckLabels(symbols_.Current());
}

TSymbol* TParser::RoutineDeclaration() {
  Next();
  if (!Is(TTok::Procedure) && !Is(TTok::Function)) Unexpected(TTok::Procedure);
  Routine(true);
  if (!Is(TTok::Eof)) Unexpected(TTok::Eof);
  // The routine just parsed is the last symbol of the current scope. Clearing Forward keeps it
  // from being taken as a header still waiting for its body.
  TSymbol* s = symbols_.Current()->Symbols().back();
  s->Forward = false;
  return s;
}

const TType* TParser::TypeDeclaration(const std::string& name) {
  TPos pos = tok_.Pos;
  Next();
  // The name is declared only after its type parses and the whole text is used up, so a failed
  // declaration adds no symbol under that name.
  const TType* t = ParseType(name);
  if (!Is(TTok::Eof)) Unexpected(TTok::Eof);
  symbols_.Declare(TSymKind::Type, name, pos)->Type = t;
  return t;
}

}  // namespace pascal

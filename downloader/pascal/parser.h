// The checker proper: a recursive-descent parser that checks as it reads,
// one pass, against the scoped symbol table. It stops at the first error
// (thrown as TCompileError); warnings and hints go to the message list.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "lexer.h"
#include "symbols.h"
#include "types.h"
#include "values.h"

namespace pascal {

class TParser {
public:
  TParser(const std::string& text, TSymbolTable& symbols, TTypes& types, std::vector<TMessage>& messages);

  // A whole script: program or unit, declarations, main block, "end.".
  void Script();
  // One routine declaration without a body ("procedure X(A: Integer);"),
  // added to the current scope; used to register built-in and host routines.
  TSymbol* RoutineDeclaration();
  // One type ("array of Byte"), named.
  const TType* TypeDeclaration(const std::string& name);

private:
  // ---- tokens (parser.cpp)
  void Next();
  const TToken& Peek();
  bool Is(TTok kind) const { return tok_.Kind == kind; }
  bool Accept(TTok kind);
  void Expect(TTok kind);
  std::string ExpectIdent(TPos* pos = nullptr);
  // The symbol of a name in scope; an unknown name is an error.
  TSymbol* Known(const std::string& name, TPos pos);
  TSymbol* KnownIdent(TPos* pos);
  [[noreturn]] void Unexpected(TTok wanted);
  void Hint(TPos pos, const std::string& text);
  void Warning(TPos pos, const std::string& text);

  // Bounds the recursion on hostile input.
  struct TDepth {
    TDepth(TParser& p, TPos pos);
    ~TDepth() { --p_.depth_; }
    TParser& p_;
  };

  // ---- declarations (parser_decl.cpp)
  void UsesClause();
  // Declaration sections; in a unit's interface routines are headers only.
  void Declarations(bool interfacePart);
  void LabelSection();
  void ConstSection();
  void TypedConstant(const TType* type, TValue* value);
  void TypeSection();
  void VarSection();
  void Routine(bool headerOnly);
  void RoutineHeader(TSignature& sig, bool function);
  void ParameterList(TSignature& sig);
  const TType* ParameterType();
  const TType* ParseType(const std::string& name);
  const TType* EnumType(const std::string& name);
  const TType* ArrayType(const std::string& name);
  const TType* RecordType(const std::string& name);
  const TType* SubrangeType(const std::string& name);
  const TType* OrdinalIndexType();
  void CheckForwardsResolved(TScope* scope);
  void CheckLabels(TScope* scope);

  // ---- statements (parser_stmt.cpp)
  void Block();  // begin ... end of a routine or program
  void StatementList(TTok end1, TTok end2 = TTok::Eof, TTok end3 = TTok::Eof);
  void Statement();
  void AssignmentOrCall();
  void IfStatement();
  void LoopBody();  // a statement where Break and Continue are allowed
  void WhileStatement();
  void RepeatStatement();
  void ForStatement();
  void CaseStatement();
  void OrdinalCaseLabel(const TType* selector, std::map<int64_t, int64_t>& labels);
  void TextCaseLabel(std::set<std::string>& texts);
  void TryStatement();
  void WithStatement();
  void GotoStatement();
  bool StartsStatement() const;
  void Condition();

  // ---- expressions (parser_expr.cpp)
  TExpr Expression();
  TExpr SimpleExpression();
  TExpr Term();
  TExpr Chain(bool (*isOperator)(TTok), TExpr (TParser::*operand)());
  TExpr Factor();
  TExpr Designator();
  TExpr Identifier(const std::string& name, TPos pos);
  TExpr SetConstructor();
  TExpr Selectors(TExpr e);
  TExpr Call(const TSignature& sig, TPos pos, bool parens);
  TExpr TypeCast(const TType* type, TPos pos);
  std::vector<TExpr> Arguments();
  void CheckArgument(const TParam& param, TExpr& arg);
  TExpr Binary(TTok op, TExpr l, TExpr r, TPos pos);
  TExpr Unary(TTok op, TExpr e, TPos pos);
  // A value for use: calls a routine named without arguments, makes a set of a bracket.
  TExpr Value(TExpr e);
  TExpr AsSet(TExpr e);
  void CheckAssign(const TType* to, TExpr& from);
  TExpr ConstExpression();
  int64_t ConstOrdinal(const TType** type);
  bool IsResultTarget(const TExpr& e) const;
  // Built-in routines with hand-checked arguments (builtins.cpp).
  TExpr Special(TSymbol* routine, TPos pos, bool parens);
  // Records that a function's Result was written through `e`.
  void NoteWrite(const TExpr& e);

  friend struct TDepth;

  struct TRoutineContext {
    TSymbol* Routine = nullptr;   // none for the main block
    TSymbol* Result = nullptr;    // the Result variable of a function
    bool ResultSet = false;
    int Loops = 0;
  };

  TLexer lexer_;
  TToken tok_;
  TToken peek_;
  bool hasPeek_ = false;
  TSymbolTable& symbols_;
  TTypes& types_;
  std::vector<TMessage>& messages_;
  std::vector<TRoutineContext> routines_;
  int depth_ = 0;
};

// Deepest nesting of statements, expressions, types and routines.
constexpr int kMaxNesting = 200;

}  // namespace pascal

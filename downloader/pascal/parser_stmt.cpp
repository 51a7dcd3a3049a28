// Statements.
#include <iterator>

#include "parser.h"
#include "utf8.h"

namespace pascal {

// Leaves "end" unconsumed, so Routine can take its position before skipping it.
void TParser::Block() {
  Expect(TTok::Begin);
  StatementList(TTok::End);
  if (!Is(TTok::End)) Unexpected(TTok::End);
}

bool TParser::StartsStatement() const {
  switch (tok_.Kind) {
    case TTok::Ident: case TTok::Begin: case TTok::If: case TTok::While: case TTok::Repeat: case TTok::For:
    case TTok::Case: case TTok::Try: case TTok::With: case TTok::Goto:
      return true;
    default: return false;
  }
}

// Reads statements separated by semicolons until one of up to three terminators; Eof marks an
// unused slot. When a statement follows without a separator, the missing semicolon is reported
// rather than the terminator.
void TParser::StatementList(TTok end1, TTok end2, TTok end3) {
  Statement();
  for (;;) {
    if (Accept(TTok::Semicolon)) {
      Statement();
      continue;
    }
    if (Is(end1) || (end2 != TTok::Eof && Is(end2)) || (end3 != TTok::Eof && Is(end3))) return;
    if (StartsStatement()) Unexpected(TTok::Semicolon);
    Unexpected(end1);
  }
}

void TParser::Statement() {
  TDepth depth(*this, tok_.Pos);
  // An identifier followed by ":" is a label, which must be declared and set only once, and both
  // tokens are skipped. Any token that starts no statement yields the empty statement.
  if (Is(TTok::Ident) && Peek().Kind == TTok::Colon) {
    TSymbol* label = Known(tok_.Text, tok_.Pos);
    if (label->Kind != TSymKind::Label) Fail(tok_.Pos, msg::LabelExpected);
    if (label->LabelSet) Fail(tok_.Pos, msg::LabelAlreadySet(label->Name));
    label->LabelSet = true;
    Next();
    Next();
  }
  switch (tok_.Kind) {
    case TTok::Begin:
      Next();
      StatementList(TTok::End);
      Expect(TTok::End);
      return;
    case TTok::If: return IfStatement();
    case TTok::While: return WhileStatement();
    case TTok::Repeat: return RepeatStatement();
    case TTok::For: return ForStatement();
    case TTok::Case: return CaseStatement();
    case TTok::Try: return TryStatement();
    case TTok::With: return WithStatement();
    case TTok::Goto: return GotoStatement();
    case TTok::Ident: return AssignmentOrCall();
    default: return;  // the empty statement
  }
}

// True for an uncalled reference to a routine being parsed that has a Result, including an
// enclosing function named from inside a nested routine.
bool TParser::IsResultTarget(const TExpr& e) const {
  if (!e.Routine || e.Called) return false;
  for (const TRoutineContext& c : routines_)
    if (c.Routine == e.Routine && c.Result) return true;
  return false;
}

void TParser::NoteWrite(const TExpr& e) {
  for (TRoutineContext& c : routines_)
    if (c.Result && e.Var == c.Result) c.ResultSet = true;
}

// With ":=", the target is either a function's own name, which sets that function's result with
// its result type, or a writable variable. Otherwise the designator must be a call, given with or
// without parentheses.
void TParser::AssignmentOrCall() {
  const TPos pos = tok_.Pos;
  TExpr target = Designator();
  if (Is(TTok::Assign)) {
    const TType* type = target.Type;
    if (IsResultTarget(target)) {
      // Assigning to the function's own name sets its result.
      for (TRoutineContext& c : routines_)
        if (c.Routine == target.Routine) c.ResultSet = true;
      type = target.Routine->Sig.Result;
    } else if (!target.LValue || !target.Writable) {
      Fail(pos, msg::CannotAssign);
    }
    NoteWrite(target);
    Next();
    TExpr value = Expression();
    CheckAssign(type, value);
    return;
  }
  // A bare routine name is a call with no arguments, so the parameter count is still checked.
  if (target.Routine && !target.Called) {
    Call(target.Routine->Sig, pos, false);
    return;
  }
  if (target.Called) return;
  if (target.Type && target.Type->Kind == TTypeKind::Procedural) {
    Call(target.Type->Sig, pos, false);
    return;
  }
  Fail(pos, msg::StatementExpected);
}

void TParser::Condition() {
  TExpr e = Value(Expression());
  if (e.Type->Kind != TTypeKind::Boolean && e.Type->Kind != TTypeKind::Variant) Fail(e.Pos, msg::TypeMismatch);
}

void TParser::IfStatement() {
  Next();
  Condition();
  Expect(TTok::Then);
  Statement();
  if (Accept(TTok::Else)) Statement();
}

// Loops counts loop nesting in the innermost routine context while the body is parsed.
void TParser::LoopBody() {
  ++routines_.back().Loops;
  Statement();
  --routines_.back().Loops;
}

void TParser::WhileStatement() {
  Next();
  Condition();
  Expect(TTok::Do);
  LoopBody();
}

void TParser::RepeatStatement() {
  Next();
  ++routines_.back().Loops;
  StatementList(TTok::Until);
  --routines_.back().Loops;
  Expect(TTok::Until);
  Condition();
}

// The control variable must be a declared, writable, ordinal variable. Both bounds are checked
// against its type, and either "to" or "downto" is accepted.
void TParser::ForStatement() {
  Next();
  TPos pos;
  TSymbol* s = KnownIdent(&pos);
  if (s->Kind != TSymKind::Var || !s->Writable) Fail(pos, msg::VariableRequired);
  if (!IsOrdinal(s->Type)) Fail(pos, msg::OrdinalRequired);
  s->Used = true;
  Expect(TTok::Assign);
  TExpr from = Expression();
  CheckAssign(s->Type, from);
  if (!Accept(TTok::To) && !Accept(TTok::Downto)) Fail(tok_.Pos, msg::Expected("'TO' or 'DOWNTO'"));
  TExpr to = Expression();
  CheckAssign(s->Type, to);
  Expect(TTok::Do);
  LoopBody();
}

void TParser::CaseStatement() {
  Next();
  TExpr selector = Value(Expression());
  // A string selector takes string labels, compared as texts; no ranges.
  const bool text = selector.Type->Kind == TTypeKind::String;
  if (!text && !IsOrdinal(selector.Type) && selector.Type->Kind != TTypeKind::Variant)
    Fail(selector.Pos, msg::OrdinalRequired);
  Expect(TTok::Of);
  // The map holds disjoint label ranges keyed by their low end; string selectors use the set of
  // texts instead.
  std::map<int64_t, int64_t> labels;  // low -> high, disjoint
  std::set<std::string> texts;
  while (!Is(TTok::Else) && !Is(TTok::End)) {
    do {
      if (text) TextCaseLabel(texts);
      else OrdinalCaseLabel(selector.Type, labels);
    } while (Accept(TTok::Comma));
    Expect(TTok::Colon);
    Statement();
    if (!Accept(TTok::Semicolon)) break;
  }
  if (Accept(TTok::Else)) StatementList(TTok::End);
  Expect(TTok::End);
}

void TParser::OrdinalCaseLabel(const TType* selector, std::map<int64_t, int64_t>& labels) {
  const TPos pos = tok_.Pos;
  const TType* type = nullptr;
  const int64_t low = ConstOrdinal(&type);
  if (!AssignCompatible(selector, type)) Fail(pos, msg::TypeMismatch);
  int64_t high = low;
  if (Accept(TTok::DotDot)) {
    const TPos highPos = tok_.Pos;
    high = ConstOrdinal(&type);
    if (!AssignCompatible(selector, type)) Fail(highPos, msg::TypeMismatch);
    if (low > high) Fail(pos, msg::LowExceedsHigh);
  }
  // Only the label starting last at or below `high` can overlap.
  auto next = labels.upper_bound(high);
  if (next != labels.begin() && std::prev(next)->second >= low) Fail(pos, msg::DuplicateCaseLabel);
  labels.emplace(low, high);
}

void TParser::TextCaseLabel(std::set<std::string>& texts) {
  const TPos pos = tok_.Pos;
  const TExpr label = ConstExpression();
  if (!IsStringLike(label.Type)) Fail(pos, msg::TypeMismatch);
  // A text too long to be folded has no value to compare.
  if (!label.Value.Known()) return;
  // A one-character constant is compared as its text, so 'a' given twice as a char and as a string
  // counts as a duplicate.
  const std::string value = label.Value.K == TValue::Kind::Str ? label.Value.Str : CharText(label.Value.Int);
  if (!texts.insert(value).second) Fail(pos, msg::DuplicateCaseLabel);
}

void TParser::TryStatement() {
  Next();
  // The guarded statements run up to "except" or "finally". Whichever keyword ends them is
  // skipped, and the statements after it run until "end".
  StatementList(TTok::Except, TTok::Finally);
  Next();  // except or finally
  StatementList(TTok::End);
  Expect(TTok::End);
}

// Each record expression opens its own scope, holding one variable per field. The field variables
// share the record's assignability and its Owner, so they shadow outer names during the statement.
// depth_ rises once per scope and is checked against kMaxNesting. Both are undone after the
// statement.
void TParser::WithStatement() {
  Next();
  int scopes = 0;
  do {
    TExpr e = Value(Expression());
    if (e.Type->Kind != TTypeKind::Record) Fail(e.Pos, msg::RecordRequired);
    if (depth_ + 1 > kMaxNesting) Fail(e.Pos, msg::NestingTooDeep);
    symbols_.Push();
    ++scopes;
    ++depth_;
    for (const TField& f : e.Type->Fields) {
      TSymbol* s = symbols_.NewSymbol(TSymKind::Var, f.Name, e.Pos);
      s->Type = f.Type;
      s->LValue = e.LValue;
      s->Writable = e.LValue && e.Writable;
      s->Owner = e.Var;
      symbols_.Current()->Add(s);
    }
  } while (Accept(TTok::Comma));
  Expect(TTok::Do);
  Statement();
  depth_ -= scopes;
  while (scopes-- > 0) symbols_.Pop();
}

// Only marks the label as used. CheckLabels fails when its routine closes if the label was never
// set.
void TParser::GotoStatement() {
  Next();
  TPos pos;
  TSymbol* s = KnownIdent(&pos);
  if (s->Kind != TSymKind::Label) Fail(pos, msg::LabelExpected);
  s->LabelUsed = true;
}

}  // namespace pascal

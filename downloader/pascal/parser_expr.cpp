// Expressions: operators by precedence, designators, calls, casts, set
// constructors, and the checks of assignment and argument passing.
#include "fold.h"
#include "parser.h"

namespace pascal {

namespace {

// "is" and "as" are listed here so that Expression parses and then rejects them.
bool IsRelational(TTok t) {
  switch (t) {
    case TTok::Eq: case TTok::NotEq: case TTok::Less: case TTok::Greater: case TTok::LessEq: case TTok::GreaterEq:
    case TTok::In: case TTok::Is: case TTok::As:
      return true;
    default: return false;
  }
}

bool IsAdding(TTok t) { return t == TTok::Plus || t == TTok::Minus || t == TTok::Or || t == TTok::Xor; }

bool IsMultiplying(TTok t) {
  switch (t) {
    case TTok::Star: case TTok::Slash: case TTok::Div: case TTok::Mod: case TTok::And: case TTok::Shl: case TTok::Shr:
      return true;
    default: return false;
  }
}

TExpr Constant(TPos pos, const TType* type, TValue value) {
  TExpr e;
  e.Pos = pos;
  e.Type = type;
  e.IsConst = true;
  e.Value = std::move(value);
  return e;
}

}  // namespace

// Only one relational operator is consumed, so "a < b < c" leaves the second "<" for the caller to
// reject.
TExpr TParser::Expression() {
  TExpr e = SimpleExpression();
  if (IsRelational(tok_.Kind)) {
    const TTok op = tok_.Kind;
    const TPos pos = tok_.Pos;
    Next();
    TExpr r = SimpleExpression();
    // The right operand is parsed first, so the error is reported at the operator only after the
    // whole comparison has been read.
    if (op == TTok::Is || op == TTok::As) Fail(pos, msg::TypeMismatch);  // no classes in scripts
    e = Binary(op, std::move(e), std::move(r), pos);
  }
  return e;
}

// The three layers set the precedence: relational below adding, adding below multiplying, then
// factors.
TExpr TParser::SimpleExpression() { return Chain(IsAdding, &TParser::Term); }

TExpr TParser::Term() { return Chain(IsMultiplying, &TParser::Factor); }

TExpr TParser::Chain(bool (*isOperator)(TTok), TExpr (TParser::*operand)()) {
  // Left-associative: a op b op c is (a op b) op c.
  TExpr e = (this->*operand)();
  while (isOperator(tok_.Kind)) {
    const TTok op = tok_.Kind;
    const TPos pos = tok_.Pos;
    Next();
    e = Binary(op, std::move(e), (this->*operand)(), pos);
  }
  return e;
}

// Parses one operand. Literals become constants with a type chosen from their value. Parentheses,
// unary operators, "@", set brackets, designators and a "String(...)" cast are handled here.
TExpr TParser::Factor() {
  TDepth depth(*this, tok_.Pos);
  const TPos pos = tok_.Pos;
  switch (tok_.Kind) {
    case TTok::Int: {
      const int64_t v = tok_.Int;
      Next();
      // 3000000000 lies outside the 32-bit range and so gets Int64; 5 gets Integer.
      return Constant(pos, v >= INT32_MIN && v <= INT32_MAX ? types_.Integer : types_.Int64, TValue::OfInt(v));
    }
    case TTok::Real: {
      const double v = tok_.Real;
      Next();
      return Constant(pos, types_.Extended, TValue::OfReal(v));
    }
    case TTok::Str: {
      // A text longer than kMaxFoldedString keeps an unknown value. It is still a constant, but it
      // cannot be folded or compared as a case label.
      TExpr e = Constant(pos, types_.String, tok_.Text.size() <= kMaxFoldedString ? TValue::OfStr(tok_.Text) : TValue());
      if (tok_.Chars == 1) {
        // One character is a Char constant, a wide one beyond the byte range.
        const int64_t code = FirstChar(tok_.Text);
        e = Constant(pos, code > 255 ? types_.WideChar : types_.Char, TValue::OfInt(code));
      }
      Next();
      return e;
    }
    case TTok::Nil:
      Next();
      return Constant(pos, types_.Nil, TValue());
    case TTok::LParen: {
      Next();
      TExpr e = Value(Expression());
      Expect(TTok::RParen);
      // A parenthesised expression is no longer assignable or passable by var, though selectors
      // may still follow it.
      e.LValue = e.Writable = false;
      e.Pos = pos;
      return Selectors(std::move(e));
    }
    case TTok::Not: case TTok::Minus: case TTok::Plus: {
      const TTok op = tok_.Kind;
      Next();
      return Unary(op, Factor(), pos);
    }
    case TTok::At: {
      Next();
      TExpr e = Designator();
      // Only an uncalled routine reference is allowed. It stays a routine reference, so
      // CheckAssign can match it against a procedural type by signature.
      if (!e.Routine || e.Called) Fail(pos, msg::TypeMismatch);  // only routines have addresses here
      return e;
    }
    case TTok::LBracket: return SetConstructor();
    case TTok::Ident: return Designator();
    case TTok::String: {
      Next();
      if (Is(TTok::LParen)) return TypeCast(types_.String, pos);
      TExpr e;
      e.Pos = pos;
      // A bare "String" is only a type reference with no Type, and Value rejects it where a value
      // is needed.
      e.TypeRef = types_.String;
      return e;
    }
    default: Fail(pos, msg::ExpressionExpected);
  }
}

// Builds an untyped bracket expression. The upper end of each range is stored right after its low
// end and flagged RangeEnd. AsSet or CheckAssign gives it a type later, depending on context. It
// counts as constant only when all its elements are constant, and "[]" is constant.
TExpr TParser::SetConstructor() {
  TExpr e;
  e.Pos = tok_.Pos;
  e.Elems = std::make_shared<std::vector<TExpr>>();
  Next();
  if (!Is(TTok::RBracket)) {
    do {
      e.Elems->push_back(Expression());
      if (Accept(TTok::DotDot)) {
        TExpr high = Expression();
        high.RangeEnd = true;
        e.Elems->push_back(std::move(high));
        e.HasRange = true;
      }
    } while (Accept(TTok::Comma));
  }
  Expect(TTok::RBracket);
  e.IsConst = true;
  for (const TExpr& x : *e.Elems) e.IsConst = e.IsConst && x.IsConst;
  return e;
}

TExpr TParser::Designator() {
  TPos pos;
  const std::string name = ExpectIdent(&pos);
  return Selectors(Identifier(name, pos));
}

// Turns a symbol into an expression by kind. Constants carry their value, a type name followed by
// "(" becomes a cast, and a routine with "(" is called. Otherwise the routine stays an uncalled
// reference for Value or AssignmentOrCall to resolve.
TExpr TParser::Identifier(const std::string& name, TPos pos) {
  TSymbol* s = Known(name, pos);
  s->Used = true;
  TExpr e;
  e.Pos = pos;
  switch (s->Kind) {
    case TSymKind::Const:
      e.Type = s->Type;
      e.IsConst = true;
      e.Value = s->Value;
      return e;
    case TSymKind::Type:
      if (Is(TTok::LParen)) return TypeCast(s->Type, pos);
      e.TypeRef = s->Type;
      return e;
    case TSymKind::Var:
      e.Type = s->Type;
      e.LValue = s->LValue;
      e.Writable = s->LValue && s->Writable;
      // A field opened by "with" points to its record's variable through Owner, so NoteWrite sees
      // writes to the field as writes to that variable.
      e.Var = s->Owner ? s->Owner : s;
      return e;
    case TSymKind::Routine:
      if (s->Special != TSpecial::None) return Special(s, pos, Is(TTok::LParen));
      if (Is(TTok::LParen)) return Call(s->Sig, pos, true);
      e.Routine = s;
      return e;
    case TSymKind::Label: break;
  }
  Fail(pos, msg::ExpressionExpected);
}

// Applies ".field", "[index]" and calls through procedural variables until no selector follows.
// Each step first runs Value, so a parameterless function result can be selected from, as in F.x.
TExpr TParser::Selectors(TExpr e) {
  for (;;) {
    if (Is(TTok::Dot)) {
      e = Value(std::move(e));
      const TPos dot = tok_.Pos;
      Next();
      if (e.Type->Kind != TTypeKind::Record) Fail(dot, msg::RecordRequired);
      TPos pos;
      const std::string name = ExpectIdent(&pos);
      const TField* field = e.Type->FindField(name);
      if (!field) Fail(pos, msg::UnknownIdentifier(name));
      e.Type = field->Type;
      e.Value = TValue();
      e.Called = false;
    } else if (Is(TTok::LBracket)) {
      e = Value(std::move(e));
      Next();
      do {
        TExpr index = Value(Expression());
        const TType* t = e.Type;
        switch (t->Kind) {
          case TTypeKind::String:
            if (!IsInteger(index.Type) && index.Type->Kind != TTypeKind::Variant) Fail(index.Pos, msg::TypeMismatch);
            e.Type = types_.Char;
            break;
          case TTypeKind::Array:
            if (!AssignCompatible(t->Index, index.Type)) Fail(index.Pos, msg::TypeMismatch);
            // Only a constant index is bounds-checked. For array[1..3], a[4] fails, while a[i] is
            // left alone.
            if (index.Value.K == TValue::Kind::Int && (index.Value.Int < t->Low || index.Value.Int > t->High))
              Fail(index.Pos, msg::OutOfBounds);
            e.Type = t->Elem;
            break;
          case TTypeKind::DynArray: case TTypeKind::OpenArray: case TTypeKind::ArrayOfConst:
            if (!IsInteger(index.Type) && index.Type->Kind != TTypeKind::Variant) Fail(index.Pos, msg::TypeMismatch);
            e.Type = t->Kind == TTypeKind::ArrayOfConst ? types_.Variant : t->Elem;
            break;
          case TTypeKind::Variant: break;
          default: Fail(e.Pos, msg::ArrayRequired);
        }
        e.Value = TValue();
        e.Called = false;
      } while (Accept(TTok::Comma));
      Expect(TTok::RBracket);
    } else if (Is(TTok::LParen) && e.Type && e.Type->Kind == TTypeKind::Procedural && !e.Called && !e.Routine) {
      e = Call(e.Type->Sig, e.Pos, true);
    } else {
      return e;
    }
  }
}

std::vector<TExpr> TParser::Arguments() {
  std::vector<TExpr> args;
  Next();  // (
  if (!Is(TTok::RParen)) {
    do args.push_back(Expression());
    while (Accept(TTok::Comma));
  }
  Expect(TTok::RParen);
  return args;
}

// The argument count must lie within MinArgs..MaxArgs, and arguments are checked against
// parameters by position. The result Type is sig.Result, and a statement may call a procedure
// whose Result is empty. Called stops the expression from being treated as a routine again.
TExpr TParser::Call(const TSignature& sig, TPos pos, bool parens) {
  std::vector<TExpr> args;
  if (parens) args = Arguments();
  if (int(args.size()) < sig.MinArgs() || int(args.size()) > sig.MaxArgs()) Fail(pos, msg::InvalidParameterCount);
  for (size_t i = 0; i < args.size(); ++i) CheckArgument(sig.Params[i], args[i]);
  TExpr e;
  e.Pos = pos;
  e.Type = sig.Result;
  e.Called = true;
  return e;
}

void TParser::CheckArgument(const TParam& param, TExpr& arg) {
  const TType* formal = param.Type;
  if (param.Mode == TParamMode::Var || param.Mode == TParamMode::Out) {
    // Var and out arguments must be writable variables and not bracket constructors. Their type
    // must match exactly, except that an open array formal takes any compatible array.
    if (arg.IsBracket() || !arg.LValue || !arg.Writable) Fail(arg.Pos, msg::VariableRequired);
    const bool fits = formal->Kind == TTypeKind::OpenArray ? AssignCompatible(formal, arg.Type) : SameType(formal, arg.Type);
    if (!fits) Fail(arg.Pos, msg::TypeMismatch);
    // Passing Result, or a record opened by "with" on it, to a var or out parameter counts as
    // setting it.
    NoteWrite(arg);
    return;
  }
  CheckAssign(formal, arg);
}

// A bracket expression assigned to a dynamic, open or const array is checked element by element.
// An uncalled routine assigned to a procedural type must have the same signature. Anything else is
// turned into a value and checked for compatibility.
void TParser::CheckAssign(const TType* to, TExpr& from) {
  if (from.IsBracket() && to && IsArrayLike(to) && to->Kind != TTypeKind::Array) {
    // An open array constructor: [a, b, c], no ranges.
    for (TExpr& x : *from.Elems) {
      if (x.RangeEnd) Fail(x.Pos, msg::TypeMismatch);
      x = Value(std::move(x));
      // For "array of const", elements of any type are accepted once each becomes a value.
      if (to->Kind != TTypeKind::ArrayOfConst) CheckAssign(to->Elem, x);
    }
    return;
  }
  if (from.Routine && !from.Called && to && to->Kind == TTypeKind::Procedural) {
    if (!SameSignature(to->Sig, from.Routine->Sig)) Fail(from.Pos, msg::TypeMismatch);
    return;
  }
  from = Value(std::move(from));
  if (!AssignCompatible(to, from.Type)) Fail(from.Pos, msg::TypeMismatch);
  // A constant ordinal must fit the target's range. Assigning 11 to a variable of type 1..10 fails
  // with OutOfBounds.
  if (IsOrdinal(to) && from.Value.K == TValue::Kind::Int && (from.Value.Int < to->Low || from.Value.Int > to->High))
    Fail(from.Pos, msg::OutOfBounds);
}

// Makes an expression usable as a value. An uncalled routine becomes a call without arguments,
// which fails if parameters are required. A bracket expression becomes a set. An expression with
// no Type fails: a type reference gives ExpressionExpected, and a procedure call gives
// TypeMismatch.
TExpr TParser::Value(TExpr e) {
  if (e.Routine && !e.Called) {
    const TPos pos = e.Pos;
    TSymbol* r = e.Routine;
    e = Call(r->Sig, pos, false);
  }
  if (e.IsBracket()) return AsSet(std::move(e));
  if (!e.Type) Fail(e.Pos, e.TypeRef ? msg::ExpressionExpected : msg::TypeMismatch);
  return e;
}

// "[]" gets EmptySet. Otherwise the element type is the base of the first element, later elements
// must be compatible with it, and constant elements must lie in 0..255. In [1, 300], the error is
// at 300. Range ends are checked as ordinary elements.
TExpr TParser::AsSet(TExpr e) {
  if (!e.IsBracket()) return Value(std::move(e));
  TExpr set;
  set.Pos = e.Pos;
  set.IsConst = e.IsConst;
  if (e.Elems->empty()) {
    set.Type = types_.EmptySet;
    return set;
  }
  const TType* base = nullptr;
  for (TExpr& x : *e.Elems) {
    x = Value(std::move(x));
    if (!IsOrdinal(x.Type)) Fail(x.Pos, msg::OrdinalRequired);
    if (base && !AssignCompatible(base, x.Type)) Fail(x.Pos, msg::TypeMismatch);
    if (x.Value.K == TValue::Kind::Int && (x.Value.Int < 0 || x.Value.Int > 255)) Fail(x.Pos, msg::SetTooLarge);
    if (!base) base = OrdinalBase(x.Type);
  }
  TType* t = types_.New(TTypeKind::Set);
  t->Elem = base;
  set.Type = t;
  return set;
}

// BinaryResult returning no type means the operands do not combine. The value is folded only when
// both sides are constant, and the result takes the left operand's position.
TExpr TParser::Binary(TTok op, TExpr l, TExpr r, TPos pos) {
  l = Value(std::move(l));
  r = Value(std::move(r));
  const TType* type = BinaryResult(op, l.Type, r.Type, types_);
  if (!type) Fail(pos, msg::TypeMismatch);
  TExpr e;
  e.Pos = l.Pos;
  e.Type = type;
  e.IsConst = l.IsConst && r.IsConst;
  if (e.IsConst) e.Value = FoldBinary(op, l, r, type, pos);
  return e;
}

TExpr TParser::Unary(TTok op, TExpr operand, TPos pos) {
  operand = Value(std::move(operand));
  const TType* t = operand.Type;
  const bool variant = t->Kind == TTypeKind::Variant;
  if (op == TTok::Not) {
    if (t->Kind != TTypeKind::Boolean && !IsInteger(t) && !variant) Fail(pos, msg::TypeMismatch);
  } else if (!IsNumeric(t) && !variant) {
    Fail(pos, msg::TypeMismatch);
  }
  TExpr e;
  e.Pos = pos;
  // An integer operand gives Integer, or Int64 when its range exceeds 32 bits. For x of type
  // 0..255, -x is Integer. "not" keeps the operand's type, and any Boolean-kind type is normalised
  // to Boolean.
  e.Type = IsInteger(t) && op != TTok::Not ? (t->Low < INT32_MIN || t->High > INT32_MAX ? types_.Int64 : types_.Integer) : t;
  if (t->Kind == TTypeKind::Boolean) e.Type = types_.Boolean;
  e.IsConst = operand.IsConst;
  if (e.IsConst) e.Value = FoldUnary(op, operand, pos);
  return e;
}

// A cast is accepted when the types are compatible, both ordinal, string from string-like, the
// same, or either is Variant. Known constant values are converted: ordinals are wrapped into the
// target type, char codes become text, and integers become reals.
TExpr TParser::TypeCast(const TType* type, TPos pos) {
  Next();  // (
  TExpr arg = Value(Expression());
  Expect(TTok::RParen);
  const TType* from = arg.Type;
  const bool ok = AssignCompatible(type, from) || (IsOrdinal(type) && IsOrdinal(from)) ||
                  (type->Kind == TTypeKind::String && IsStringLike(from)) || SameType(type, from) ||
                  type->Kind == TTypeKind::Variant || from->Kind == TTypeKind::Variant;
  if (!ok) Fail(arg.Pos, msg::TypeMismatch);
  TExpr e;
  e.Pos = pos;
  e.Type = type;
  e.IsConst = arg.IsConst;
  if (arg.Value.K == TValue::Kind::Int && IsOrdinal(type)) {
    e.Value = TValue::OfInt(WrapOrdinal(arg.Value.Int, type));
  } else if (arg.Value.Known() && type->Kind == TTypeKind::String) {
    e.Value = arg.Value.K == TValue::Kind::Str ? arg.Value : TValue::OfStr(CharText(arg.Value.Int));
  } else if (arg.Value.Known() && type->Kind == TTypeKind::Real) {
    e.Value = arg.Value.K == TValue::Kind::Real ? arg.Value : TValue::OfReal(double(arg.Value.Int));
  }
  return Selectors(std::move(e));
}

TExpr TParser::ConstExpression() {
  TExpr e = Value(Expression());
  if (!e.IsConst) Fail(e.Pos, msg::ConstantExpected);
  return e;
}

// The value must be ordinal and have an integer value. The optional type out-parameter lets
// callers compare the bound types.
int64_t TParser::ConstOrdinal(const TType** type) {
  TExpr e = ConstExpression();
  if (!IsOrdinal(e.Type)) Fail(e.Pos, msg::OrdinalRequired);
  if (e.Value.K != TValue::Kind::Int) Fail(e.Pos, msg::ConstantExpected);
  if (type) *type = e.Type;
  return e.Value.Int;
}

}  // namespace pascal

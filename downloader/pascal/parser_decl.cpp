// Declarations: uses, label, const, type, var sections, routines and types.
#include <set>

#include "parser.h"

namespace pascal {

namespace {

// Compares case-insensitively through Lower, so "SysUtils" and "SYSTEM" both pass; any other unit
// name is rejected by UsesClause.
bool IsKnownUnit(const std::string& name) {
  const std::string n = Lower(name);
  return n == "system" || n == "sysutils";
}

}  // namespace

// Skips the keyword, then reads comma-separated unit names up to the semicolon. Each name must
// pass IsKnownUnit, or parsing fails at that name's position.
void TParser::UsesClause() {
  Next();
  do {
    TPos pos;
    const std::string name = ExpectIdent(&pos);
    if (!IsKnownUnit(name)) Fail(pos, msg::UnknownUnit(name));
  } while (Accept(TTok::Comma));
  Expect(TTok::Semicolon);
}

// Parses sections in any order and any number of times, and returns at the first token that starts
// none of them. interfacePart is passed on as Routine's headerOnly, so a routine met here is
// recorded as forward and must get its body later.
void TParser::Declarations(bool interfacePart) {
  for (;;) {
    switch (tok_.Kind) {
      case TTok::Label: LabelSection(); break;
      case TTok::Const: ConstSection(); break;
      case TTok::Type: TypeSection(); break;
      case TTok::Var: VarSection(); break;
      case TTok::Procedure: case TTok::Function: Routine(interfacePart); break;
      default: return;
    }
  }
}

void TParser::LabelSection() {
  Next();
  do {
    TPos pos;
    const std::string name = ExpectIdent(&pos);
    symbols_.Declare(TSymKind::Label, name, pos);
  } while (Accept(TTok::Comma));
  Expect(TTok::Semicolon);
}

// Each entry is either "Name: Type = typed constant" or "Name = constant expression". The loop
// keeps going while the next token is an identifier, so the section ends at the first keyword. For
// a typed array or record, TypedConstant leaves value empty, because only scalars pass a value
// pointer.
void TParser::ConstSection() {
  Next();
  do {
    TPos pos;
    const std::string name = ExpectIdent(&pos);
    const TType* type = nullptr;
    TValue value;
    if (Accept(TTok::Colon)) {
      type = ParseType(std::string());
      Expect(TTok::Eq);
      TypedConstant(type, &value);
    } else {
      Expect(TTok::Eq);
      TExpr e = ConstExpression();
      type = e.Type;
      value = e.Value;
    }
    // The value is parsed before the name is declared, so the constant's own expression cannot
    // find this new symbol.
    TSymbol* s = symbols_.Declare(TSymKind::Const, name, pos);
    s->Type = type;
    s->Value = value;
    Expect(TTok::Semicolon);
  } while (Is(TTok::Ident));
}

// Checks a typed constant against its type by recursing into array elements and record fields.
// Only the outermost call gets a value pointer, and only a scalar type writes to it.
void TParser::TypedConstant(const TType* type, TValue* value) {
  TDepth depth(*this, tok_.Pos);
  if (type->Kind == TTypeKind::Array) {
    // (a, b, c): one value per element.
    const TPos pos = tok_.Pos;
    Expect(TTok::LParen);
    int64_t count = 0;
    do {
      TypedConstant(type->Elem, nullptr);
      ++count;
    } while (Accept(TTok::Comma));
    Expect(TTok::RParen);
    // The element count must equal High - Low + 1. For array[1..3], High - Low is 2, so three
    // elements match. Unsigned arithmetic keeps the difference of very wide bounds from
    // overflowing.
    if (uint64_t(count) - 1 != uint64_t(type->High) - uint64_t(type->Low)) Fail(pos, msg::ElementCount);
    return;
  }
  if (type->Kind == TTypeKind::Record) {
    // (Field: value; ...), fields in any order, each at most once.
    Expect(TTok::LParen);
    std::set<std::string> seen;
    do {
      // This lets "()" or a trailing semicolon before the closing parenthesis through. Fields left
      // out are not reported.
      if (Is(TTok::RParen)) break;
      TPos pos;
      const std::string name = ExpectIdent(&pos);
      const TField* field = type->FindField(name);
      if (!field) Fail(pos, msg::UnknownIdentifier(name));
      // Duplicates are found on the lowered name, so "x: 1; X: 2" fails.
      if (!seen.insert(Lower(name)).second) Fail(pos, msg::DuplicateIdentifier(name));
      Expect(TTok::Colon);
      TypedConstant(field->Type, nullptr);
    } while (Accept(TTok::Semicolon));
    Expect(TTok::RParen);
    return;
  }
  // For a scalar type, CheckAssign checks both compatibility and, for ordinals, the constant's
  // range.
  TExpr e = ConstExpression();
  CheckAssign(type, e);
  if (value) *value = e.Value;
}

void TParser::TypeSection() {
  Next();
  do {
    TPos pos;
    const std::string name = ExpectIdent(&pos);
    Expect(TTok::Eq);
    // Passing the declared name lets ParseType attach it to a newly built type. An alias returns
    // the existing type unchanged. The name is declared only after its type is parsed.
    const TType* t = ParseType(name);
    symbols_.Declare(TSymKind::Type, name, pos)->Type = t;
    Expect(TTok::Semicolon);
  } while (Is(TTok::Ident));
}

void TParser::VarSection() {
  Next();
  do {
    std::vector<std::pair<std::string, TPos>> names;
    do {
      TPos pos;
      std::string name = ExpectIdent(&pos);
      names.emplace_back(std::move(name), pos);
    } while (Accept(TTok::Comma));
    Expect(TTok::Colon);
    const TType* t = ParseType(std::string());
    // An initializer is accepted only when a single name is declared. With "a, b: T = 1", the "="
    // is not consumed and the Expect of a semicolon fails.
    if (names.size() == 1 && Accept(TTok::Eq)) {
      TExpr init = ConstExpression();
      CheckAssign(t, init);
    }
    for (const auto& [name, pos] : names) {
      TSymbol* s = symbols_.Declare(TSymKind::Var, name, pos);
      s->Type = t;
      // The flag is set only when more than one routine context is on the stack, and Routine gives
      // the unused-variable hint only for Local variables.
      s->Local = routines_.size() > 1;
    }
    Expect(TTok::Semicolon);
  } while (Is(TTok::Ident));
}

// Reads a procedure or function header and, unless it is forward, its local declarations and body.
// headerOnly makes every header forward, as in an interface part. "forward" is matched as a plain
// identifier, case-insensitively.
void TParser::Routine(bool headerOnly) {
  TDepth depth(*this, tok_.Pos);
  const bool function = Is(TTok::Function);
  Next();
  TPos pos;
  const std::string name = ExpectIdent(&pos);
  TSignature sig;
  RoutineHeader(sig, function);
  Expect(TTok::Semicolon);
  bool forward = headerOnly;
  if (Is(TTok::Ident) && Lower(tok_.Text) == "forward") {
    Next();
    Expect(TTok::Semicolon);
    forward = true;
  }

  // Only the current scope is searched, so a forward header in an outer scope is not completed
  // from an inner one.
  TSymbol* s = symbols_.Current()->Find(name);
  // A non-forward header whose name is a pending forward routine supplies that routine's body. The
  // signatures must match, and the symbol is reused rather than declared again.
  if (s && s->Kind == TSymKind::Routine && s->Forward && !forward) {
    // The body of a routine declared before.
    if (!SameSignature(s->Sig, sig)) Fail(pos, msg::DeclarationDiffers(name));
    // Default values given with the first declaration hold when the body leaves them out.
    for (size_t i = 0; i < sig.Params.size(); ++i) sig.Params[i].HasDefault |= s->Sig.Params[i].HasDefault;
    s->Sig = sig;
  } else {
    s = symbols_.Declare(TSymKind::Routine, name, pos);
    s->Sig = sig;
  }
  // Forward stays set only for bodiless headers, and CheckForwardsResolved fails on any left in a
  // closing scope.
  s->Forward = forward;
  if (forward) return;

  // Parameters and locals go into a new scope, all at the routine name's position. Const
  // parameters are not writable. A function also gets an implicit Result variable of its result
  // type.
  symbols_.Push();
  TScope* scope = symbols_.Current();
  TRoutineContext context;
  context.Routine = s;
  for (const TParam& p : sig.Params) {
    TSymbol* param = symbols_.Declare(TSymKind::Var, p.Name, pos);
    param->Type = p.Type;
    param->Writable = p.Mode != TParamMode::Const;
  }
  if (function) {
    context.Result = symbols_.Declare(TSymKind::Var, "Result", pos);
    context.Result->Type = sig.Result;
  }
  // The context is pushed before the body so that loop counting, result tracking and
  // IsResultTarget see this routine.
  routines_.push_back(context);
  Declarations(false);
  Block();
  // Block stops on "end" without consuming it, so its position is taken here for the result
  // warning before it is skipped.
  const TPos end = tok_.Pos;
  Next();
  Expect(TTok::Semicolon);
  // The checks run while the routine's scope and context are still current. The context and scope
  // are then removed in the reverse order of their pushes.
  for (TSymbol* v : scope->Symbols())
    if (v->Kind == TSymKind::Var && v->Local && !v->Used) Hint(v->Pos, msg::VariableNotUsed(v->Name));
  if (function && !routines_.back().ResultSet) Warning(end, msg::ResultUndefined(name));
  CheckForwardsResolved(scope);
  CheckLabels(scope);
  routines_.pop_back();
  symbols_.Pop();
}

// Allows no parentheses, or empty "()". For a function, the result type comes from ParameterType,
// so only a named type, String or an array form is accepted.
void TParser::RoutineHeader(TSignature& sig, bool function) {
  if (Accept(TTok::LParen)) {
    if (!Is(TTok::RParen)) ParameterList(sig);
    Expect(TTok::RParen);
  }
  if (function) {
    Expect(TTok::Colon);
    sig.Result = ParameterType();
  }
}

// Reads groups separated by semicolons, each with a mode, names, a type and an optional default.
// Names are checked case-insensitively across all groups.
void TParser::ParameterList(TSignature& sig) {
  std::set<std::string> names;
  do {
    TParamMode mode = TParamMode::Value;
    if (Accept(TTok::Const)) {
      mode = TParamMode::Const;
    } else if (Accept(TTok::Var)) {
      mode = TParamMode::Var;
    } else if (Is(TTok::Ident) && Lower(tok_.Text) == "out" && Peek().Kind == TTok::Ident) {
      Next();
      mode = TParamMode::Out;
    }
    std::vector<std::pair<std::string, TPos>> group;
    do {
      TPos pos;
      std::string name = ExpectIdent(&pos);
      if (!names.insert(Lower(name)).second) Fail(pos, msg::DuplicateIdentifier(name));
      group.emplace_back(std::move(name), pos);
    } while (Accept(TTok::Comma));
    Expect(TTok::Colon);
    const TType* t = ParameterType();
    bool hasDefault = false;
    // A default is taken only for a one-name group passed by value or const. Otherwise a following
    // "=" is left unconsumed and the list ends there.
    if (Is(TTok::Eq) && group.size() == 1 && (mode == TParamMode::Value || mode == TParamMode::Const)) {
      Next();
      TExpr def = ConstExpression();
      CheckAssign(t, def);
      hasDefault = true;
    }
    for (const auto& [name, pos] : group) {
      // Once a parameter has a default, every later one needs one. "(a: Integer = 1; b: Integer)"
      // fails at b.
      if (!hasDefault && !sig.Params.empty() && sig.Params.back().HasDefault) Fail(pos, msg::DefaultValueRequired(name));
      sig.Params.push_back({name, mode, t, hasDefault});
    }
  } while (Accept(TTok::Semicolon));
}

// Accepts "array of const", open arrays (recursively, so "array of array of T"), "string", or the
// name of a declared type. It does not accept inline type constructions.
const TType* TParser::ParameterType() {
  TDepth depth(*this, tok_.Pos);
  if (Accept(TTok::Array)) {
    Expect(TTok::Of);
    if (Accept(TTok::Const)) return types_.New(TTypeKind::ArrayOfConst);
    TType* open = types_.New(TTypeKind::OpenArray);
    open->Elem = ParameterType();
    return open;
  }
  if (Accept(TTok::String)) return types_.String;
  if (!Is(TTok::Ident)) Fail(tok_.Pos, msg::TypeExpected);
  TSymbol* s = Known(tok_.Text, tok_.Pos);
  if (s->Kind != TSymKind::Type) Fail(tok_.Pos, msg::TypeExpected);
  s->Used = true;
  Next();
  return s->Type;
}

// Chooses the type form from the current token. named stamps the declared name on types built
// here. Enum, array, record and subrange builders get the name passed to them directly.
const TType* TParser::ParseType(const std::string& name) {
  TDepth depth(*this, tok_.Pos);
  auto named = [&](TType* t) {
    t->Name = name;
    return t;
  };
  switch (tok_.Kind) {
    case TTok::Ident: {
      TSymbol* s = symbols_.Lookup(tok_.Text);
      // A type name followed by ".." cannot be an alias, so it falls through to a subrange. Other
      // identifiers, such as enum constants in "Red..Blue", also start a subrange.
      if (s && s->Kind == TSymKind::Type && Peek().Kind != TTok::DotDot) {
        s->Used = true;
        Next();
        return s->Type;  // an alias is the same type
      }
      return SubrangeType(name);
    }
    case TTok::String:
      Next();
      // The length in string[N] is parsed as a constant ordinal and then discarded, so the result
      // is the plain String type.
      if (Accept(TTok::LBracket)) {
        ConstOrdinal(nullptr);
        Expect(TTok::RBracket);
      }
      return types_.String;
    case TTok::LParen: return EnumType(name);
    case TTok::Packed:
      Next();
      if (Is(TTok::Array)) return ArrayType(name);
      if (!Is(TTok::Record)) Unexpected(TTok::Record);
      return RecordType(name);
    case TTok::Array: return ArrayType(name);
    case TTok::Record: return RecordType(name);
    case TTok::Set: {
      Next();
      Expect(TTok::Of);
      const TPos pos = tok_.Pos;
      const TType* elem = OrdinalIndexType();
      // Set elements must lie within 0..255, so "set of 0..256" or a range with a negative low is
      // rejected.
      if (elem->Low < 0 || elem->High > 255) Fail(pos, msg::SetTooLarge);
      TType* t = named(types_.New(TTypeKind::Set));
      t->Elem = elem;
      return t;
    }
    case TTok::Procedure: case TTok::Function: {
      const bool function = Is(TTok::Function);
      Next();
      TType* t = named(types_.New(TTypeKind::Procedural));
      RoutineHeader(t->Sig, function);
      return t;
    }
    case TTok::Int: case TTok::Str: case TTok::Minus: case TTok::Plus: return SubrangeType(name);
    default: Fail(tok_.Pos, msg::TypeExpected);
  }
}

// Declares each value as a constant of the new type in the current scope, numbered from zero. For
// (A, B, C), that gives 0, 1, 2, with Low 0 and High 2.
const TType* TParser::EnumType(const std::string& name) {
  Next();
  TType* t = types_.New(TTypeKind::Enum, name);
  int64_t count = 0;
  do {
    TPos pos;
    const std::string value = ExpectIdent(&pos);
    TSymbol* s = symbols_.Declare(TSymKind::Const, value, pos);
    s->Type = t;
    s->Value = TValue::OfInt(count++);
  } while (Accept(TTok::Comma));
  Expect(TTok::RParen);
  t->Low = 0;
  t->High = count - 1;
  return t;
}

// Without brackets, the result is a dynamic array. With index types, one static array level is
// built per dimension, from the last to the first, and only the outermost level carries the
// declared name.
const TType* TParser::ArrayType(const std::string& name) {
  Next();
  if (!Accept(TTok::LBracket)) {
    Expect(TTok::Of);
    TType* t = types_.New(TTypeKind::DynArray, name);
    t->Elem = ParseType(std::string());
    return t;
  }
  std::vector<const TType*> dims;
  do dims.push_back(OrdinalIndexType());
  while (Accept(TTok::Comma));
  Expect(TTok::RBracket);
  Expect(TTok::Of);
  const TType* t = ParseType(std::string());
  // array[a, b] of T is array[a] of array[b] of T.
  for (size_t i = dims.size(); i-- > 0;) {
    TType* a = types_.New(TTypeKind::Array, i == 0 ? name : std::string());
    a->Index = dims[i];
    a->Low = dims[i]->Low;
    a->High = dims[i]->High;
    a->Elem = t;
    t = a;
  }
  return t;
}

// FieldIndex maps each lowered field name to its position in Fields, given by how many names were
// indexed before it. Both are filled in the same order, so the two agree. Empty records and a
// trailing semicolon are accepted.
const TType* TParser::RecordType(const std::string& name) {
  Next();
  TType* t = types_.New(TTypeKind::Record, name);
  while (!Is(TTok::End)) {
    std::vector<std::pair<std::string, TPos>> group;
    do {
      TPos pos;
      std::string field = ExpectIdent(&pos);
      if (!t->FieldIndex.emplace(Lower(field), t->FieldIndex.size()).second) Fail(pos, msg::DuplicateIdentifier(field));
      group.emplace_back(std::move(field), pos);
    } while (Accept(TTok::Comma));
    Expect(TTok::Colon);
    const TType* ft = ParseType(std::string());
    for (const auto& [field, pos] : group) t->Fields.push_back({field, ft});
    if (!Accept(TTok::Semicolon)) break;
  }
  Expect(TTok::End);
  return t;
}

// Both bounds must be constant ordinals of compatible types, with low at most high. The new type
// takes its kind and Host from the base type of the low bound.
const TType* TParser::SubrangeType(const std::string& name) {
  const TPos pos = tok_.Pos;
  const TType* lowType = nullptr;
  const int64_t low = ConstOrdinal(&lowType);
  Expect(TTok::DotDot);
  const TPos highPos = tok_.Pos;
  const TType* highType = nullptr;
  const int64_t high = ConstOrdinal(&highType);
  if (!AssignCompatible(lowType, highType)) Fail(highPos, msg::TypeMismatch);
  if (low > high) Fail(pos, msg::LowExceedsHigh);
  const TType* host = OrdinalBase(lowType);
  TType* t = types_.Ordinal(host->Kind, name, low, high);
  t->Host = host;
  return t;
}

// Used for array indices and set elements. A named type must be ordinal; anything else is parsed
// as a subrange.
const TType* TParser::OrdinalIndexType() {
  if (Is(TTok::Ident)) {
    TSymbol* s = symbols_.Lookup(tok_.Text);
    if (s && s->Kind == TSymKind::Type && Peek().Kind != TTok::DotDot) {
      if (!IsOrdinal(s->Type)) Fail(tok_.Pos, msg::OrdinalRequired);
      s->Used = true;
      Next();
      return s->Type;
    }
  }
  return SubrangeType(std::string());
}

void TParser::CheckForwardsResolved(TScope* scope) {
  for (TSymbol* s : scope->Symbols())
    if (s->Kind == TSymKind::Routine && s->Forward) Fail(s->Pos, msg::UnsatisfiedForward(s->Name));
}

void TParser::CheckLabels(TScope* scope) {
  for (TSymbol* s : scope->Symbols())
    if (s->Kind == TSymKind::Label && s->LabelUsed && !s->LabelSet) Fail(s->Pos, msg::LabelNotSet(s->Name));
}

}  // namespace pascal

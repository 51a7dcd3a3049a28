/*
 * Builds, classifies and compares the types of the checker. TTypes creates every type in a deque
 * it owns, so the pointers it hands out stay valid while more types are added; its constructor
 * makes the built-in types once. Subranges and enumerations are linked through Host, which
 * OrdinalBase follows to the root type. SameType gives the strict equality that by-reference
 * parameters need, AssignCompatible gives the looser rule for storing a value, and BinaryResult
 * picks an operator's result type, or nullptr when the operator does not apply to the operands.
 */
#include "types.h"

#include <cctype>

namespace pascal {

// Field names match without regard to case: the name is lowered byte by byte and looked up in
// FieldIndex, whose keys are lower-case, and the stored index then selects the field; the unsigned
// char cast keeps tolower away from negative values.
const TField* TType::FindField(const std::string& name) const {
  std::string key = name;
  for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
  auto it = FieldIndex.find(key);
  return it == FieldIndex.end() ? nullptr : &Fields[it->second];
}

// Counts the parameters without a default value; their position in the list is not looked at.
int TSignature::MinArgs() const {
  int n = 0;
  for (const TParam& p : Params)
    if (!p.HasDefault) ++n;
  return n;
}

TTypes::TTypes() {
  // Low and High are int64_t, so each range here is held exactly, including Cardinal's UINT32_MAX
  // and the full Int64 range.
  Integer = Ordinal(TTypeKind::Integer, "Integer", INT32_MIN, INT32_MAX);
  Int64 = Ordinal(TTypeKind::Integer, "Int64", INT64_MIN, INT64_MAX);
  Byte = Ordinal(TTypeKind::Integer, "Byte", 0, 255);
  Cardinal = Ordinal(TTypeKind::Integer, "Cardinal", 0, UINT32_MAX);
  // Types that are not ordinal leave Low and High at zero.
  Extended = New(TTypeKind::Real, "Extended");
  Boolean = Ordinal(TTypeKind::Boolean, "Boolean", 0, 1);
  Char = Ordinal(TTypeKind::Char, "Char", 0, 255);
  WideChar = Ordinal(TTypeKind::Char, "WideChar", 0, 0xFFFF);
  String = New(TTypeKind::String, "string");
  Variant = New(TTypeKind::Variant, "Variant");
  Nil = New(TTypeKind::Nil, "Pointer");
  EmptySet = New(TTypeKind::EmptySet, "set");
}

TType* TTypes::New(TTypeKind kind, const std::string& name) {
  // emplace_back on a deque never moves earlier elements, so every pointer returned stays valid
  // for the life of this TTypes.
  TType& t = all_.emplace_back();
  t.Kind = kind;
  t.Name = name;
  return &t;
}

TType* TTypes::Ordinal(TTypeKind kind, const std::string& name, int64_t low, int64_t high) {
  TType* t = New(kind, name);
  t->Low = low;
  t->High = high;
  return t;
}

bool IsOrdinal(const TType* t) {
  // A null type stands for an untyped expression and is never ordinal.
  if (!t) return false;
  switch (t->Kind) {
    case TTypeKind::Integer: case TTypeKind::Boolean: case TTypeKind::Char: case TTypeKind::Enum: return true;
    default: return false;
  }
}

bool IsInteger(const TType* t) { return t && t->Kind == TTypeKind::Integer; }
bool IsNumeric(const TType* t) { return t && (t->Kind == TTypeKind::Integer || t->Kind == TTypeKind::Real); }
bool IsStringLike(const TType* t) { return t && (t->Kind == TTypeKind::String || t->Kind == TTypeKind::Char); }

bool IsArrayLike(const TType* t) {
  if (!t) return false;
  switch (t->Kind) {
    case TTypeKind::Array: case TTypeKind::DynArray: case TTypeKind::OpenArray: case TTypeKind::ArrayOfConst: return true;
    default: return false;
  }
}

const TType* OrdinalBase(const TType* t) {
  while (t && t->Host) t = t->Host;
  return t;
}

std::string TypeName(const TType* t) {
  if (!t) return "untyped";
  // A declared name wins; an anonymous type is described by its structure, e.g. a static array
  // with Low 0, High 3 and element Byte gives "array[0..3] of Byte".
  if (!t->Name.empty()) return t->Name;
  switch (t->Kind) {
    case TTypeKind::DynArray: case TTypeKind::OpenArray: return "array of " + TypeName(t->Elem);
    case TTypeKind::ArrayOfConst: return "array of const";
    case TTypeKind::Array: return "array[" + std::to_string(t->Low) + ".." + std::to_string(t->High) + "] of " + TypeName(t->Elem);
    case TTypeKind::Set: return "set of " + TypeName(t->Elem);
    case TTypeKind::Record: return "record";
    case TTypeKind::Procedural: return t->Sig.Result ? "function" : "procedure";
    // Any other anonymous kind, such as a subrange, shows its host's name, or "untyped" when it
    // has no host.
    default: return TypeName(t->Host);
  }
}

namespace {

// Two ordinals belong to one family: any integers, chars, booleans, or the
// same enumeration.
bool SameOrdinalFamily(const TType* a, const TType* b) {
  // Kinds must match first, so Integer and Char differ; all integer types share one family
  // whatever their ranges, so Byte and Int64 match, while enumerations match only through the same
  // base.
  if (a->Kind != b->Kind) return false;
  if (a->Kind == TTypeKind::Enum) return OrdinalBase(a) == OrdinalBase(b);
  return true;
}

bool SetsCompatible(const TType* a, const TType* b) {
  // The empty set [] fits any set; otherwise the element types decide.
  if (a->Kind == TTypeKind::EmptySet || b->Kind == TTypeKind::EmptySet) return true;
  return SameOrdinalFamily(a->Elem, b->Elem);
}

// Int64 and Cardinal (High is UINT32_MAX) count as wide; Integer and Byte do not.
bool IsWide(const TType* t) { return t->Low < INT32_MIN || t->High > INT32_MAX; }

}  // namespace

bool SameSignature(const TSignature& a, const TSignature& b) {
  // Parameter counts and whether there is a result must agree; parameter names and defaults are
  // not compared.
  if (a.Params.size() != b.Params.size()) return false;
  if (bool(a.Result) != bool(b.Result)) return false;
  if (a.Result && !SameType(a.Result, b.Result)) return false;
  for (size_t i = 0; i < a.Params.size(); ++i) {
    // Var and Out count as the same passing, as do Value and Const.
    const bool byRefA = a.Params[i].Mode == TParamMode::Var || a.Params[i].Mode == TParamMode::Out;
    const bool byRefB = b.Params[i].Mode == TParamMode::Var || b.Params[i].Mode == TParamMode::Out;
    if (byRefA != byRefB || !SameType(a.Params[i].Type, b.Params[i].Type)) return false;
  }
  return true;
}

bool SameType(const TType* a, const TType* b) {
  // Pointer identity is the only way two static arrays or records match.
  if (a == b) return true;
  if (!a || !b || a->Kind != b->Kind) return false;
  switch (a->Kind) {
    case TTypeKind::Integer: case TTypeKind::Char: case TTypeKind::Boolean:
      // Ordinals of one kind are the same when their ranges are equal, so Byte (0..255) differs
      // from Integer.
      return a->Low == b->Low && a->High == b->High;
    case TTypeKind::Enum: return OrdinalBase(a) == OrdinalBase(b) && a->Low == b->Low && a->High == b->High;
    // Real types carry no range, so only their names tell them apart.
    case TTypeKind::Real: return a->Name == b->Name;
    case TTypeKind::String: case TTypeKind::Variant: case TTypeKind::ArrayOfConst: return true;
    case TTypeKind::Set: return SameType(a->Elem, b->Elem);
    case TTypeKind::DynArray: case TTypeKind::OpenArray: return SameType(a->Elem, b->Elem);
    case TTypeKind::Procedural: return SameSignature(a->Sig, b->Sig);
    default: return false;  // static arrays and records: only the same declaration
  }
}

bool AssignCompatible(const TType* to, const TType* from) {
  if (!to || !from) return false;
  if (to == from) return true;
  // A Variant target takes anything but records, procedural values and [].
  if (to->Kind == TTypeKind::Variant)
    return from->Kind != TTypeKind::Record && from->Kind != TTypeKind::Procedural && from->Kind != TTypeKind::EmptySet;
  // A Variant source goes into anything but records, procedural types, arrays and sets.
  if (from->Kind == TTypeKind::Variant)
    return to->Kind != TTypeKind::Record && to->Kind != TTypeKind::Procedural && !IsArrayLike(to) && to->Kind != TTypeKind::Set;
  switch (to->Kind) {
    case TTypeKind::Integer: case TTypeKind::Char: case TTypeKind::Boolean: case TTypeKind::Enum:
      // Ranges are not checked here: an Int64 value fits a Byte variable as far as types go.
      return IsOrdinal(from) && SameOrdinalFamily(to, from);
    case TTypeKind::Real: return IsNumeric(from);
    // A string variable also takes a Char.
    case TTypeKind::String: return IsStringLike(from);
    case TTypeKind::Set: return (from->Kind == TTypeKind::Set || from->Kind == TTypeKind::EmptySet) && SetsCompatible(to, from);
    case TTypeKind::DynArray:
      // A dynamic array takes nil or a dynamic array whose element type is the same.
      return from->Kind == TTypeKind::Nil || (from->Kind == TTypeKind::DynArray && SameType(to->Elem, from->Elem));
    case TTypeKind::OpenArray:
      // An open array takes static, dynamic or open arrays, but elements must be SameType, so an
      // array of Integer does not fit an open array of Byte.
      return (from->Kind == TTypeKind::DynArray || from->Kind == TTypeKind::Array || from->Kind == TTypeKind::OpenArray) &&
             SameType(to->Elem, from->Elem);
    case TTypeKind::ArrayOfConst: return from->Kind == TTypeKind::ArrayOfConst;
    case TTypeKind::Procedural:
      return from->Kind == TTypeKind::Nil || (from->Kind == TTypeKind::Procedural && SameSignature(to->Sig, from->Sig));
    default: return false;  // static arrays and records: the same declaration only
  }
}

const TType* BinaryResult(TTok op, const TType* l, const TType* r, TTypes& types) {
  if (!l || !r) return nullptr;
  const bool variant = l->Kind == TTypeKind::Variant || r->Kind == TTypeKind::Variant;
  // The result is Int64 when either side is wide, e.g. Byte + Cardinal gives Int64, and Integer
  // otherwise.
  const auto intResult = [&] { return IsWide(l) || IsWide(r) ? types.Int64 : types.Integer; };
  const bool ints = IsInteger(l) && IsInteger(r);
  const bool numbers = IsNumeric(l) && IsNumeric(r);
  const bool sets = (l->Kind == TTypeKind::Set || l->Kind == TTypeKind::EmptySet) &&
                    (r->Kind == TTypeKind::Set || r->Kind == TTypeKind::EmptySet) && SetsCompatible(l, r);
  switch (op) {
    case TTok::Plus:
      // Plus concatenates first: Char + Char gives string; other operands fall through to
      // arithmetic.
      if (IsStringLike(l) && IsStringLike(r)) return types.String;
      [[fallthrough]];
    case TTok::Minus: case TTok::Star:
      // A Variant operand makes the result Variant before any other check.
      if (variant) return types.Variant;
      if (ints) return intResult();
      if (numbers) return types.Extended;
      // Union, difference and intersection with [] keep the typed side's set type.
      if (sets) return l->Kind == TTypeKind::EmptySet ? r : l;
      return nullptr;
    case TTok::Slash:
      if (variant) return types.Variant;
      // Division always gives Extended, even for two integers.
      return numbers ? types.Extended : nullptr;
    case TTok::Div: case TTok::Mod: case TTok::Shl: case TTok::Shr:
      if (variant) return types.Variant;
      return ints ? intResult() : nullptr;
    case TTok::And: case TTok::Or: case TTok::Xor:
      if (variant) return types.Variant;
      // Logical on two Booleans, bitwise on two integers.
      if (l->Kind == TTypeKind::Boolean && r->Kind == TTypeKind::Boolean) return types.Boolean;
      return ints ? intResult() : nullptr;
    case TTok::Eq: case TTok::NotEq: case TTok::Less: case TTok::Greater: case TTok::LessEq: case TTok::GreaterEq: {
      const bool order = op != TTok::Eq && op != TTok::NotEq;
      // Numbers, string-likes and same-family ordinals compare with every relational operator.
      if (variant || numbers || (IsStringLike(l) && IsStringLike(r))) return types.Boolean;
      if (IsOrdinal(l) && IsOrdinal(r) && SameOrdinalFamily(l, r)) return types.Boolean;
      // Sets allow equality and the subset tests <= and >=, but not < or >.
      if (sets && op != TTok::Less && op != TTok::Greater) return types.Boolean;
      // Only = and <> compare a dynamic array or procedural value with nil, or nil with nil.
      if (!order) {
        const bool lRef = l->Kind == TTypeKind::DynArray || l->Kind == TTypeKind::Procedural;
        const bool rRef = r->Kind == TTypeKind::DynArray || r->Kind == TTypeKind::Procedural;
        if ((lRef && r->Kind == TTypeKind::Nil) || (rRef && l->Kind == TTypeKind::Nil)) return types.Boolean;
        if (l->Kind == TTypeKind::Nil && r->Kind == TTypeKind::Nil) return types.Boolean;
      }
      return nullptr;
    }
    case TTok::In:
      // Membership in [] accepts any ordinal or a Variant.
      if (r->Kind == TTypeKind::EmptySet) return IsOrdinal(l) || variant ? types.Boolean : nullptr;
      if (r->Kind != TTypeKind::Set) return nullptr;
      if (l->Kind == TTypeKind::Variant) return types.Boolean;
      // The left side must be in the same ordinal family as the set's element type.
      return IsOrdinal(l) && SameOrdinalFamily(l, r->Elem) ? types.Boolean : nullptr;
    default: return nullptr;
  }
}

}  // namespace pascal

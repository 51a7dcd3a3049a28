/*
 * Declares the script language's predeclared types, constants, routines and the TIFException
 * enumeration in a symbol table, and checks calls to the routines whose argument rules no ordinary
 * parameter list can express. RegisterBuiltins binds type names and constants directly, tags each
 * name of kSpecials with its TSpecial id, and runs each declaration text through its own TParser,
 * so ordinary built-ins get signatures the same way a script's declarations do. TParser::Special
 * takes over a call whose routine carries a Special id: it parses the arguments, checks their
 * count and kinds, and gives the call's type and, for constant arguments, often its folded value.
 */
#include "builtins.h"

#include <utility>
#include <vector>

#include "fold.h"
#include "parser.h"

namespace pascal {

namespace {

// Routines with ordinary parameter lists, declared as a script would.
const char* const kRoutines[] = {
    "function IntToStr(Value: Int64): string;",
    "function StrToInt(const S: string): Integer;",
    "function StrToIntDef(const S: string; Default: Integer): Integer;",
    "function IntToHex(Value: Int64; Digits: Integer): string;",
    "function FloatToStr(Value: Extended): string;",
    "function StrToFloat(const S: string): Extended;",
    "function BoolToStr(B: Boolean): string;",
    "function UpperCase(const S: string): string;",
    "function LowerCase(const S: string): string;",
    "function UpCase(C: Char): Char;",
    "function Trim(const S: string): string;",
    "function TrimLeft(const S: string): string;",
    "function TrimRight(const S: string): string;",
    "function Pos(const SubStr, S: string): Integer;",
    "procedure Delete(var S: string; Index, Count: Integer);",
    "procedure Insert(const Source: string; var S: string; Index: Integer);",
    "function StringOfChar(C: Char; Count: Integer): string;",
    "function CompareStr(const S1, S2: string): Integer;",
    "function CompareText(const S1, S2: string): Integer;",
    "function SameText(const S1, S2: string): Boolean;",
    "function Round(X: Extended): Int64;",
    "function Trunc(X: Extended): Int64;",
    "function Int(X: Extended): Extended;",
    "function Frac(X: Extended): Extended;",
    "function Sqrt(X: Extended): Extended;",
    "function Sin(X: Extended): Extended;",
    "function Cos(X: Extended): Extended;",
    "function ArcTan(X: Extended): Extended;",
    "function Ln(X: Extended): Extended;",
    "function Exp(X: Extended): Extended;",
    "function Pi: Extended;",
    "function Odd(X: Int64): Boolean;",
    "function Random(Range: Integer): Integer;",
    "procedure Randomize;",
    "function GetTickCount: Cardinal;",
    "procedure Sleep(Milliseconds: Cardinal);",
    "function Now: TDateTime;",
    "function FormatDateTime(const Fmt: string; DateTime: TDateTime): string;",
    "function DateTimeToStr(DateTime: TDateTime): string;",
    // Character access and padding of the dialect's run time.
    "function StrGet(var S: string; I: Integer): Char;",
    "function StrGet2(S: string; I: Integer): Char;",
    "procedure StrSet(C: Char; I: Integer; var S: string);",
    "function Padl(S: string; I: Longint): string;",
    "function Padr(S: string; I: Longint): string;",
    "function Padz(S: string; I: Longint): string;",
    "function Replicate(C: Char; I: Longint): string;",
    "function AnsiUpperCase(const S: string): string;",
    "function AnsiLowerCase(const S: string): string;",
    // Exceptions: raising one, and what the current one is in an except part.
    "procedure RaiseException(Ex: TIFException; const Param: string);",
    "procedure RaiseLastException;",
    "function ExceptionType: TIFException;",
    "function ExceptionParam: string;",
    "function ExceptionToString(Ex: TIFException; const Param: string): string;",
    // Variants.
    "function Unassigned: Variant;",
    "function Null: Variant;",
    "function VarIsEmpty(const V: Variant): Boolean;",
    "function VarIsNull(const V: Variant): Boolean;",
    "function VarType(const V: Variant): Word;",
};

// The kinds of run-time error a script can raise or meet in an except part.
const char* const kExceptionKinds =
    "(erNoError, erCannotImport, erInvalidType, erInternalError, erInvalidHeader, erInvalidOpcode,"
    " erInvalidOpcodeParameter, erNoMainProc, erOutOfGlobalVarsRange, erOutOfProcRange, erOutOfRange,"
    " erOutOfStackRange, erTypeMismatch, erUnexpectedEof, erVersionError, erDivideByZero, erMathError,"
    " erCouldNotCallProc, erOutOfRecordRange, erOutOfMemory, erException, erNullPointerException,"
    " erNullVariantError, erInterfaceNotSupported, erCustomError)";

// Ties a routine name to the id that picks its case in TParser::Special.
struct TSpecialName {
  const char* Name;
  TSpecial Id;
};

// These names are declared as routines with no parameter list, so every argument check for them is
// done by hand in TParser::Special.
const TSpecialName kSpecials[] = {
    {"Length", TSpecial::Length}, {"SetLength", TSpecial::SetLength}, {"High", TSpecial::High},
    {"Low", TSpecial::Low}, {"Inc", TSpecial::Inc}, {"Dec", TSpecial::Dec}, {"Ord", TSpecial::Ord},
    {"Chr", TSpecial::Chr}, {"Succ", TSpecial::Succ}, {"Pred", TSpecial::Pred}, {"Copy", TSpecial::Copy},
    {"Abs", TSpecial::Abs}, {"Sqr", TSpecial::Sqr}, {"Assigned", TSpecial::Assigned}, {"SizeOf", TSpecial::SizeOf},
    {"Include", TSpecial::Include}, {"Exclude", TSpecial::Exclude}, {"Exit", TSpecial::Exit},
    {"Break", TSpecial::Break}, {"Continue", TSpecial::Continue},
    {"GetArrayLength", TSpecial::GetArrayLength}, {"SetArrayLength", TSpecial::SetArrayLength},
};

}  // namespace

void RegisterBuiltins(TSymbolTable& symbols, TTypes& types) {
  // Several names share one TType (LongInt with Integer, LongWord with Cardinal, the three string
  // names), so they are one type; ShortInt, SmallInt, Word and UInt64 are new ordinal types with
  // their own bounds, UInt64 ending at INT64_MAX, and Double, Real, Single, Currency and TDateTime
  // are distinct real types.
  const std::pair<const char*, const TType*> typeNames[] = {
      {"Integer", types.Integer},
      {"LongInt", types.Integer},
      {"Int64", types.Int64},
      {"Byte", types.Byte},
      {"Cardinal", types.Cardinal},
      {"LongWord", types.Cardinal},
      {"ShortInt", types.Ordinal(TTypeKind::Integer, "ShortInt", -128, 127)},
      {"SmallInt", types.Ordinal(TTypeKind::Integer, "SmallInt", -32768, 32767)},
      {"Word", types.Ordinal(TTypeKind::Integer, "Word", 0, 65535)},
      {"UInt64", types.Ordinal(TTypeKind::Integer, "UInt64", 0, INT64_MAX)},
      {"Boolean", types.Boolean},
      {"Char", types.Char},
      {"AnsiChar", types.Char},
      {"WideChar", types.WideChar},
      {"AnsiString", types.String},
      {"WideString", types.String},
      {"UnicodeString", types.String},
      {"Extended", types.Extended},
      {"Double", types.New(TTypeKind::Real, "Double")},
      {"Real", types.New(TTypeKind::Real, "Real")},
      {"Single", types.New(TTypeKind::Real, "Single")},
      {"Currency", types.New(TTypeKind::Real, "Currency")},
      {"TDateTime", types.New(TTypeKind::Real, "TDateTime")},
      {"Variant", types.Variant},
  };
  // Declare returns the new symbol, whose Type is set at once.
  for (const auto& [name, type] : typeNames) symbols.Declare(TSymKind::Type, name, TPos())->Type = type;

  // Each constant is stored as an integer value, so False and True are 0 and 1 typed Boolean.
  auto constant = [&](const char* name, const TType* type, int64_t value) {
    TSymbol* s = symbols.Declare(TSymKind::Const, name, TPos());
    s->Type = type;
    s->Value = TValue::OfInt(value);
  };
  constant("False", types.Boolean, 0);
  constant("True", types.Boolean, 1);
  constant("MaxInt", types.Integer, INT32_MAX);

  // Special routines get no type or parameters here; the Special id alone marks them.
  for (const TSpecialName& s : kSpecials) symbols.Declare(TSymKind::Routine, s.Name, TPos())->Special = s.Id;
  // Messages from parsing the built-in texts are collected and never read.
  std::vector<TMessage> unused;
  const std::string exceptionKinds = kExceptionKinds;
  // The enumeration is parsed before kRoutines because the exception routines there name
  // TIFException in their parameters and results.
  TParser(exceptionKinds, symbols, types, unused).TypeDeclaration("TIFException");
  for (const char* declaration : kRoutines) {
    const std::string text = declaration;
    // A new parser per text declares one routine in the shared symbols and types.
    TParser(text, symbols, types, unused).RoutineDeclaration();
  }
}

// ---- Built-in routines checked by hand --------------------------------------

TExpr TParser::Special(TSymbol* routine, TPos pos, bool parens) {
  // Without parentheses no arguments are parsed, so Length written bare fails the count check
  // while Exit and Break pass it.
  std::vector<TExpr> args;
  if (parens) args = Arguments();
  // Refuses a call whose argument count lies outside low..high inclusive.
  auto count = [&](size_t low, size_t high) {
    if (args.size() < low || args.size() > high) Fail(pos, msg::InvalidParameterCount);
  };
  // The argument must be a writable lvalue and not a bracketed expression; NoteWrite records that
  // the call changes it.
  auto variable = [&](TExpr& a) {
    if (a.IsBracket() || !a.LValue || !a.Writable) Fail(a.Pos, msg::VariableRequired);
    NoteWrite(a);
  };
  // Turns the argument into a value in place; an integer type or a Variant is accepted.
  auto integer = [&](TExpr& a) {
    a = Value(std::move(a));
    if (!IsInteger(a.Type) && a.Type->Kind != TTypeKind::Variant) Fail(a.Pos, msg::TypeMismatch);
  };
  TExpr e;
  e.Pos = pos;
  // Marks the expression as a call result, which Assigned uses to tell a bare routine name from a
  // call.
  e.Called = true;
  switch (routine->Special) {
    case TSpecial::Exit: count(0, 0); return e;
    case TSpecial::Break: case TSpecial::Continue:
      count(0, 0);
      // Break and Continue need a loop open in the innermost routine being parsed; a loop in an
      // enclosing routine does not count.
      if (routines_.empty() || routines_.back().Loops == 0) Fail(pos, msg::BreakOutsideLoop);
      return e;
    case TSpecial::Length: {
      count(1, 1);
      TExpr a = Value(std::move(args[0]));
      e.Type = types_.Integer;
      if (a.Type->Kind == TTypeKind::String) {
        e.IsConst = a.IsConst;
        // A constant string's length counts UTF-8 characters, not bytes.
        if (a.Value.K == TValue::Kind::Str) e.Value = TValue::OfInt(Utf8Length(a.Value.Str));
      } else if (a.Type->Kind == TTypeKind::Char) {
        e.IsConst = a.IsConst;
        // A Char always has length 1; it is folded only when the Char is constant.
        if (a.IsConst) e.Value = TValue::OfInt(1);
      } else if (a.Type->Kind == TTypeKind::Array) {
        // A static array's length comes from its bounds: array[-1..2] gives span 3 and length 4.
        e.IsConst = true;
        // Subtracting as unsigned avoids signed overflow for bounds that span most of the Int64
        // range.
        const uint64_t span = uint64_t(a.Type->High) - uint64_t(a.Type->Low);  // High >= Low
        // When span is INT64_MAX or more, span + 1 does not fit in Int64 and no value is stored.
        if (span < uint64_t(INT64_MAX)) e.Value = TValue::OfInt(int64_t(span + 1));
      } else if (!IsArrayLike(a.Type) && a.Type->Kind != TTypeKind::Variant) {
        Fail(a.Pos, msg::TypeMismatch);
      }
      return e;
    }
    case TSpecial::SetLength: {
      count(2, 2);
      variable(args[0]);
      // Only strings and dynamic arrays can be resized; static arrays cannot.
      if (args[0].Type->Kind != TTypeKind::String && args[0].Type->Kind != TTypeKind::DynArray)
        Fail(args[0].Pos, msg::TypeMismatch);
      integer(args[1]);
      return e;
    }
    case TSpecial::GetArrayLength: case TSpecial::SetArrayLength: {
      // (var Arr) and (var Arr; NewLength: Longint), Arr any dynamic array;
      // the length of an open-array parameter can be read, not changed.
      const bool set = routine->Special == TSpecial::SetArrayLength;
      count(set ? 2 : 1, set ? 2 : 1);
      variable(args[0]);
      const TTypeKind k = args[0].Type->Kind;
      // Reading accepts dynamic arrays, open arrays and array of const; setting accepts dynamic
      // arrays only.
      if (k != TTypeKind::DynArray && (set || (k != TTypeKind::OpenArray && k != TTypeKind::ArrayOfConst)))
        Fail(args[0].Pos, msg::TypeMismatch);
      if (set) integer(args[1]);
      else e.Type = types_.Integer;
      return e;
    }
    case TSpecial::High: case TSpecial::Low: {
      count(1, 1);
      const bool high = routine->Special == TSpecial::High;
      TExpr& a = args[0];
      // TypeRef is set when the argument names a type, so High(Byte) gives 255 typed Byte;
      // otherwise the expression's type is used.
      const TType* t = a.TypeRef ? a.TypeRef : Value(std::move(a)).Type;
      if (IsOrdinal(t)) {
        e.Type = t;
        e.IsConst = true;
        e.Value = TValue::OfInt(high ? t->High : t->Low);
      } else if (t->Kind == TTypeKind::Array) {
        // For a static array the result has the index type: High of array[1..10] is 10.
        e.Type = t->Index;
        e.IsConst = true;
        e.Value = TValue::OfInt(high ? t->High : t->Low);
      } else if (t->Kind == TTypeKind::String || IsArrayLike(t)) {
        e.Type = types_.Integer;
        // Low of a dynamic or open array folds to 0; High depends on the run-time length, and
        // neither is folded for strings.
        e.IsConst = !high && t->Kind != TTypeKind::String;
        if (e.IsConst) e.Value = TValue::OfInt(0);
      } else {
        Fail(a.Pos, msg::TypeMismatch);
      }
      return e;
    }
    case TSpecial::Inc: case TSpecial::Dec: {
      count(1, 2);
      variable(args[0]);
      // The variable must be ordinal; the optional second argument is an integer step.
      if (!IsOrdinal(args[0].Type)) Fail(args[0].Pos, msg::OrdinalRequired);
      if (args.size() == 2) integer(args[1]);
      return e;
    }
    case TSpecial::Ord: case TSpecial::Succ: case TSpecial::Pred: {
      count(1, 1);
      TExpr a = Value(std::move(args[0]));
      if (!IsOrdinal(a.Type)) Fail(a.Pos, msg::OrdinalRequired);
      e.IsConst = a.IsConst;
      if (routine->Special == TSpecial::Ord) {
        // Ord widens to Int64 when the operand's range leaves 32 bits: Ord of an Int64 gives
        // Int64, Ord of a Byte gives Integer, with the value passed through unchanged.
        e.Type = a.Type->Low < INT32_MIN || a.Type->High > INT32_MAX ? types_.Int64 : types_.Integer;
        e.Value = a.Value;
        return e;
      }
      e.Type = a.Type;
      if (a.Value.K == TValue::Kind::Int) {
        const int64_t step = routine->Special == TSpecial::Succ ? 1 : -1;
        int64_t v = 0;
        // Only a constant integer operand is folded; a result outside the type's bounds fails, so
        // Pred of a Byte-typed constant 0 gives -1, below Low 0, and is refused.
        if (__builtin_add_overflow(a.Value.Int, step, &v) || v < a.Type->Low || v > a.Type->High)
          Fail(a.Pos, msg::OutOfBounds);
        e.Value = TValue::OfInt(v);
      }
      return e;
    }
    case TSpecial::Chr: {
      count(1, 1);
      integer(args[0]);
      // A constant code above 255 gives WideChar, anything else Char: Chr(300) is a WideChar,
      // Chr(70000) fails below.
      e.Type = args[0].Value.K == TValue::Kind::Int && args[0].Value.Int > 255 ? types_.WideChar : types_.Char;
      e.IsConst = args[0].IsConst;
      if (args[0].Value.K == TValue::Kind::Int) {
        if (args[0].Value.Int < 0 || args[0].Value.Int > 0xFFFF) Fail(args[0].Pos, msg::OutOfBounds);
        e.Value = args[0].Value;
      }
      return e;
    }
    case TSpecial::Copy: {
      count(1, 3);
      TExpr a = Value(std::move(args[0]));
      // Strings copy to String and dynamic arrays to their own type; an open array yields a newly
      // made dynamic-array type with the same element type, one per call.
      if (IsStringLike(a.Type)) {
        e.Type = types_.String;
      } else if (a.Type->Kind == TTypeKind::DynArray) {
        e.Type = a.Type;
      } else if (a.Type->Kind == TTypeKind::OpenArray) {
        TType* t = types_.New(TTypeKind::DynArray);
        t->Elem = a.Type->Elem;
        e.Type = t;
      } else {
        Fail(a.Pos, msg::TypeMismatch);
      }
      // The optional index and count must be integers.
      for (size_t i = 1; i < args.size(); ++i) integer(args[i]);
      return e;
    }
    case TSpecial::Abs: case TSpecial::Sqr: {
      count(1, 1);
      TExpr a = Value(std::move(args[0]));
      if (!IsNumeric(a.Type) && a.Type->Kind != TTypeKind::Variant) Fail(a.Pos, msg::TypeMismatch);
      e.Type = a.Type;
      // Only Abs folds, and only a constant operand; Sqr is never folded.
      if (routine->Special == TSpecial::Abs && a.IsConst) {
        e.IsConst = true;
        if (a.Value.K == TValue::Kind::Real) e.Value = TValue::OfReal(a.Value.Real < 0 ? -a.Value.Real : a.Value.Real);
        if (a.Value.K == TValue::Kind::Int) {
          // INT64_MIN has no positive counterpart in Int64, so its absolute value overflows.
          if (a.Value.Int == INT64_MIN) Fail(a.Pos, msg::Overflow);
          e.Value = TValue::OfInt(a.Value.Int < 0 ? -a.Value.Int : a.Value.Int);
        }
      }
      return e;
    }
    case TSpecial::Assigned: {
      count(1, 1);
      TExpr& a = args[0];
      // A bare routine name (Assigned(F)) is accepted as it stands; anything else must be a
      // dynamic array, procedural value, Variant or nil.
      if (!(a.Routine && !a.Called)) {
        a = Value(std::move(a));
        const TTypeKind k = a.Type->Kind;
        if (k != TTypeKind::DynArray && k != TTypeKind::Procedural && k != TTypeKind::Variant && k != TTypeKind::Nil)
          Fail(a.Pos, msg::TypeMismatch);
      }
      e.Type = types_.Boolean;
      return e;
    }
    case TSpecial::SizeOf: {
      count(1, 1);
      // The argument may be a type or an expression; an expression is only checked, and no size is
      // folded.
      if (!args[0].TypeRef) Value(std::move(args[0]));
      e.Type = types_.Integer;
      return e;
    }
    case TSpecial::Include: case TSpecial::Exclude: {
      count(2, 2);
      variable(args[0]);
      if (args[0].Type->Kind != TTypeKind::Set) Fail(args[0].Pos, msg::TypeMismatch);
      TExpr elem = Value(std::move(args[1]));
      // The element must be ordinal and assignable to the set's element type.
      if (!IsOrdinal(elem.Type) || !AssignCompatible(args[0].Type->Elem, elem.Type)) Fail(elem.Pos, msg::TypeMismatch);
      return e;
    }
    case TSpecial::None: break;
  }
  return e;
}

}  // namespace pascal

// Constant values and the checked form of an expression.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "messages.h"

namespace pascal {

struct TType;
struct TSymbol;

// A folded constant. Ordinals (integers, chars, booleans, enumerations) are
// integers; sets and structured constants are constant without a value.
struct TValue {
  enum class Kind { None, Int, Real, Str } K = Kind::None;
  int64_t Int = 0;
  double Real = 0;
  std::string Str;

  static TValue OfInt(int64_t v) { TValue x; x.K = Kind::Int; x.Int = v; return x; }
  static TValue OfReal(double v) { TValue x; x.K = Kind::Real; x.Real = v; return x; }
  static TValue OfStr(std::string v) { TValue x; x.K = Kind::Str; x.Str = std::move(v); return x; }
  bool Known() const { return K != Kind::None; }
};

// What the checker knows of an expression once it has parsed it.
struct TExpr {
  TPos Pos;
  const TType* Type = nullptr;      // its value's type; none for a procedure call
  bool IsConst = false;             // a constant expression
  TValue Value;                     // its value, when folded
  bool LValue = false;              // names storage
  bool Writable = false;            // storage that may be assigned
  const TType* TypeRef = nullptr;   // the expression names a type
  TSymbol* Routine = nullptr;       // names a routine not called yet
  TSymbol* Var = nullptr;           // the variable it names or selects from
  bool Called = false;              // the result of a call
  // A bracket constructor: a set, or an open array argument, as its use decides.
  std::shared_ptr<std::vector<TExpr>> Elems;
  bool HasRange = false;            // the constructor holds a..b
  bool RangeEnd = false;            // an element: the upper end of a range with the one before
  bool IsBracket() const { return bool(Elems); }
};

}  // namespace pascal

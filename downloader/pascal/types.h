// The types a script can name or build, and the rules that say which values
// fit where: assignment, parameters passed by reference, operators.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "lexer.h"

namespace pascal {

enum class TTypeKind {
  Integer, Real, Boolean, Char, String, Enum, Variant,
  Set, Array, DynArray, OpenArray, ArrayOfConst, Record, Procedural,
  Nil,       // the type of nil
  EmptySet,  // the type of []
};

struct TType;

enum class TParamMode { Value, Const, Var, Out };

struct TParam {
  std::string Name;
  TParamMode Mode = TParamMode::Value;
  const TType* Type = nullptr;
  bool HasDefault = false;
};

struct TSignature {
  std::vector<TParam> Params;
  const TType* Result = nullptr;  // none for a procedure
  int MinArgs() const;
  int MaxArgs() const { return int(Params.size()); }
};

struct TField {
  std::string Name;
  const TType* Type = nullptr;
};

struct TType {
  TTypeKind Kind = TTypeKind::Integer;
  std::string Name;               // as declared; empty for an anonymous type
  int64_t Low = 0, High = 0;      // ordinal range; index range of a static array
  const TType* Host = nullptr;    // a subrange's ordinal type; an enum's own type for its subranges
  const TType* Elem = nullptr;    // element of a set or array
  const TType* Index = nullptr;   // index type of a static array
  std::vector<TField> Fields;     // record
  std::unordered_map<std::string, size_t> FieldIndex;  // lower-case name -> field
  const TField* FindField(const std::string& name) const;
  TSignature Sig;                 // procedural type
};

// Owns every type of one compile, and the built-in ones.
class TTypes {
public:
  TTypes();
  TType* New(TTypeKind kind, const std::string& name = std::string());
  TType* Ordinal(TTypeKind kind, const std::string& name, int64_t low, int64_t high);

  const TType *Integer, *Int64, *Byte, *Cardinal, *Extended, *Boolean, *Char, *WideChar, *String, *Variant, *Nil,
      *EmptySet;

private:
  std::deque<TType> all_;
};

bool IsOrdinal(const TType* t);
bool IsInteger(const TType* t);
bool IsNumeric(const TType* t);
bool IsStringLike(const TType* t);  // String or Char
bool IsArrayLike(const TType* t);   // static, dynamic, open array or array of const
// The type an ordinal value belongs to: a subrange gives its host, an enum itself.
const TType* OrdinalBase(const TType* t);
// Display name: "Integer", "array of Byte".
std::string TypeName(const TType* t);

// A value of type `from` may be stored in a variable of type `to`.
bool AssignCompatible(const TType* to, const TType* from);
// The types are the same, as a parameter passed by reference needs.
bool SameType(const TType* a, const TType* b);
bool SameSignature(const TSignature& a, const TSignature& b);
// The result of `l op r`, or nullptr when the operator does not apply.
const TType* BinaryResult(TTok op, const TType* l, const TType* r, TTypes& types);

}  // namespace pascal

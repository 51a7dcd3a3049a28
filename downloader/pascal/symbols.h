// Named things and the nested scopes that hold them. Names match without
// regard to letter case; a name may be declared once per scope.
#pragma once

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "types.h"
#include "values.h"

namespace pascal {

enum class TSymKind { Const, Type, Var, Routine, Label };

// Built-in routines whose arguments are checked by hand rather than against
// a declared parameter list.
enum class TSpecial {
  None, Length, SetLength, High, Low, Inc, Dec, Ord, Chr, Succ, Pred, Copy, Abs, Sqr, Assigned,
  SizeOf, Include, Exclude, Exit, Break, Continue, GetArrayLength, SetArrayLength,
};

struct TSymbol {
  TSymKind Kind = TSymKind::Var;
  std::string Name;  // as declared
  TPos Pos;
  const TType* Type = nullptr;  // of a constant, variable or type
  TValue Value;                 // of a constant, when known
  bool LValue = true;           // variables: names storage (not so a field of a function result)
  bool Writable = true;         // variables: false for const parameters and the like
  TSymbol* Owner = nullptr;     // a field opened by `with`: the variable it belongs to
  bool Local = false;           // a variable of a routine (unused ones get a hint)
  bool Used = false;
  // Routines.
  TSignature Sig;
  TSpecial Special = TSpecial::None;
  bool Forward = false;  // declared, body still to come
  // Labels.
  bool LabelSet = false, LabelUsed = false;
};

class TScope {
public:
  explicit TScope(TScope* parent) : parent_(parent) {}
  TScope* Parent() const { return parent_; }
  TSymbol* Find(const std::string& name) const;  // this scope only
  void Add(TSymbol* symbol);
  const std::vector<TSymbol*>& Symbols() const { return order_; }

private:
  TScope* parent_;
  std::unordered_map<std::string, TSymbol*> names_;
  std::vector<TSymbol*> order_;
};

// Owns the symbols and scopes of one compile; the innermost scope is current.
class TSymbolTable {
public:
  TSymbolTable();
  TSymbol* NewSymbol(TSymKind kind, const std::string& name, TPos pos);
  // Adds to the current scope; a name already there (or, in the global scope,
  // among the built-in names) is a duplicate.
  TSymbol* Declare(TSymKind kind, const std::string& name, TPos pos);
  // Innermost first.
  TSymbol* Lookup(const std::string& name) const;
  TScope* Current() const { return current_; }
  TScope* System() const { return system_; }
  // Leaves the built-in names for the script's global scope.
  void EnterGlobal() { current_ = global_; }
  // A scope inside the current one (a routine, a with statement), and back.
  void Push();
  void Pop();

private:
  std::deque<TSymbol> symbols_;
  std::deque<TScope> scopes_;
  TScope* system_;
  TScope* global_;
  TScope* current_;
};

std::string Lower(const std::string& s);

}  // namespace pascal

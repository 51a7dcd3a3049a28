/*
 * Case-insensitive scopes and the table that owns them. Scopes map lowered names to symbols and
 * keep declaration order; the table creates symbols, rejects duplicates within the current scope
 * and searches parent scopes outward on lookup.
 */
#include "symbols.h"

#include <cctype>

namespace pascal {

std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

TSymbol* TScope::Find(const std::string& name) const {
  auto it = names_.find(Lower(name));
  return it == names_.end() ? nullptr : it->second;
}

void TScope::Add(TSymbol* symbol) {
  names_[Lower(symbol->Name)] = symbol;
  order_.push_back(symbol);
}

TSymbolTable::TSymbolTable() {
  // Deque storage keeps the addresses of scopes and symbols stable as more are added. Declaration
  // starts in the built-in scope, which is the global scope's parent.
  system_ = &scopes_.emplace_back(nullptr);
  global_ = &scopes_.emplace_back(system_);
  current_ = system_;
}

TSymbol* TSymbolTable::NewSymbol(TSymKind kind, const std::string& name, TPos pos) {
  TSymbol& s = symbols_.emplace_back();
  s.Kind = kind;
  s.Name = name;
  s.Pos = pos;
  return &s;
}

TSymbol* TSymbolTable::Declare(TSymKind kind, const std::string& name, TPos pos) {
  if (current_->Find(name) || (current_ == global_ && system_->Find(name))) Fail(pos, msg::DuplicateIdentifier(name));
  TSymbol* s = NewSymbol(kind, name, pos);
  current_->Add(s);
  return s;
}

TSymbol* TSymbolTable::Lookup(const std::string& name) const {
  for (TScope* s = current_; s; s = s->Parent())
    if (TSymbol* found = s->Find(name)) return found;
  return nullptr;
}

void TSymbolTable::Push() { current_ = &scopes_.emplace_back(current_); }

void TSymbolTable::Pop() {
  // The built-in scope has no parent, so popping it does nothing.
  if (current_->Parent()) current_ = current_->Parent();
}

}  // namespace pascal

// A compile-only checker for the Pascal dialect of Flashgate's scripts: it
// reads a whole script, checks its syntax, names and types, and reports
// errors, warnings and hints with their positions. Nothing is generated and
// nothing runs.
#pragma once

#include <string>
#include <vector>

#include "messages.h"
#include "symbols.h"
#include "types.h"

namespace pascal {

class TCompiler {
public:
  // The built-in names are declared at once.
  TCompiler();

  // Names registered by the host before a compile. False when the
  // declaration does not parse or the name is taken.
  bool AddType(const std::string& name, const std::string& declaration);
  bool AddMethod(const std::string& declaration);

  // Checks the script (UTF-8); true when it has no error. One compile per
  // object. The messages are in the order found; an error ends the list.
  bool Compile(const std::string& source);
  const std::vector<TMessage>& Messages() const { return messages_; }
  // The messages as "[Error] main.pas(3:5): ...".
  std::vector<std::string> MessageTexts() const;

  std::string MainFileName = "main.pas";

private:
  TTypes types_;
  TSymbolTable symbols_;
  std::vector<TMessage> messages_;
};

}  // namespace pascal

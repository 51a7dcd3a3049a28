/*
 * Fronts the parser for the host. The constructor fills the system scope, AddType and AddMethod
 * parse host declarations into the same symbol and type tables, and Compile then checks one script
 * against them.
 */
#include "compiler.h"

#include "builtins.h"
#include "parser.h"

namespace pascal {

TCompiler::TCompiler() { RegisterBuiltins(symbols_, types_); }

bool TCompiler::AddType(const std::string& name, const std::string& declaration) {
  std::vector<TMessage> unused;
  try {
    TParser(declaration, symbols_, types_, unused).TypeDeclaration(name);
    return true;
  } catch (const TCompileError&) {
    return false;
  }
}

bool TCompiler::AddMethod(const std::string& declaration) {
  std::vector<TMessage> unused;
  try {
    TParser(declaration, symbols_, types_, unused).RoutineDeclaration();
    return true;
  } catch (const TCompileError&) {
    return false;
  }
}

bool TCompiler::Compile(const std::string& source) {
  try {
    TParser(source, symbols_, types_, messages_).Script();
    return true;
  } catch (const TCompileError& e) {
    // The thrown first error is appended last, after any hints and warnings the parser already
    // pushed.
    messages_.push_back({TMsgKind::Error, e.Pos, e.what()});
    return false;
  }
}

std::vector<std::string> TCompiler::MessageTexts() const {
  std::vector<std::string> out;
  for (const TMessage& m : messages_) out.push_back(m.Format(MainFileName));
  return out;
}

}  // namespace pascal

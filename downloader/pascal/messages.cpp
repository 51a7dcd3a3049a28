/*
 * Holds the message texts and formatting shared by the lexer and parser. Fail turns a position and
 * text into a thrown TCompileError, so it never returns and ends the compile at the first error.
 * Format renders a collected message with its kind, file name and position. The msg builders
 * splice a name into a fixed sentence, and the constant texts are the ones passed to Fail or
 * placed in Error tokens.
 */
#include "messages.h"

#include <cstdio>

namespace pascal {

// Line and column print as stored, e.g. [Hint] main.pas(12:3): Variable 'I' is declared but never
// used. Any kind other than Error or Warning prints as Hint.
std::string TMessage::Format(const std::string& fileName) const {
  const char* kind = Kind == TMsgKind::Error ? "Error" : Kind == TMsgKind::Warning ? "Warning" : "Hint";
  return "[" + std::string(kind) + "] " + fileName + "(" + std::to_string(Pos.Line) + ":" + std::to_string(Pos.Col) +
         "): " + Text;
}

void Fail(TPos pos, const std::string& text) { throw TCompileError(pos, text); }

namespace msg {

// Takes the name as TokenName writes it, so Expected("';'") gives ';' expected.
std::string Expected(const std::string& what) { return what + " expected"; }
std::string UnknownIdentifier(const std::string& name) { return "Unknown identifier '" + name + "'"; }
std::string DuplicateIdentifier(const std::string& name) { return "Duplicate identifier '" + name + "'"; }
std::string UnknownUnit(const std::string& name) { return "Unknown unit '" + name + "'"; }
std::string DeclarationDiffers(const std::string& name) {
  return "Declaration of '" + name + "' differs from previous declaration";
}
std::string UnsatisfiedForward(const std::string& name) { return "Unsatisfied forward declaration: '" + name + "'"; }
std::string LabelNotSet(const std::string& name) { return "Label '" + name + "' declared and used but not set"; }
std::string LabelAlreadySet(const std::string& name) { return "Label '" + name + "' already set"; }
std::string DefaultValueRequired(const std::string& name) { return "Default value required for '" + name + "'"; }
std::string ResultUndefined(const std::string& function) {
  return "Return value of function '" + function + "' might be undefined";
}
std::string VariableNotUsed(const std::string& name) { return "Variable '" + name + "' is declared but never used"; }

// Printable ASCII shows as the character itself; control, DEL and non-ASCII bytes show as two hex
// digits, so a NUL byte gives Invalid character ($00). The buffer fits the longer form.
std::string InvalidCharacter(unsigned char c) {
  char buf[48];
  if (c > ' ' && c < 0x7F)
    std::snprintf(buf, sizeof buf, "Invalid character '%c'", c);
  else
    std::snprintf(buf, sizeof buf, "Invalid character ($%02X)", c);
  return buf;
}

// Fixed texts given to Fail and to the lexer's Error tokens; they convert to std::string where a
// parameter needs one.
const char* const UnterminatedString = "Unterminated string";
const char* const UnterminatedComment = "Unterminated comment";
const char* const InvalidNumber = "Invalid number";
const char* const IntegerTooLarge = "Integer constant too large";
const char* const InvalidCharCode = "Invalid character code";
const char* const IdentifierExpected = "Identifier expected";
const char* const TypeExpected = "Type expected";
const char* const ExpressionExpected = "Expression expected";
const char* const StatementExpected = "Statement expected";
const char* const LabelExpected = "Label expected";
const char* const ConstantExpected = "Constant expression expected";
const char* const InvalidParameterCount = "Invalid number of parameters";
const char* const TypeMismatch = "Type mismatch";
const char* const OrdinalRequired = "Ordinal type required";
const char* const RecordRequired = "Record type required";
const char* const ArrayRequired = "Array type required";
const char* const VariableRequired = "Variable required";
const char* const CannotAssign = "Left side cannot be assigned to";
const char* const LowExceedsHigh = "Low bound exceeds high bound";
const char* const SetTooLarge = "Sets may have at most 256 elements";
const char* const OutOfBounds = "Constant expression violates subrange bounds";
const char* const DivisionByZero = "Division by zero";
const char* const Overflow = "Overflow in constant expression";
const char* const DuplicateCaseLabel = "Duplicate case label";
const char* const BreakOutsideLoop = "Break or Continue outside of a loop";
const char* const NestingTooDeep = "Nesting too deep";
const char* const ElementCount = "Number of elements differs from declaration";

}  // namespace msg
}  // namespace pascal

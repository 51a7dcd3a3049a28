// Compiler messages: kinds, positions and every text the checker reports.
#pragma once

#include <stdexcept>
#include <string>

namespace pascal {

// 1-based line and column; columns count characters, not bytes.
struct TPos {
  int Line = 1;
  int Col = 1;
};

enum class TMsgKind { Error, Warning, Hint };

struct TMessage {
  TMsgKind Kind = TMsgKind::Error;
  TPos Pos;
  std::string Text;
  // "[Error] main.pas(3:5): Unknown identifier 'X'"
  std::string Format(const std::string& fileName) const;
};

// Ends a compile at its first error.
class TCompileError : public std::runtime_error {
public:
  TCompileError(TPos pos, const std::string& text) : std::runtime_error(text), Pos(pos) {}
  TPos Pos;
};

[[noreturn]] void Fail(TPos pos, const std::string& text);

// The texts, in one place so that they stay stable.
namespace msg {
std::string Expected(const std::string& what);  // "';' expected", "'END' expected"
std::string UnknownIdentifier(const std::string& name);
std::string DuplicateIdentifier(const std::string& name);
std::string InvalidCharacter(unsigned char c);
std::string UnknownUnit(const std::string& name);
std::string DeclarationDiffers(const std::string& name);
std::string UnsatisfiedForward(const std::string& name);
std::string LabelNotSet(const std::string& name);
std::string LabelAlreadySet(const std::string& name);
std::string DefaultValueRequired(const std::string& name);
std::string ResultUndefined(const std::string& function);  // warning
std::string VariableNotUsed(const std::string& name);      // hint

extern const char* const UnterminatedString;
extern const char* const UnterminatedComment;
extern const char* const InvalidNumber;
extern const char* const IntegerTooLarge;
extern const char* const InvalidCharCode;
extern const char* const IdentifierExpected;
extern const char* const TypeExpected;
extern const char* const ExpressionExpected;
extern const char* const StatementExpected;
extern const char* const LabelExpected;
extern const char* const ConstantExpected;
extern const char* const InvalidParameterCount;
extern const char* const TypeMismatch;
extern const char* const OrdinalRequired;
extern const char* const RecordRequired;
extern const char* const ArrayRequired;
extern const char* const VariableRequired;
extern const char* const CannotAssign;
extern const char* const LowExceedsHigh;
extern const char* const SetTooLarge;
extern const char* const OutOfBounds;
extern const char* const DivisionByZero;
extern const char* const Overflow;
extern const char* const DuplicateCaseLabel;
extern const char* const BreakOutsideLoop;
extern const char* const NestingTooDeep;
extern const char* const ElementCount;
}  // namespace msg

}  // namespace pascal

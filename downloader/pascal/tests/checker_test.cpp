// The checker on whole scripts: what compiles, and the exact message and
// position of each kind of fault.
#include <gtest/gtest.h>

#include "compiler.h"

namespace {

// Outcome of one compile: whether Compile reported success, and every message text in the order
// the compiler gave it, including hints and warnings.
struct TResult {
  bool ok;
  std::vector<std::string> messages;
};

// Uses a fresh compiler with nothing registered, so host names such as Format, TBytes or GetBinary
// are unknown here. CheckWithHost is for scripts that need them.
TResult Check(const std::string& source) {
  pascal::TCompiler c;
  const bool ok = c.Compile(source);
  return {ok, c.MessageTexts()};
}

// Every line gets a trailing newline, so an empty list joins to the empty string that the tests
// compare against.
std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// One script spanning the dialect: char codes and hex constants, enums, subranges, sets,
// multi-dimensional and open arrays, records, procedural types, forward and nested routines, with,
// case, try, goto and variants. Any message at all fails the test.
TEST(Checker, TourOfTheDialectCompilesWithoutMessages) {
  const std::string tour = R"(program Tour;
{$DEFINE TRACE} { a directive is a comment }
(* old-style comment *)
uses SysUtils;
label Done;
const
  PageSize = 8192;
  Pages = 4 * 2;
  Name = 'flash' + #32 + 'gate'#13#10;
  Mask = $FF shl 8;
  Half = PageSize div 2;
  Ratio: Double = 1.5e3;
  Table: array[0..2] of Integer = (1, 2, 3);
type
  TColor = (Red, Green, Blue);
  TWarm = Red..Green;
  TColors = set of TColor;
  TDigit = '0'..'9';
  TPage = array[0..PageSize - 1] of Byte;
  TGrid = array[1..3, TColor] of Integer;
  TList = array of Integer;
  TPoint = record
    X, Y: Integer;
    Tag: string;
  end;
  TCallback = function(A: Integer): Boolean;
  TOrigin = record P: TPoint; end;
var
  Page: TPage;
  Grid: TGrid;
  List: TList;
  P: TPoint;
  O: TOrigin;
  S: string;
  C: Char;
  I, J: Integer;
  Big: Int64;
  F: Extended;
  Colors: TColors;
  B: Boolean;
  Cb: TCallback;
  V: Variant;

function IsEven(A: Integer): Boolean;
begin
  Result := A mod 2 = 0;
end;

function Twice(const X: Integer; Extra: Integer = 0): Integer; forward;

procedure Fill(var Items: TList; Count: Integer);
var
  K: Integer;
begin
  SetLength(Items, Count);
  for K := 0 to High(Items) do
    Items[K] := Twice(K);
end;

function Twice(const X: Integer; Extra: Integer = 0): Integer;
begin
  Twice := X * 2 + Extra;
end;

function Sum(const Values: array of Integer): Int64;
var
  K: Integer;
begin
  Result := 0;
  for K := Low(Values) to High(Values) do
    Result := Result + Values[K];
end;

procedure Report(const Fmt: string; const Args: array of const);
begin
  if Length(Args) > 0 then Exit;
end;

function Outer(N: Integer): Integer;
  function Inner(M: Integer): Integer;
  begin
    Result := M + N;
  end;
begin
  Result := Inner(1);
end;

begin
  Page[0] := $12;
  Grid[2, Green] := Ord(Blue);
  Fill(List, 10);
  P.X := 1;
  P.Tag := 'p';
  O.P.Y := P.X;
  with P do begin X := 2; Y := X + 1; end;
  S := Name + IntToStr(Length(List)) + S[1];
  C := 'x';
  S := S + C;
  Big := Int64(Sum([1, 2, 3])) + Sum(List);
  F := I / 3 + Ratio + Table[1];
  Colors := [Red, Blue] + [Green];
  Include(Colors, Green);
  B := (Red in Colors) and not (I > 3) or IsEven(I);
  Cb := IsEven;
  if Assigned(Cb) and Cb(4) then Inc(I, 2) else Dec(I);
  while I < 10 do begin Inc(I); if I = 5 then Continue; if I = 8 then Break; end;
  repeat Dec(I) until I <= 0;
  for J := 10 downto 1 do I := I + J;
  case I of
    0: S := 'zero';
    1..3, 5: S := 'small';
  else
    S := 'big';
  end;
  case C of 'a'..'z': ; 'A': S := ''; end;
  try
    I := StrToInt(S);
  except
    I := -1;
  end;
  try I := 1; finally I := 2; end;
  V := I;
  V := S;
  I := V;
  Report('%d %s', [I, S, 1.5, True]);
  Report('none', []);
  I := Outer(Half);
  J := Round(F) + Trunc(F);
  S := Copy(S, 2, 3) + UpperCase(Trim(S)) + Format('%d', [Mask]);
  if Pos('a', S) > 0 then goto Done;
  S := StringOfChar('-', Pages) + Chr(65) + BoolToStr(B);
Done:
  B := High(TColor) = Blue;
end.
text after the final dot is not read: @#!
)";
  // Format is the host's: declared as the editor registers it.
  pascal::TCompiler c;
  // Registered on the same compiler before Compile, because the tour calls Format and a bare Check
  // would report it as unknown. ASSERT ends the test if registration is refused.
  ASSERT_TRUE(c.AddMethod("function Format(const Fmt: string; const Args : array of const): string;"));
  // The streamed message texts show in the failure output why the compile failed.
  EXPECT_TRUE(c.Compile(tour)) << Join(c.MessageTexts());
  // Success alone is not enough: a hint or a warning would also break this comparison, so the tour
  // must trigger neither.
  EXPECT_EQ(Join(c.MessageTexts()), "");
}

TEST(Checker, DeclarationsOnlyAndUnits) {
  // A script may be only declarations when the text that follows closes it.
  EXPECT_TRUE(Check("procedure A; begin end;\nbegin\nend.").ok);
  // A bare main block with no declarations is accepted too.
  EXPECT_TRUE(Check("begin end.").ok);
  // The body may leave out the default values of its interface declaration.
  const char* unit = R"(unit Hooks;
interface
function Next(A: Integer; Step: Integer = 1): Integer;
implementation
function Next(A: Integer; Step: Integer): Integer;
begin
  Result := A + Step;
end;
initialization
  Next(1);
finalization
end.)";
  // Next(1) in the initialization part leans on the default Step from the interface declaration,
  // even though the body leaves that default out.
  TResult r = Check(unit);
  // On failure, the joined messages explain what the unit tripped over.
  EXPECT_TRUE(r.ok) << Join(r.messages);
  r = Check("unit U;\ninterface\nprocedure P;\nimplementation\nend.");
  EXPECT_EQ(Join(r.messages), "[Error] main.pas(3:11): Unsatisfied forward declaration: 'P'\n");
}

// One failing case: a name for SCOPED_TRACE, the script, and the exact text expected as the last
// message.
struct TBroken {
  const char* name;
  const char* source;
  const char* message;
};

// Positions are line:column of the offending token, 1-based.
const TBroken kBroken[] = {
    {"SyntaxMissingSemicolon", "var I: Integer;\nbegin\n  I := 1\n  I := 2;\nend.",
     "[Error] main.pas(4:3): ';' expected"},
    {"SyntaxMissingThen", "begin\n  if True I := 1;\nend.", "[Error] main.pas(2:11): 'THEN' expected"},
    {"SyntaxIdentifierExpected", "var : Integer;\nbegin end.", "[Error] main.pas(1:5): Identifier expected"},
    {"SyntaxExpressionExpected", "var I: Integer;\nbegin I := * 2; end.", "[Error] main.pas(2:12): Expression expected"},
    {"SyntaxMissingTo", "var I: Integer;\nbegin for I := 1 do ; end.", "[Error] main.pas(2:18): 'TO' or 'DOWNTO' expected"},
    {"SyntaxTryWithoutHandler", "var I: Integer;\nbegin try I := 1; end; end.", "[Error] main.pas(2:19): 'EXCEPT' expected"},
    {"SyntaxTryWithoutExcept", "begin try end; end.", "[Error] main.pas(1:11): 'EXCEPT' expected"},
    {"InvalidCharacter", "begin\n  ?\nend.", "[Error] main.pas(2:3): Invalid character '?'"},
    {"UnknownIdentifier", "begin\n  Foo(1);\nend.", "[Error] main.pas(2:3): Unknown identifier 'Foo'"},
    {"UnknownType", "var X: TThing;\nbegin end.", "[Error] main.pas(1:8): Unknown identifier 'TThing'"},
    {"UnknownField", "type R = record A: Integer; end;\nvar X: R;\nbegin X.B := 1; end.",
     "[Error] main.pas(3:9): Unknown identifier 'B'"},
    {"UnknownUnit", "uses Windows;\nbegin end.", "[Error] main.pas(1:6): Unknown unit 'Windows'"},
    {"LocalNotVisibleOutside", "procedure P; var L: Integer; begin L := 1; end;\nbegin L := 2; end.",
     "[Error] main.pas(2:7): Unknown identifier 'L'"},
    {"DuplicateVariable", "var A: Integer;\n    a: string;\nbegin end.", "[Error] main.pas(2:5): Duplicate identifier 'a'"},
    {"DuplicateRoutine", "procedure P; begin end;\nprocedure P; begin end;\nbegin end.",
     "[Error] main.pas(2:11): Duplicate identifier 'P'"},
    {"DuplicateParameter", "procedure P(A, A: Integer); begin end;\nbegin end.",
     "[Error] main.pas(1:16): Duplicate identifier 'A'"},
    {"DuplicateLocalOfParameter", "procedure P(A: Integer); var A: Byte; begin end;\nbegin end.",
     "[Error] main.pas(1:30): Duplicate identifier 'A'"},
    {"DuplicateBuiltIn", "function IntToStr(I: Integer): string; begin end;\nbegin end.",
     "[Error] main.pas(1:10): Duplicate identifier 'IntToStr'"},
    {"DuplicateField", "type R = record A, B: Integer; a: Byte; end;\nbegin end.",
     "[Error] main.pas(1:32): Duplicate identifier 'a'"},
    {"DuplicateCaseLabel", "var I: Integer;\nbegin case I of 1..5: ; 4: ; end; end.",
     "[Error] main.pas(2:25): Duplicate case label"},
    {"TooManyArguments", "begin\n  IntToStr(1, 2);\nend.", "[Error] main.pas(2:3): Invalid number of parameters"},
    {"TooFewArguments", "var S: string;\nbegin S := Copy; end.", "[Error] main.pas(2:12): Invalid number of parameters"},
    {"MissingArgumentOfOwnRoutine", "procedure P(A: Integer); begin end;\nbegin\n  P;\nend.",
     "[Error] main.pas(3:3): Invalid number of parameters"},
    {"DefaultsAllowFewer", "procedure P(A: Integer; B: Integer = 1); begin end;\nbegin P(); end.",
     "[Error] main.pas(2:7): Invalid number of parameters"},
    {"UnterminatedString", "var S: string;\nbegin\n  S := 'abc;\nend.", "[Error] main.pas(3:8): Unterminated string"},
    {"UnterminatedBraceComment", "begin\n  { never closed\nend.", "[Error] main.pas(2:3): Unterminated comment"},
    {"UnterminatedParenComment", "begin end (* x", "[Error] main.pas(1:11): Unterminated comment"},
    {"MissingEndDot", "begin\n  Sleep(1);\n", "[Error] main.pas(3:1): 'END' expected"},
    {"MissingDot", "begin\nend", "[Error] main.pas(2:4): '.' expected"},
    {"MissingMainBlock", "procedure P; begin end;\n", "[Error] main.pas(2:1): 'BEGIN' expected"},
    {"TypeMismatchAssign", "var I: Integer;\nbegin I := 'text'; end.", "[Error] main.pas(2:12): Type mismatch"},
    {"TypeMismatchOperator", "var S: string;\nbegin S := S - 'a'; end.", "[Error] main.pas(2:14): Type mismatch"},
    {"TypeMismatchCondition", "begin if 1 then ; end.", "[Error] main.pas(1:10): Type mismatch"},
    {"VarArgumentNeedsVariable", "begin SetLength('abc', 2); end.", "[Error] main.pas(1:17): Variable required"},
    {"VarArgumentSameType", "procedure P(var B: Byte); begin end;\nvar I: Integer;\nbegin P(I); end.",
     "[Error] main.pas(3:9): Type mismatch"},
    {"ConstParameterIsReadOnly", "procedure P(const A: Integer); begin A := 1; end;\nbegin end.",
     "[Error] main.pas(1:38): Left side cannot be assigned to"},
    {"AssignToConstant", "const K = 1;\nbegin K := 2; end.", "[Error] main.pas(2:7): Left side cannot be assigned to"},
    {"OutOfRangeConstant", "var B: Byte;\nbegin B := 256; end.", "[Error] main.pas(2:12): Constant expression violates subrange bounds"},
    {"IndexOutOfRange", "var A: array[1..3] of Integer;\nbegin A[4] := 0; end.",
     "[Error] main.pas(2:9): Constant expression violates subrange bounds"},
    {"ConstantDivisionByZero", "const K = 1 div 0;\nbegin end.", "[Error] main.pas(1:13): Division by zero"},
    {"ConstantOverflow", "const K = $7FFFFFFFFFFFFFFF + 1;\nbegin end.", "[Error] main.pas(1:29): Overflow in constant expression"},
    {"HugeLiteral", "const K = 99999999999999999999;\nbegin end.", "[Error] main.pas(1:11): Integer constant too large"},
    {"NonConstantBound", "var N: Integer;\ntype T = array[0..N] of Byte;\nbegin end.",
     "[Error] main.pas(2:19): Constant expression expected"},
    {"ReversedBounds", "type T = 5..1;\nbegin end.", "[Error] main.pas(1:10): Low bound exceeds high bound"},
    {"SetOfInteger", "type T = set of Integer;\nbegin end.", "[Error] main.pas(1:17): Sets may have at most 256 elements"},
    {"BreakOutsideLoop", "begin\n  Break;\nend.", "[Error] main.pas(2:3): Break or Continue outside of a loop"},
    {"ForNeedsOrdinal", "var F: Double;\nbegin for F := 1 to 2 do ; end.", "[Error] main.pas(2:11): Ordinal type required"},
    {"WithNeedsRecord", "var I: Integer;\nbegin with I do ; end.", "[Error] main.pas(2:12): Record type required"},
    {"IndexNeedsArray", "var I: Integer;\nbegin I[0] := 1; end.", "[Error] main.pas(2:7): Array type required"},
    {"ExpressionAsStatement", "var I: Integer;\nbegin I; end.", "[Error] main.pas(2:7): Statement expected"},
    {"ProcedureAsValue", "var I: Integer;\nbegin I := Randomize; end.", "[Error] main.pas(2:12): Type mismatch"},
    {"ForwardNotResolved", "procedure P; forward;\nbegin end.", "[Error] main.pas(1:11): Unsatisfied forward declaration: 'P'"},
    {"ForwardDiffers", "procedure P(A: Integer); forward;\nprocedure P(A: string); begin end;\nbegin end.",
     "[Error] main.pas(2:11): Declaration of 'P' differs from previous declaration"},
    {"DefaultMustBeLast", "procedure P(A: Integer = 1; B: Integer); begin end;\nbegin end.",
     "[Error] main.pas(1:29): Default value required for 'B'"},
    {"LabelNeverSet", "label L;\nbegin goto L; end.", "[Error] main.pas(1:7): Label 'L' declared and used but not set"},
    {"ArrayConstantCount", "const T: array[0..2] of Byte = (1, 2);\nbegin end.",
     "[Error] main.pas(1:32): Number of elements differs from declaration"},
    {"InvalidCharCode", "const C = #$10000;\nbegin end.", "[Error] main.pas(1:11): Invalid character code"},
    {"ResultOutsideFunction", "procedure P; begin Result := 1; end;\nbegin end.",
     "[Error] main.pas(1:20): Unknown identifier 'Result'"},
};

// Each script must fail, and its last message must match exactly.
TEST(Checker, BrokenScriptsReportTheFaultWhereItIs) {
  // Some cases lean on the symbol table. DuplicateVariable clashes 'a' with 'A' because names are
  // lowered before lookup. DuplicateBuiltIn fails because a global declaration is also checked
  // against the built-in names. DuplicateLocalOfParameter shows a local may not reuse a
  // parameter's name.
  for (const TBroken& b : kBroken) {
    // Tags any failure inside the loop with the case name, since every case shares these
    // assertions.
    SCOPED_TRACE(b.name);
    TResult r = Check(b.source);
    EXPECT_FALSE(r.ok);
    // ASSERT keeps back() from running on an empty vector; it ends the whole test rather than only
    // this case.
    ASSERT_FALSE(r.messages.empty());
    // Only the last message is compared, so earlier hints, such as an unused variable in a failing
    // script, do not disturb the expected text.
    EXPECT_EQ(r.messages.back(), b.message) << Join(r.messages);
  }
}

// As the script editor compiles: the host's TBytes and GetBinary are known.
TResult CheckWithHost(const std::string& source) {
  // Registers the two host names that the standard scripts and misuse cases use. The return values
  // are not checked here; RegisteredDeclarations covers registration itself.
  pascal::TCompiler c;
  c.AddType("TBytes", "array of Byte");
  c.AddMethod("function GetBinary: TBytes;");
  const bool ok = c.Compile(source);
  // Same shape as Check, so the loops over kStandard and kStandardMisuse mirror the plain ones.
  return {ok, c.MessageTexts()};
}

// A script expected to compile with no messages at all.
struct TScript {
  const char* name;
  const char* source;
};

// Routines, types and statements that the dialect gives every script.
const TScript kStandard[] = {
    {"ArrayLength",
     "type TWords = array of Word;\n"
     "var B: TBytes; W: TWords; N: Integer;\n"
     "function Make: TBytes; begin SetArrayLength(Result, 2); end;\n"
     "function Count(A: array of Word; var B: array of Byte; Args: array of const): Integer;\n"
     "begin Result := GetArrayLength(A) + GetArrayLength(B) + GetArrayLength(Args); end;\n"
     "begin\n"
     "  B := GetBinary;\n"
     "  N := GetArrayLength(B);\n"
     "  SetArrayLength(W, N * 2);\n"
     "  SetArrayLength(B, GetArrayLength(W) + 1);\n"
     "  B := Make;\n"
     "  W[0] := B[Count(W, B, [N, 'x'])];\n"
     "end."},
    {"Strings",
     "var S: string; C: Char;\n"
     "begin\n"
     "  S := 'alder';\n"
     "  C := StrGet(S, 1);\n"
     "  C := StrGet2(S + 'x', 2);\n"
     "  StrSet(C, 2, S);\n"
     "  S := Padl(S, 8) + Padr('ab', 4) + Padz(IntToStr(7), 3) + Replicate('-', 10);\n"
     "  S := AnsiUpperCase(S) + AnsiLowerCase('Ä');\n"
     "end."},
    {"Exceptions",
     "var E: TIFException; S: string;\n"
     "begin\n"
     "  try\n"
     "    RaiseException(erCustomError, 'bad image');\n"
     "  except\n"
     "    E := ExceptionType;\n"
     "    S := ExceptionToString(E, ExceptionParam);\n"
     "    case ExceptionType of\n"
     "      erNoError: ;\n"
     "      erDivideByZero, erMathError: S := '';\n"
     "      erOutOfMemory..erCustomError: RaiseLastException;\n"
     "    end;\n"
     "    if (E <> erCustomError) or (Ord(High(TIFException)) > 0) then RaiseLastException;\n"
     "  end;\n"
     "end."},
    {"Variants",
     "var V: Variant; T: Word; B: Boolean;\n"
     "begin\n"
     "  V := Unassigned;\n"
     "  B := VarIsEmpty(V);\n"
     "  V := Null;\n"
     "  if VarIsNull(V) and B then V := 1;\n"
     "  T := VarType(V);\n"
     "  B := VarIsNull(Null) or VarIsEmpty(T);\n"
     "end."},
    {"CaseOfString",
     "const Family = 'cedar';\n"
     "var S: string; N: Integer;\n"
     "begin\n"
     "  case S of\n"
     "    'alder': N := 1;\n"
     "    'birch', Family, 'x', #13#10: N := 2;\n"
     "    '': N := 0;\n"
     "  else\n"
     "    N := -1;\n"
     "  end;\n"
     "  case Trim(S) + 'k' of 'a' + 'k': ; end;\n"
     "end."},
};

// Each standard script must compile cleanly.
TEST(Checker, StandardRoutinesOfTheDialectCompile) {
  for (const TScript& s : kStandard) {
    SCOPED_TRACE(s.name);
    TResult r = CheckWithHost(s.source);
    // ok alone would let a hint or warning through.
    EXPECT_TRUE(r.ok);
    // The empty join catches those too.
    EXPECT_EQ(Join(r.messages), "");
  }
}

// Each misuse of a standard routine, with where it is reported.
const TBroken kStandardMisuse[] = {
    {"GetArrayLengthCount", "var B: TBytes;\nbegin\n  GetArrayLength(B, 1);\nend.",
     "[Error] main.pas(3:3): Invalid number of parameters"},
    {"GetArrayLengthWithoutArgument", "var N: Integer;\nbegin N := GetArrayLength; end.",
     "[Error] main.pas(2:12): Invalid number of parameters"},
    {"GetArrayLengthOfString", "var S: string;\nbegin\n  if GetArrayLength(S) > 0 then ;\nend.",
     "[Error] main.pas(3:21): Type mismatch"},
    {"GetArrayLengthOfStaticArray", "var A: array[0..3] of Byte;\nbegin Sleep(GetArrayLength(A)); end.",
     "[Error] main.pas(2:28): Type mismatch"},
    {"GetArrayLengthNeedsVariable", "begin\n  Sleep(GetArrayLength(GetBinary));\nend.",
     "[Error] main.pas(2:24): Variable required"},
    {"GetArrayLengthIsAnInteger", "var B: TBytes; S: string;\nbegin S := GetArrayLength(B); end.",
     "[Error] main.pas(2:12): Type mismatch"},
    {"SetArrayLengthCount", "var B: TBytes;\nbegin SetArrayLength(B); end.",
     "[Error] main.pas(2:7): Invalid number of parameters"},
    {"SetArrayLengthOfString", "var S: string;\nbegin SetArrayLength(S, 2); end.", "[Error] main.pas(2:22): Type mismatch"},
    {"SetArrayLengthNewLength", "var B: TBytes;\nbegin SetArrayLength(B, '2'); end.",
     "[Error] main.pas(2:25): Type mismatch"},
    {"SetArrayLengthOfOpenArray", "procedure P(var A: array of Byte);\nbegin SetArrayLength(A, 2); end;\nbegin end.",
     "[Error] main.pas(2:22): Type mismatch"},
    {"SetArrayLengthOfConstParameter", "procedure P(const B: TBytes);\nbegin SetArrayLength(B, 2); end;\nbegin end.",
     "[Error] main.pas(2:22): Variable required"},
    {"StrGetNeedsVariable", "var C: Char;\nbegin C := StrGet('abc', 1); end.", "[Error] main.pas(2:19): Variable required"},
    {"StrGetCount", "var S: string; C: Char;\nbegin C := StrGet(S); end.", "[Error] main.pas(2:12): Invalid number of parameters"},
    {"StrGet2Index", "var C: Char;\nbegin C := StrGet2('abc', 'x'); end.", "[Error] main.pas(2:27): Type mismatch"},
    {"StrGet2IsAChar", "var I: Integer;\nbegin I := StrGet2('abc', 1); end.", "[Error] main.pas(2:12): Type mismatch"},
    {"StrSetChar", "var S: string;\nbegin StrSet(S, 1, S); end.", "[Error] main.pas(2:14): Type mismatch"},
    {"StrSetNeedsVariable", "begin\n  StrSet('c', 1, 'abc');\nend.", "[Error] main.pas(2:18): Variable required"},
    {"PadlCount", "var S: string;\nbegin S := Padl(S); end.", "[Error] main.pas(2:12): Invalid number of parameters"},
    {"PadrLength", "var S: string;\nbegin S := Padr(S, 'x'); end.", "[Error] main.pas(2:20): Type mismatch"},
    {"PadzText", "var S: string;\nbegin S := Padz(7, 3); end.", "[Error] main.pas(2:17): Type mismatch"},
    {"ReplicateChar", "var S: string;\nbegin S := Replicate('ab', 3); end.", "[Error] main.pas(2:22): Type mismatch"},
    {"AnsiUpperCaseText", "var S: string;\nbegin S := AnsiUpperCase(1); end.", "[Error] main.pas(2:26): Type mismatch"},
    {"AnsiLowerCaseCount", "var S: string;\nbegin S := AnsiLowerCase(S, S); end.",
     "[Error] main.pas(2:12): Invalid number of parameters"},
    {"RaiseExceptionKind", "begin\n  RaiseException(1, 'x');\nend.", "[Error] main.pas(2:18): Type mismatch"},
    {"RaiseExceptionOrder", "begin\n  RaiseException('x', erCustomError);\nend.", "[Error] main.pas(2:18): Type mismatch"},
    {"RaiseExceptionCount", "begin\n  RaiseException(erCustomError);\nend.", "[Error] main.pas(2:3): Invalid number of parameters"},
    {"RaiseLastExceptionCount", "begin\n  RaiseLastException(erNoError);\nend.",
     "[Error] main.pas(2:3): Invalid number of parameters"},
    {"ExceptionTypeIsNoInteger", "var I: Integer;\nbegin I := ExceptionType; end.", "[Error] main.pas(2:12): Type mismatch"},
    {"ExceptionParamIsAString", "var I: Integer;\nbegin I := ExceptionParam; end.", "[Error] main.pas(2:12): Type mismatch"},
    {"ExceptionToStringCount", "var S: string;\nbegin S := ExceptionToString(erCustomError); end.",
     "[Error] main.pas(2:12): Invalid number of parameters"},
    {"ExceptionToStringParam", "var S: string;\nbegin S := ExceptionToString(erNoError, 3); end.",
     "[Error] main.pas(2:41): Type mismatch"},
    {"ExceptionKindUnknown", "begin RaiseException(erNoSuchError, ''); end.",
     "[Error] main.pas(1:22): Unknown identifier 'erNoSuchError'"},
    {"VarIsNullCount", "var V: Variant;\nbegin if VarIsNull(V, V) then ; end.", "[Error] main.pas(2:10): Invalid number of parameters"},
    {"VarIsEmptyOfRecord", "type R = record A: Integer; end;\nvar X: R;\nbegin if VarIsEmpty(X) then ; end.",
     "[Error] main.pas(3:21): Type mismatch"},
    {"VarTypeIsANumber", "var V: Variant; S: string;\nbegin S := VarType(V); end.", "[Error] main.pas(2:12): Type mismatch"},
    {"NullTakesNoArgument", "var V: Variant;\nbegin V := Null(1); end.", "[Error] main.pas(2:12): Invalid number of parameters"},
    {"UnassignedIsNoVariable", "begin Unassigned := 1; end.", "[Error] main.pas(1:7): Left side cannot be assigned to"},
    {"CaseOfStringIntegerLabel", "var S: string;\nbegin\n  case S of\n    'a': ;\n    1: ;\n  end;\nend.",
     "[Error] main.pas(5:5): Type mismatch"},
    {"CaseOfStringDuplicateLabel", "var S: string;\nbegin case S of 'ab', 'c': ; 'a' + 'b': ; end; end.",
     "[Error] main.pas(2:30): Duplicate case label"},
    {"CaseOfStringDuplicateChar", "var S: string;\nbegin case S of 'a': ; #97: ; end; end.",
     "[Error] main.pas(2:24): Duplicate case label"},
    {"CaseOfStringVariableLabel", "var S, T: string;\nbegin case S of T: ; end; end.",
     "[Error] main.pas(2:17): Constant expression expected"},
    {"CaseOfStringRange", "var S: string;\nbegin case S of 'a'..'z': ; end; end.", "[Error] main.pas(2:20): ':' expected"},
    {"CaseOfRealSelector", "var F: Double;\nbegin case F of 1: ; end; end.", "[Error] main.pas(2:12): Ordinal type required"},
};

// The same assertions as BrokenScriptsReportTheFaultWhereItIs, but with TBytes and GetBinary
// registered. Cases such as GetArrayLengthNeedsVariable and SetArrayLengthOfConstParameter need
// those host names to reach the fault they test.
TEST(Checker, MisusedStandardRoutinesReportTheFaultWhereItIs) {
  for (const TBroken& b : kStandardMisuse) {
    SCOPED_TRACE(b.name);
    // Each case gets its own compiler, so registrations never pile up across cases.
    TResult r = CheckWithHost(b.source);
    EXPECT_FALSE(r.ok);
    ASSERT_FALSE(r.messages.empty());
    EXPECT_EQ(r.messages.back(), b.message) << Join(r.messages);
  }
}

TEST(Checker, ColumnsCountCharactersAndLinesAnyEnd) {
  // Two-byte characters in a comment and a string count as one column each;
  // CR LF and lone CR end lines as LF does.
  TResult r = Check("begin // äöü\r\n  Print('äö', X);\rend.");
  EXPECT_EQ(Join(r.messages), "[Error] main.pas(2:3): Unknown identifier 'Print'\n");
  // 'äö' is four bytes but two columns. 'begin S := ' fills columns 1 to 11, the quoted string 12
  // to 15, the semicolon and space 16 and 17, so Foo lands at 18 rather than the byte offset 20.
  r = Check("var S: string;\nbegin S := 'äö'; Foo; end.");
  EXPECT_EQ(Join(r.messages), "[Error] main.pas(2:18): Unknown identifier 'Foo'\n");
}

TEST(Checker, WarningsAndHintsComeBeforeTheError) {
  TResult r = Check(
      "function F(A: Integer): Integer;\n"
      "var Unused: Integer;\n"
      "begin\n"
      "  if A > 0 then Exit;\n"
      "end;\n"
      "begin\n"
      "  F(1);\n"
      "end.");
  EXPECT_TRUE(r.ok) << "warnings and hints do not fail a compile";
  // Both messages are in source order: the hint from the declarations, then the warning at the end
  // of the routine.
  EXPECT_EQ(Join(r.messages),
            "[Hint] main.pas(2:5): Variable 'Unused' is declared but never used\n"
            "[Warning] main.pas(5:1): Return value of function 'F' might be undefined\n");
  // Result set through a var parameter or a field counts as set.
  r = Check(
      "type R = record A: Integer; end;\n"
      "function G: string; begin SetLength(Result, 2); end;\n"
      "function H: R; begin with Result do A := 1; end;\n"
      "function K: R; begin Result.A := 1; end;\n"
      "begin end.");
  // None of these three functions declares a local, so no hint is expected either, and SetLength,
  // with Result and Result.A := 1 all count as setting the result.
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(Join(r.messages), "");
  r = Check("procedure P; var X: Integer; begin end;\nbegin Foo; end.");
  EXPECT_EQ(Join(r.messages),
            "[Hint] main.pas(1:18): Variable 'X' is declared but never used\n"
            "[Error] main.pas(2:7): Unknown identifier 'Foo'\n");
}

// Registration is refused for:
TEST(Checker, RegisteredDeclarations) {
  // Each refused call leaves the compiler usable, so the accepted names still work in the Compile
  // below.
  pascal::TCompiler c;
  EXPECT_TRUE(c.AddType("TBytes", "array of Byte"));
  EXPECT_TRUE(c.AddMethod("procedure Print(const Fmt: string; const Args : array of const);"));
  EXPECT_TRUE(c.AddMethod("function GetBinary: TBytes;"));
  // Print was accepted two lines above, so a second declaration under that name is refused,
  // whatever its parameters.
  EXPECT_FALSE(c.AddMethod("procedure Print(const S: string);")) << "the name is taken";
  // The parameter list is malformed.
  EXPECT_FALSE(c.AddMethod("function Broken(: Integer;"));
  // A function without a result type is refused.
  EXPECT_FALSE(c.AddMethod("function NoResult;"));
  // TUnknown names a type that was never registered or built in.
  EXPECT_FALSE(c.AddMethod("procedure Uses(X: TUnknown);"));
  // Each call takes exactly one declaration, and this text holds two.
  EXPECT_FALSE(c.AddMethod("procedure Two; procedure Three;"));
  // The type text is incomplete, so AddType fails just as AddMethod does on bad text.
  EXPECT_FALSE(c.AddType("TBad", "array of"));
  // Uses the registered names as a script would: TBytes as a variable type, GetBinary as a value
  // and as a Length argument, and Print with an array of const holding an indexed byte.
  EXPECT_TRUE(c.Compile(
      "var B: TBytes; N: Integer;\n"
      "begin\n"
      "  B := GetBinary;\n"
      "  N := Length(GetBinary) + Length(B);\n"
      "  Print('%d bytes, first %d', [N, B[0]]);\n"
      "end."))
      << Join(c.MessageTexts());
  // A second compiler starts empty, so what was registered on c does not carry over to d.
  pascal::TCompiler d;
  EXPECT_FALSE(d.Compile("begin Print('x', []); end.")) << "nothing is registered by default";
}

}  // namespace

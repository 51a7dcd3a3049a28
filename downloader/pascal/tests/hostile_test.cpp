// Hostile input: every text ends with a result and, on failure, with one
// error at a position inside the text; nesting is bounded.
#include <gtest/gtest.h>

#include <random>

#include "compiler.h"

namespace {

// Compiles and checks the shape of the result.
void Survives(const std::string& source, const char* what) {
  // Labels every failure below with the kind of input, since one helper runs for thousands of
  // generated texts.
  SCOPED_TRACE(what);
  pascal::TCompiler c;
  const bool ok = c.Compile(source);
  // A successful compile needs nothing more; only a failed one must end with an error message.
  if (ok) return;
  // ASSERT rather than EXPECT: back() on an empty list would be undefined, so the helper stops
  // here.
  ASSERT_FALSE(c.Messages().empty());
  const pascal::TMessage& last = c.Messages().back();
  // The final message must be an error with a 1-based line and column and a non-empty text.
  EXPECT_EQ(last.Kind, pascal::TMsgKind::Error);
  EXPECT_GE(last.Pos.Line, 1);
  EXPECT_GE(last.Pos.Col, 1);
  EXPECT_FALSE(last.Text.empty());
}

// An empty result stands for no message at all, so the tests compare with "" to mean a clean
// compile.
std::string LastMessage(const std::string& source) {
  pascal::TCompiler c;
  c.Compile(source);
  return c.MessageTexts().empty() ? std::string() : c.MessageTexts().back();
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * size_t(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Hostile, RandomBytes) {
  // A fixed seed makes each run feed the same texts, so a failure reproduces.
  std::mt19937 rng(20240607);
  for (int i = 0; i < 400; ++i) {
    // Each text is 0 to 2999 bytes long and may hold NUL and bytes above 127.
    std::string s(rng() % 3000, '\0');
    for (char& c : s) c = char(rng());
    Survives(s, "random bytes");
  }
}

TEST(Hostile, RandomPascalTokens) {
  // Token soup reaches far deeper into the parser than random bytes.
  const char* const words[] = {"begin", "end", ";", "(", ")", "[", "]", "..", ":=", "if", "then", "else", "var",
                               "x", "I", ":", "Integer", "const", "=", "type", "array", "of", "record", "procedure",
                               "function", "P", "1", "'s'", "#65", "+", "*", "div", "not", "case", "for", "to", "do",
                               "with", "try", "except", "finally", "while", "repeat", "until", ",", ".", "set",
                               "string", "Result", "Length", "High", "@", "nil", "label", "goto", "{c}", "$FF"};
  std::mt19937 rng(7);
  for (int i = 0; i < 1500; ++i) {
    std::string s;
    // Up to 119 words, each followed by a space so neighbouring tokens stay separate.
    const int n = int(rng() % 120);
    for (int k = 0; k < n; ++k) s += std::string(words[rng() % std::size(words)]) + " ";
    Survives(s, "token soup");
  }
}

TEST(Hostile, MutatedScripts) {
  const std::string base =
      "type T = record A: array[0..3] of Byte; S: set of Char; end;\n"
      "var R: T; I: Integer; L: array of string;\n"
      "function F(const X: array of const; var Y: Integer): string;\n"
      "begin Result := IntToStr(Length(X)); Inc(Y); end;\n"
      "begin with R do begin A[1] := 2; S := ['a'..'z']; end;\n"
      "  SetLength(L, 2); L[0] := F([1, 'x'], I);\n"
      "  case I of 1: I := 2; else I := 3 end; end.";
  // The base must compile without messages, so every failure below comes from the edits.
  ASSERT_EQ(LastMessage(base), "");
  std::mt19937 rng(99);
  for (int i = 0; i < 1500; ++i) {
    std::string s = base;
    // The bound is drawn anew on each pass, so the number of edits varies; the first edit always
    // happens since the bound is at least 1.
    for (int m = 0; m < 1 + int(rng() % 4); ++m) {
      // s is never empty here: the base is not, and an empty result is replaced by a space below.
      const size_t at = rng() % s.size();
      switch (rng() % 3) {
        case 0: s[at] = char(rng()); break;
        // erase clamps the count at the end, so a deletion near the end just removes the tail.
        case 1: s.erase(at, 1 + rng() % 8); break;
        // Copies up to 12 bytes from elsewhere in the text, which repeats real tokens rather than
        // noise.
        default: s.insert(at, s.substr(rng() % s.size(), 1 + rng() % 12)); break;
      }
      if (s.empty()) s = " ";
    }
    Survives(s, "mutated script");
  }
}

TEST(Hostile, DeepNestingEndsWithAMessage) {
  const std::string deep = "[Error] main.pas(1:";
  struct Case {
    const char* what;
    std::string source;
  };
  // Far beyond the nesting bound; the last check shows that 150 levels are still accepted.
  const int n = 100000;
  const Case cases[] = {
      {"parentheses", "var I: Integer; begin I := " + Repeat("(", n) + "1" + Repeat(")", n) + "; end."},
      {"unary operators", "var I: Integer; begin I := " + Repeat("- ", n) + "1; end."},
      {"not", "var B: Boolean; begin B := " + Repeat("not ", n) + "True; end."},
      {"compound statements", Repeat("begin ", n) + Repeat("end ", n) + "."},
      {"if chains", "begin " + Repeat("if True then ", n) + "; end."},
      {"array types", "type T = " + Repeat("array of ", n) + "Byte; begin end."},
      {"records", "type T = " + Repeat("record A: ", n) + "Byte" + Repeat("; end", n) + "; begin end."},
      {"routines", Repeat("procedure P; ", n) + "begin end."},
      {"set constructors", "var B: Boolean; begin B := 1 in " + Repeat("[", n) + "1" + Repeat("]", n) + "; end."},
      {"calls", "var S: string; begin S := " + Repeat("IntToStr(", n) + "1" + Repeat(")", n) + "; end."},
      {"parameter types", "procedure P(A: " + Repeat("array of ", n) + "Byte); begin end; begin end."},
      {"typed constants", "type T = " + Repeat("array[0..0] of ", 300) + "Byte; const C: T = " + Repeat("(", n) + "1" +
                              Repeat(")", n) + "; begin end."},
      {"with records", "type R = record A: Integer; end; var X: R; begin with X" + Repeat(", X", n) + " do A := 1; end."},
  };
  for (const Case& c : cases) {
    const std::string m = LastMessage(c.source);
    // rfind with position 0 only looks at the start, so this is a starts-with test.
    EXPECT_EQ(m.rfind(deep, 0), 0u) << c.what << ": " << m;
    EXPECT_NE(m.find("Nesting too deep"), std::string::npos) << c.what << ": " << m;
  }
  // Just inside the bound is fine.
  EXPECT_EQ(LastMessage("var I: Integer; begin I := " + Repeat("(", 150) + "1" + Repeat(")", 150) + "; end."), "");
}

TEST(Hostile, VeryLongLinesAndConstants) {
  const int n = 2000000;
  // Each of these must compile without any message: long literals, comments, identifiers,
  // expressions and statement lists.
  EXPECT_EQ(LastMessage("var S: string; begin S := '" + std::string(n, 'x') + "'; end."), "");
  EXPECT_EQ(LastMessage("begin { " + std::string(n, 'c') + " } end."), "");
  EXPECT_EQ(LastMessage("var " + std::string(n, 'v') + ": Integer; begin end."), "");
  // n / 16 = 125000 additions in one flat expression.
  EXPECT_EQ(LastMessage("var I: Integer; begin I := 0" + Repeat(" + 1", n / 16) + "; end."), "");
  // n / 40 = 50000 calls.
  EXPECT_EQ(LastMessage("begin " + Repeat("Sleep(1); ", n / 40) + "end."), "");
  // Columns count from 1: n spaces and "begin " put Foo at column n + 7, i.e. 2000007.
  EXPECT_EQ(LastMessage(std::string(n, ' ') + "begin Foo end."),
            "[Error] main.pas(1:" + std::to_string(n + 7) + "): Unknown identifier 'Foo'");
  // Long lists whose checks must not grow with the square of their length.
  std::string labels = "var I: Integer; begin case I of ";
  // Label i covers 2i..2i+1, so the 50000 ranges cover 0..99999 without overlap.
  for (int i = 0; i < 50000; ++i) labels += std::to_string(2 * i) + ".." + std::to_string(2 * i + 1) + ": ;";
  EXPECT_EQ(LastMessage(labels + " end; end."), "");
  // 99998 falls in the last range; after the space, its first digit sits at index labels.size() +
  // 1, which is column labels.size() + 2.
  EXPECT_EQ(LastMessage(labels + " 99998: ; end; end."),
            "[Error] main.pas(1:" + std::to_string(labels.size() + 2) + "): Duplicate case label");
  std::string fields = "type R = record ";
  for (int i = 0; i < 20000; ++i) fields += "F" + std::to_string(i) + ": Byte; ";
  fields += "end; var X: R; begin ";
  // Fields are used in the reverse of their declared order, so a lookup scanning from the first
  // field would do the most work on each access.
  for (int i = 0; i < 20000; ++i) fields += "X.F" + std::to_string(19999 - i) + " := 1; ";
  EXPECT_EQ(LastMessage(fields + "end."), "");
  const std::string longText = "'" + std::string(n, 'x') + "'";
  // 20000 statements, each concatenating a constant of 2000002 characters with itself.
  EXPECT_EQ(LastMessage("const C = " + longText + "; var S: string; begin " + Repeat("S := C + C; ", 20000) + "end."), "");
  // Constants that double at every step stop being folded instead of growing without bound.
  std::string doubling = "const C0 = 'ab';\n";
  // C0 holds 2 characters and each Ci doubles Ci-1, so C79 would hold 2 to the 80th characters;
  // the compile must still end without a message.
  for (int i = 1; i < 80; ++i)
    doubling += "C" + std::to_string(i) + " = C" + std::to_string(i - 1) + " + C" + std::to_string(i - 1) + ";\n";
  EXPECT_EQ(LastMessage(doubling + "var S: string; begin S := C79; end."), "");
}

}  // namespace

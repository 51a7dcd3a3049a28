// The script editor, offscreen: the shipped scripts compile, broken ones log
// their messages in red, the data file is required, the UseScript gate in
// front of a download against the simulated chip, and the editor's caption,
// close question, Ctrl+S, font size and caret status.
#include <gtest/gtest.h>

#include <Qsci/qscilexer.h>
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include "FormMain.h"
#include "bootsim.h"
#include "compiler.h"
#include "formscript.h"
#include "inifile.h"
#include "scriptnames.h"
#include "support.h"

using namespace testsupport;

namespace {

// The folder is joined straight to "examples" and "examples/", so the value must end with a
// separator, just as the missing-data-file test adds "/" to its own folder.
const QString kProgramFolder = QStringLiteral(FLASHGATE_PROGRAM_DIR);
// Background colours of log rows as the tests expect them: red for errors, yellow for warnings,
// white for hints, green for a successful compile.
const QColor kRed(255, 100, 100), kYellow(255, 255, 100), kGreen(100, 255, 100), kWhite(Qt::white);

// One log row as the tests compare it; equality covers both text and background, so a right
// message in the wrong colour fails an EXPECT_EQ on a vector of rows.
struct TLogLine {
  QString text;
  QColor color;
  bool operator==(const TLogLine& o) const { return text == o.text && color == o.color; }
};

// Lets gtest print a mismatched row as its text and colour name, e.g. kRed prints as "#ff6464".
std::ostream& operator<<(std::ostream& os, const TLogLine& l) {
  return os << l.text.toStdString() << " " << l.color.name().toStdString();
}

// Each test gets a main form built on its own settings file in a temporary folder, with questions
// and error boxes sent to FakePrompt, which records them as "kind|caption|text" and answers with
// its answer field.
class Script : public testing::Test {
protected:
  void SetUp() override {
    ini = dir.filePath("settings.ini");
    // The file exists but has no keys, so the form starts from an empty settings file rather than
    // a missing one.
    WriteFile(ini, "");
    form = std::make_unique<TMainForm>(QStringList{ini});
    form->SetPrompt(&prompt);
    form->show();
    // The editor is owned by the form and lives as long as form does.
    editor = form->ScriptForm;
    // Points the editor at the build's program folder so data/bif.dat and the examples are found
    // there.
    editor->ProgramFolder = kProgramFolder;
  }

  // Drops a fixed 15-character prefix from each row, so only the message itself and its colour are
  // compared.
  std::vector<TLogLine> Log() const {
    std::vector<TLogLine> out;
    for (int i = 0; i < form->LogBox->count(); ++i)
      out.push_back({form->LogBox->item(i)->text().mid(15), form->LogBox->item(i)->background().color()});
    return out;
  }

  // The script compiled as the download control does.
  std::vector<TLogLine> Compile(const QString& script, bool* ok = nullptr) {
    form->LogBox->clear();
    form->ScriptText = script;
    const bool result = editor->CompileFromSettings();
    if (ok) *ok = result;
    return Log();
  }

  void Type(const QString& text) {
    for (QChar c : text) {
      // Key code 0 with the character as text makes the editor insert it; no release event is
      // needed.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(editor->SynEdit1, &press);
    }
  }

  void Key(int key, Qt::KeyboardModifiers modifiers) {
    // A key code with modifiers and no text, for shortcuts such as Ctrl+S.
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(editor->SynEdit1, &press);
  }

  void Wheel(bool up, Qt::KeyboardModifiers modifiers) {
    // One wheel notch is an angle delta of 120; positive means up.
    QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, up ? 120 : -120), Qt::NoButton, modifiers,
                  Qt::NoScrollPhase, false);
    // Sent to the viewport, where the scroll area takes its wheel events.
    QApplication::sendEvent(editor->SynEdit1->viewport(), &e);
  }

  QTemporaryDir dir;
  QString ini;
  FakePrompt prompt;
  std::unique_ptr<TMainForm> form;
  TScriptForm* editor = nullptr;
};

TEST_F(Script, ShippedExamplesAndTheDataFileCompile) {
  // Only .pas files count; the build copies at least three examples beside the program.
  const QStringList examples = QDir(kProgramFolder + "examples").entryList({"*.pas"}, QDir::Files);
  ASSERT_GE(examples.size(), 3) << "installed beside the program by the build";
  const std::vector<TLogLine> success = {{"script successfully compiled.", kGreen}};
  for (const QString& name : examples) {
    bool ok = false;
    EXPECT_EQ(Compile(QString::fromUtf8(ReadFile(kProgramFolder + "examples/" + name)), &ok), success) << name.toStdString();
    EXPECT_TRUE(ok);
  }
  // An empty script still compiles, so the data file alone forms a whole program.
  EXPECT_EQ(Compile(QString()), success) << "the data file alone";
  // A script with only declarations compiles because the data file supplies the main block after
  // it.
  EXPECT_EQ(Compile("procedure Hook(Counter: Integer);\nbegin\n  Print('%d', [Counter]);\nend;"), success)
      << "declarations only, closed by the data file";
}

TEST_F(Script, BrokenScriptsLogEveryMessageInItsColour) {
  struct Case {
    const char* name;
    QString script;
    std::vector<TLogLine> log;
  };
  const std::vector<Case> cases = {
      {"syntax error", "var I: Integer;\nbegin\n  I := 1\n  I := 2;\nend.",
       {{"Compile: [Error] main.pas(4:3): ';' expected", kRed}}},
      {"unknown identifier", "begin\n  Prnt('x', []);\nend.",
       {{"Compile: [Error] main.pas(2:3): Unknown identifier 'Prnt'", kRed}}},
      {"duplicate declaration", "var A: Integer;\nvar A: string;\nbegin end.",
       {{"Compile: [Error] main.pas(2:5): Duplicate identifier 'A'", kRed}}},
      {"registered name declared again", "procedure Print(S: string);\nbegin end;\nbegin end.",
       {{"Compile: [Error] main.pas(1:11): Duplicate identifier 'Print'", kRed}}},
      {"wrong argument count", "begin\n  Print('x');\nend.",
       {{"Compile: [Error] main.pas(2:3): Invalid number of parameters", kRed}}},
      {"GetBinary takes nothing", "var B: TBytes;\nbegin\n  B := GetBinary(1);\nend.",
       {{"Compile: [Error] main.pas(3:8): Invalid number of parameters", kRed}}},
      {"unterminated string", "begin\n  Print('abc, []);\nend.", {{"Compile: [Error] main.pas(2:9): Unterminated string", kRed}}},
      {"unterminated comment", "begin\n  { no end\nend.", {{"Compile: [Error] main.pas(2:3): Unterminated comment", kRed}}},
      // The data file follows a script of two lines, so its lines count from 3.
      {"missing end.", "begin\n  Print('x', []);", {{"Compile: [Error] main.pas(12:4): 'END' expected", kRed}}},
      {"warning and hint before the error",
       "function F: Integer;\nvar Unused: Byte;\nbegin\nend;\nbegin\n  F := 1;\nend.",
       {{"Compile: [Hint] main.pas(2:5): Variable 'Unused' is declared but never used", kWhite},
        {"Compile: [Warning] main.pas(4:1): Return value of function 'F' might be undefined", kYellow},
        {"Compile: [Error] main.pas(6:3): Left side cannot be assigned to", kRed}}},
  };
  // Every case must fail and log exactly its rows in order; in the last one the hint and warning
  // come before the error.
  for (const Case& c : cases) {
    bool ok = true;
    EXPECT_EQ(Compile(c.script, &ok), c.log) << c.name;
    EXPECT_FALSE(ok) << c.name;
  }
  // Compiling loads the stored text into the editor, so it ends up holding the last case's script.
  EXPECT_EQ(editor->SynEdit1->text(), cases.back().script) << "the editor holds the compiled text";
}

TEST_F(Script, MissingDataFileIsAnErrorAndNothingIsCompiled) {
  // A folder with no data/bif.dat in it.
  editor->ProgramFolder = dir.path() + "/";
  form->ScriptText = "begin end.";
  // The direct call throws; the Check button below catches the same failure and shows it in a box
  // instead.
  EXPECT_THROW(editor->CompileFromSettings(), std::runtime_error);
  editor->ToolButton1Click();
  ASSERT_EQ(prompt.asked.size(), 1);
  EXPECT_TRUE(prompt.asked[0].startsWith("error|Error|Unable to open file \"" + dir.path() + "/data/bif.dat\""))
      << prompt.asked[0].toStdString();
  EXPECT_TRUE(Log().empty()) << "no compile messages, no success line";
  // Start with the script option: the same error, and no downloader.
  form->Operations->SetUseScript(true);
  form->StartBtnClick();
  EXPECT_EQ(prompt.asked.size(), 2);
  EXPECT_TRUE(prompt.asked[1].startsWith("error|Error|Unable to open file")) << prompt.asked[1].toStdString();
  EXPECT_FALSE(form->Downloader);
  EXPECT_TRUE(Log().empty());
}

TEST_F(Script, UseScriptGatesTheDownloadAgainstTheSimulatedChip) {
  // A simulated chip on a pseudo-terminal whose path becomes the port in the settings below.
  bootsim::BootSim sim;
  QByteArray bytes(9000, 0);
  // Each byte depends on its position, so a shifted or misplaced write shows up in the read-back.
  for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 13);
  const QString img = dir.filePath("app.bin");
  WriteFile(img, bytes);
  // The script is stored on one line with escaped line breaks; Address 16384 is 0x4000, where the
  // flash is read back below.
  WriteFile(ini, QStringLiteral("[uart]\nPort=%1\nTimeout=10000\n[options]\nUseScript=1\nbatch=0\nverify=1\n"
                                "script=begin\\n  Print('%d', [Length(GetBinary)])\\nend.\n"
                                "[bin-0]\nChecked=1\nFileName=%2\nAddress=16384\n")
                     .arg(QString::fromStdString(sim.PtyPath()), img)
                     .toUtf8());
  // Replaces the fixture's form so these settings are the ones loaded.
  form = std::make_unique<TMainForm>(QStringList{ini});
  form->SetPrompt(&prompt);
  form->show();
  form->ScriptForm->ProgramFolder = kProgramFolder;
  ASSERT_TRUE(form->Operations->UseScript());
  // Loading turns the escaped "\n" pairs back into line breaks.
  ASSERT_EQ(form->ScriptText, "begin\n  Print('%d', [Length(GetBinary)])\nend.");

  // A call without its closing parenthesis's partner: red compile lines, the
  // error box, no downloader.
  form->ScriptText = "begin\n  Print('%d', [Length(GetBinary])\nend.";
  form->StartBtnClick();
  EXPECT_EQ(prompt.asked, QStringList{"error|Error|There are errors in script."});
  EXPECT_FALSE(form->Downloader);
  std::vector<TLogLine> log;
  for (int i = 0; i < form->LogBox->count(); ++i)
    log.push_back({form->LogBox->item(i)->text().mid(15), form->LogBox->item(i)->background().color()});
  EXPECT_EQ(log, (std::vector<TLogLine>{{"Compile: [Error] main.pas(2:32): ')' expected", kRed}}));
  EXPECT_TRUE(form->StartBtn->isEnabled());
  // The failed start still wrote the settings, with the line breaks escaped again.
  EXPECT_EQ(TIniFile(ini).ReadString("options", "script", ""), "begin\\n  Print('%d', [Length(GetBinary])\\nend.")
      << "Start saves the settings first";

  // A good script: compiled twice (the checks, then the start), then the download runs.
  form->ScriptText = "begin\n  Print('%d', [Length(GetBinary)]);\nend.";
  form->LogBox->clear();
  prompt.asked.clear();
  form->StartBtnClick();
  EXPECT_TRUE(prompt.asked.isEmpty()) << prompt.asked.join("\n").toStdString();
  ASSERT_TRUE(form->Downloader);
  ASSERT_EQ(form->Downloader->State, 1);
  ASSERT_GE(form->LogBox->count(), 2);
  // The first success row comes from the checks, the second from the start itself.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(form->LogBox->item(i)->text().mid(15), "script successfully compiled.");
    EXPECT_EQ(form->LogBox->item(i)->background().color(), kGreen);
  }
  // The simulated chip announces itself so the download can proceed; the test then waits for the
  // launch row.
  sim.Announce();
  auto texts = [&] {
    QStringList out;
    for (int i = 0; i < form->LogBox->count(); ++i) out << form->LogBox->item(i)->text().mid(15);
    return out;
  };
  ASSERT_TRUE(WaitFor([&] { return texts().contains("app launched."); })) << texts().join("\n").toStdString();
  // Reads back as many bytes as were written, from the Address given in [bin-0].
  auto flash = sim.ReadFlash(0x4000, size_t(bytes.size()));
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(flash.data()), qsizetype(flash.size())), bytes);
  ASSERT_TRUE(WaitFor([&] { return form->StartBtn->isEnabled(); }));
}

TEST_F(Script, CaptionFollowsTypingAndCtrlSSaves) {
  form->ScriptText = "begin\nend.";
  editor->LoadEditor();
  editor->show();
  EXPECT_EQ(editor->windowTitle(), "Script Editor");
  EXPECT_EQ(editor->SynEdit1->text(), "begin\nend.");
  // Status is line and column, zero-padded, counted from 1; typing "x" moves the caret to column
  // 2.
  EXPECT_EQ(editor->StatusText(), "0001 : 001");
  EXPECT_EQ(editor->size(), QSize(1037, 488));
  Type("x");
  EXPECT_EQ(editor->windowTitle(), "Script Editor(*)");
  EXPECT_EQ(editor->SynEdit1->text(), "xbegin\nend.");
  // The editor reports caret moves when it next updates its view.
  EXPECT_TRUE(WaitFor([&] { return editor->StatusText() == "0001 : 002"; })) << editor->StatusText().toStdString();
  EXPECT_EQ(form->ScriptText, "begin\nend.") << "not saved by typing";
  Key(Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(editor->windowTitle(), "Script Editor");
  EXPECT_EQ(form->ScriptText, "xbegin\nend.");
  EXPECT_TRUE(editor->isVisible()) << "Ctrl+S saves without closing";
  EXPECT_EQ(editor->SynEdit1->text(), "xbegin\nend.") << "the key did not type";
  editor->SynEdit1->setCursorPosition(1, 3);
  EXPECT_TRUE(WaitFor([&] { return editor->StatusText() == "0002 : 004"; })) << editor->StatusText().toStdString();
  editor->close();
  EXPECT_TRUE(prompt.asked.isEmpty()) << "no question when nothing changed since the save";
  // The Save button does the same; the change marks turn from changed to saved.
  editor->LoadEditor();
  editor->show();
  editor->SynEdit1->setCursorPosition(1, 0);
  Type("y");
  // markersAtLine counts lines from 0 and returns a bit mask: bit value 1 marks a changed line,
  // value 2 a saved one.
  EXPECT_NE(editor->SynEdit1->markersAtLine(1) & 1, 0u) << "line 2 is marked changed";
  EXPECT_EQ(editor->SynEdit1->markersAtLine(0), 0u);
  editor->ToolButton2->click();
  EXPECT_EQ(form->ScriptText, "xbegin\nyend.");
  EXPECT_EQ(editor->SynEdit1->markersAtLine(1), 2u) << "line 2 is marked saved";
  editor->close();
}

TEST_F(Script, ClosingAsksAndNoKeepsTheStoredScript) {
  form->ScriptText = "begin\nend.";
  const QString question =
      "confirm|Confirmation|Script has been modified.\r\n\r\nPres OK to save or NO to discard changes.";
  editor->LoadEditor();
  editor->show();
  Type("abc");
  // Answering No discards the edit: the stored script stays and the next load shows it.
  prompt.answer = false;
  editor->close();
  EXPECT_EQ(prompt.asked, QStringList{question});
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(form->ScriptText, "begin\nend.");
  editor->LoadEditor();
  EXPECT_EQ(editor->SynEdit1->text(), "begin\nend.") << "the next show has the old text";
  EXPECT_EQ(editor->windowTitle(), "Script Editor");
  // Yes saves.
  editor->show();
  Type("z");
  prompt.answer = true;
  editor->reject();  // Escape closes the same way
  EXPECT_EQ(form->ScriptText, "zbegin\nend.");
}

TEST_F(Script, ScriptButtonShowsTheEditorAndSavesTheSettingsAfter) {
  form->ScriptText = "begin\nend.";
  prompt.answer = false;
  // The zero timer fires from the event loop that runs while ScriptBtnClick shows the editor, so
  // typing and closing happen before that call returns and saves the settings.
  QTimer::singleShot(0, editor, [this] {
    Type("changed ");
    editor->close();
  });
  form->ScriptBtnClick();
  EXPECT_EQ(prompt.asked.size(), 1);
  EXPECT_EQ(TIniFile(ini).ReadString("options", "script", "?"), "begin\\nend.") << "No: the old script is saved";
  prompt.answer = true;
  QTimer::singleShot(0, editor, [this] {
    Type("new ");
    editor->close();
  });
  form->ScriptBtnClick();
  EXPECT_EQ(TIniFile(ini).ReadString("options", "script", "?"), "new begin\\nend.");
}

TEST_F(Script, CtrlWheelSizesTheFontFrom8To40) {
  editor->LoadEditor();
  editor->show();
  const int start = editor->FontSize();
  // The size starts at 16 and stays between 8 and 40; forty notches either way reach the bounds,
  // so the tests also check that the lexer's fonts were clamped.
  EXPECT_EQ(start, 16);
  Wheel(true, Qt::NoModifier);
  EXPECT_EQ(editor->FontSize(), start) << "without Ctrl the wheel scrolls";
  Wheel(true, Qt::ControlModifier);
  EXPECT_EQ(editor->FontSize(), start + 1);
  // The handler's result says whether it took the wheel; without Ctrl it returns false and leaves
  // scrolling to the editor.
  EXPECT_FALSE(editor->SynEdit1MouseWheelDown(Qt::ShiftModifier)) << "the wheel is left to the editor without Ctrl";
  EXPECT_TRUE(editor->SynEdit1MouseWheelDown(Qt::ControlModifier));
  EXPECT_EQ(editor->FontSize(), start);
  for (int i = 0; i < 40; ++i) Wheel(true, Qt::ControlModifier);
  EXPECT_EQ(editor->FontSize(), 40);
  EXPECT_EQ(editor->SynEdit1->lexer()->defaultFont().pointSize(), 40);
  for (int i = 0; i < 40; ++i) Wheel(false, Qt::ControlModifier);
  EXPECT_EQ(editor->FontSize(), 8);
  EXPECT_EQ(editor->SynEdit1->lexer()->font(0).pointSize(), 8);
  editor->close();
}

TEST_F(Script, ExamplesOpensTheFolderBesideTheProgram) {
  QString opened;
  // Replacing OpenFolder records the path instead of opening a file manager.
  editor->OpenFolder = [&](const QString& folder) { opened = folder; };
  editor->ToolButton4->click();
  EXPECT_EQ(opened, kProgramFolder + "examples");
  EXPECT_EQ(editor->ToolButton1->text(), "Check");
  EXPECT_EQ(editor->ToolButton2->text(), "Save");
  EXPECT_EQ(editor->ToolButton4->text(), "Examples");
}

TEST_F(Script, CheckButtonCompilesTheEditorText) {
  editor->LoadEditor();
  editor->SynEdit1->setText("begin Foo; end.");
  editor->ToolButton1->click();
  // Check compiles the editor's text, not the stored script; "Foo" starts at column 7 of "begin
  // Foo; end.".
  EXPECT_EQ(Log(), (std::vector<TLogLine>{{"Compile: [Error] main.pas(1:7): Unknown identifier 'Foo'", kRed}}));
  EXPECT_EQ(form->ScriptText, "") << "checking does not save";
}

TEST(ScriptNames, RegistrationThatDoesNotParseIsReported) {
  pascal::TCompiler ok;
  int failed = 0;
  RegisterScriptNames(ok, [&] { ++failed; });
  EXPECT_EQ(failed, 0);
  pascal::TCompiler broken;
  // The second declaration does not parse and the third names an unknown type, so two failures are
  // reported, while Print still registers and the compile below succeeds.
  RegisterScriptNames(broken, [&] { ++failed; },
                      {"procedure Print(const Fmt: string; const Args : array of const);", "function Format(: string;",
                       "function GetBinary: TNoSuchType;"});
  EXPECT_EQ(failed, 2);
  EXPECT_TRUE(broken.Compile("begin Print('x', []); end."));
}

TEST(ScriptNames, FormatPrintAndGetBinary) {
  struct Case {
    const char* format;
    QVariantList args;
    const char* out;
  };
  // "%1:s" picks an argument by index and later plain specifiers go on from there; "%*d" takes its
  // width from the argument list; "%n" groups thousands with commas.
  const std::vector<Case> cases = {
      {"%d bytes", {42}, "42 bytes"},
      {"[%5d|%-5d|%.3d]", {7, 7, 7}, "[    7|7    |007]"},
      {"%x %.4x %X", {255, 10, 48879}, "FF 000A BEEF"},
      {"%s and %s", {QString("a"), QString("b")}, "a and b"},
      {"%1:s %0:s %s", {QString("a"), QString("b")}, "b a b"},
      {"%.2f %e %.3e", {3.14159, 1500.0, -0.00125}, "3.14 1.50000000000000E+003 -1.25E-003"},
      {"%x %u %x", {-1, -1, qlonglong(-1)}, "FFFFFFFF 4294967295 FFFFFFFFFFFFFFFF"},
      {"%n", {1234567.891}, "1,234,567.89"},
      {"%*d%%", {4, 5}, "   5%"},
      {"%.3s", {QString("abcdef")}, "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatScriptText(c.format, c.args), c.out) << c.format;
  // A real number for %d or %s, an unknown specifier and a lone "%" all throw.
  for (const char* bad : {"%d", "%s", "%q", "%"})
    EXPECT_THROW(FormatScriptText(bad, {1.5}), std::runtime_error) << bad;
  // Outside a download the array behind GetBinary is empty.
  EXPECT_EQ(ScriptGetBinary().size(), 0) << "nothing fills the program-wide array";
}

TEST_F(Script, PrintLogsInItsColour) {
  // Print formats like FormatScriptText and logs the text after "script: " on a blue-grey
  // background.
  editor->Print("%d pages", {3});
  EXPECT_EQ(Log(), (std::vector<TLogLine>{{"script: 3 pages", QColor(150, 158, 250)}}));
}

}  // namespace

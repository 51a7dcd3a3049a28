// The script editor: edits the user script that the main window keeps and
// the settings file stores, and compiles it with the script checker. Nothing
// of a script runs; a script that compiles only lets a download start.
#pragma once

#include <QDialog>
#include <QVariantList>
#include <functional>

class QLabel;
class QStatusBar;
class QToolButton;
class QsciLexer;
class QsciScintilla;
class TMainForm;

namespace pascal {
class TCompiler;
}

class TScriptForm : public QDialog {
  Q_OBJECT
public:
  explicit TScriptForm(TMainForm* main);

  // Caption "Script Editor", the main window's script in the editor, then
  // shown modally.
  void ShowEditor();
  // The first half of ShowEditor, without showing.
  void LoadEditor();
  // Compiles the editor's lines followed by "data/bif.dat" from the program
  // folder and logs the result. Throws std::runtime_error when the data
  // file cannot be read; then nothing is compiled.
  bool CompileScript();
  // The main window's script into the editor, then CompileScript.
  bool CompileFromSettings();

  // The registered Print: logs "script: " and the formatted text.
  void Print(const QString& format, const QVariantList& args);

  // Handlers.
  void ToolButton1Click();  // Check
  void ToolButton2Click();  // Save
  void ToolButton4Click();  // Examples
  void SynEdit1Change();
  void SynEdit1ProcessUserCommand(int command);
  void SynEdit1StatusChange(int line, int column);
  // With Ctrl held: the font one size larger (at most 40) or smaller (at
  // least 8); true when the wheel was taken for that.
  bool SynEdit1MouseWheelUp(Qt::KeyboardModifiers modifiers);
  bool SynEdit1MouseWheelDown(Qt::KeyboardModifiers modifiers);
  void FormClose();
  void PSScript1Compile(pascal::TCompiler& compiler);
  void PSScript1Execute() {}  // scripts do not run in this program

  // The editor's text as the lines of a text list: a final line break ends
  // the last line instead of starting an empty one.
  QString EditorLines() const;
  int FontSize() const { return fontSize_; }
  QString StatusText() const;

  // The user command bound to Ctrl+S.
  static constexpr int kSaveCommand = 1001;

  // Folder of "data/bif.dat" and "examples": the program's own.
  QString ProgramFolder;
  // Shows a folder in the system's file browser.
  std::function<void(const QString&)> OpenFolder;

  QToolButton *ToolButton1, *ToolButton2, *ToolButton4;
  QsciScintilla* SynEdit1;
  QStatusBar* StatusBar1;

protected:
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void SetEditorText(const QString& text);
  void SetFontSize(int size);
  void ApplyFont();
  void NumberLines();
  void MarkChangedLines(int position, int modification, int linesAdded);

  TMainForm* main_;
  QsciLexer* lexer_;
  QLabel* caretPanel_;
  int fontSize_;
  bool loading_ = false;
  int numberedLines_ = 0;
};

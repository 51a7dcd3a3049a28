/*
 * Builds the script editor dialog around a QScintilla editor with a Pascal lexer. Its text comes
 * from main_->ScriptText and Save writes it back there. Compiling appends the contents of
 * data/bif.dat to the editor text, registers the script names, and logs either each compiler
 * message or a success line through main_->AddLog. The window title doubles as the unsaved flag:
 * edits set the "(*)" caption, Save and loading restore the plain one, and closing asks about
 * saving only when the caption is marked. Edited lines get a yellow gutter mark that Save turns
 * green, and an event filter maps Ctrl+S to Save and Ctrl with the wheel to the font size.
 */
#include "formscript.h"

#include <Qsci/qscilexerpascal.h>
#include <Qsci/qsciscintilla.h>

#include <QDesktopServices>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "FormMain.h"
#include "compiler.h"
#include "prompt.h"
#include "scriptnames.h"
#include "utils.h"

namespace {

const QString kCaption = QStringLiteral("Script Editor");
// FormClose compares the title with kCaption, so these two texts are the unsaved flag.
const QString kModifiedCaption = QStringLiteral("Script Editor(*)");

// Gutter margins and change markers.
constexpr int kNumberMargin = 0, kChangeMargin = 1, kFoldMargin = 2;
// Marker numbers are also bit positions in margin masks and in markersAtLine results.
constexpr int kChangedMarker = 0, kSavedMarker = 1;
// The font size at start, in points: 21 pixels on a 96-dpi screen.
constexpr int kStartFontSize = 16;
constexpr int kMinFontSize = 8, kMaxFontSize = 40;

const QColor kPrintColor(150, 158, 250);

QColor MessageColor(pascal::TMsgKind kind) {
  switch (kind) {
    case pascal::TMsgKind::Error: return LogKindColor(lkError);
    case pascal::TMsgKind::Warning: return LogKindColor(lkWarning);
    // Any other message kind is logged in white.
    default: return QColor(Qt::white);
  }
}

}  // namespace

TScriptForm::TScriptForm(TMainForm* main)
    : QDialog(main), ProgramFolder(ExeFolder()), main_(main), fontSize_(kStartFontSize) {
  // A replaceable action; ToolButton4Click passes it the examples folder.
  OpenFolder = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
  setWindowTitle(kCaption);
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  resize(1037, 488);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* bar = new QToolBar(this);
  auto tool = [&](const QString& caption) {
    auto* b = new QToolButton(bar);
    b->setText(caption);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(b);
    return b;
  };
  ToolButton1 = tool(QStringLiteral("Check"));
  ToolButton2 = tool(QStringLiteral("Save"));
  bar->addSeparator();
  ToolButton4 = tool(QStringLiteral("Examples"));
  layout->addWidget(bar);

  SynEdit1 = new QsciScintilla(this);
  lexer_ = new QsciLexerPascal(SynEdit1);
  // lexer_ is stored as a QsciLexer; the cast reaches the Pascal-only fold setting.
  static_cast<QsciLexerPascal*>(lexer_)->setFoldComments(true);
  SynEdit1->setLexer(lexer_);
  SynEdit1->setUtf8(true);
  SynEdit1->setEolMode(QsciScintilla::EolUnix);
  SynEdit1->setAutoIndent(true);
  SynEdit1->setTabWidth(2);
  // Gutter: line numbers (every fifth), change marks, folding.
  SynEdit1->setMarginType(kNumberMargin, QsciScintilla::TextMarginRightJustified);
  SynEdit1->setMarginType(kChangeMargin, QsciScintilla::SymbolMargin);
  SynEdit1->setMarginMarkerMask(kNumberMargin, 0);
  SynEdit1->setMarginMarkerMask(kChangeMargin, (1 << kChangedMarker) | (1 << kSavedMarker));
  SynEdit1->setMarginWidth(kChangeMargin, 5);
  SynEdit1->markerDefine(QsciScintilla::FullRectangle, kChangedMarker);
  SynEdit1->markerDefine(QsciScintilla::FullRectangle, kSavedMarker);
  SynEdit1->setMarkerBackgroundColor(QColor(252, 233, 79), kChangedMarker);
  SynEdit1->setMarkerBackgroundColor(QColor(0, 192, 0), kSavedMarker);
  SynEdit1->setFolding(QsciScintilla::BoxedTreeFoldStyle, kFoldMargin);
  layout->addWidget(SynEdit1, 1);

  StatusBar1 = new QStatusBar(this);
  caretPanel_ = new QLabel(StatusBar1);
  caretPanel_->setFixedWidth(200);
  auto* second = new QLabel(StatusBar1);
  second->setFixedWidth(50);
  StatusBar1->addWidget(caretPanel_);
  StatusBar1->addWidget(second);
  StatusBar1->setSizeGripEnabled(true);
  layout->addWidget(StatusBar1);
  // ApplyFont sizes the number margin, NumberLines numbers the first line, and the status shows
  // "0001 : 001".
  ApplyFont();
  NumberLines();
  SynEdit1StatusChange(0, 0);

  connect(ToolButton1, &QToolButton::clicked, this, &TScriptForm::ToolButton1Click);
  connect(ToolButton2, &QToolButton::clicked, this, &TScriptForm::ToolButton2Click);
  connect(ToolButton4, &QToolButton::clicked, this, &TScriptForm::ToolButton4Click);
  connect(SynEdit1, &QsciScintilla::textChanged, this, &TScriptForm::SynEdit1Change);
  connect(SynEdit1, &QsciScintilla::cursorPositionChanged, this, &TScriptForm::SynEdit1StatusChange);
  connect(SynEdit1, &QsciScintilla::linesChanged, this, &TScriptForm::NumberLines);
  connect(SynEdit1, &QsciScintillaBase::SCN_MODIFIED, this,
          [this](int position, int modification, const char*, int, int linesAdded, int, int, int, int, int) {
            MarkChangedLines(position, modification, linesAdded);
          });
  // Ctrl+S and Ctrl with the wheel reach the editor's widget or its viewport.
  SynEdit1->installEventFilter(this);
  // Wheel events arrive at the viewport, so the filter is installed there as well as on the
  // editor.
  SynEdit1->viewport()->installEventFilter(this);
}

// ---- Showing, saving, closing ---------------------------------------------------

void TScriptForm::LoadEditor() {
  setWindowTitle(kCaption);
  SetEditorText(main_->ScriptText);
}

void TScriptForm::ShowEditor() {
  LoadEditor();
  exec();
}

void TScriptForm::SetEditorText(const QString& text) {
  // Loading is no change of the user's: no caption mark, no change marks.
  loading_ = true;
  SynEdit1->setText(text);
  // Marks from a previously loaded text would point at the wrong lines.
  SynEdit1->markerDeleteAll();
  SynEdit1->setCursorPosition(0, 0);
  loading_ = false;
  // The status shows the caret moved to the start.
  SynEdit1StatusChange(0, 0);
}

void TScriptForm::ToolButton2Click() {
  // The text goes only to the main window's ScriptText; no file is written here.
  main_->ScriptText = SynEdit1->text();
  setWindowTitle(kCaption);
  // Lines changed before the save are marked as saved.
  for (int line = SynEdit1->markerFindNext(0, 1 << kChangedMarker); line >= 0;
       line = SynEdit1->markerFindNext(line + 1, 1 << kChangedMarker)) {
    SynEdit1->markerDelete(line, kChangedMarker);
    SynEdit1->markerAdd(line, kSavedMarker);
  }
}

void TScriptForm::done(int result) {
  // Every way of closing, including Esc, first offers to save.
  FormClose();
  QDialog::done(result);
}

void TScriptForm::FormClose() {
  // An unmarked caption means nothing changed since loading or saving. When the user declines, the
  // edits stay only in the editor until the next LoadEditor replaces them.
  if (windowTitle() == kCaption) return;
  if (main_->Prompt()->Confirm(QStringLiteral("Confirmation"),
                               QStringLiteral("Script has been modified.\r\n\r\nPres OK to save or NO to discard changes."),
                               false))
    ToolButton2Click();
}

void TScriptForm::ToolButton4Click() { OpenFolder(ProgramFolder + QStringLiteral("examples")); }

// ---- Compiling ---------------------------------------------------------------------

QString TScriptForm::EditorLines() const {
  QString text = SynEdit1->text();
  // Example: "a\nb" becomes "a\nb\n", while "a\n" and an empty text stay as they are, so bif.dat
  // always starts on a line of its own.
  if (!text.isEmpty() && !text.endsWith('\n')) text += '\n';
  return text;
}

void TScriptForm::PSScript1Compile(pascal::TCompiler& compiler) {
  RegisterScriptNames(compiler, [this] { main_->AddLog(QStringLiteral("AddMethod failed"), LogKindColor(lkError)); });
}

bool TScriptForm::CompileScript() {
  // A read failure throws out of this method; ToolButton1Click catches it, but CompileFromSettings
  // passes it on.
  const QByteArray data = ReadBinFile(ProgramFolder + QStringLiteral("data/bif.dat"));
  // The user's lines come first, so positions in them count from the start of the source.
  const QString source = EditorLines() + QString::fromUtf8(data);
  pascal::TCompiler compiler;
  compiler.MainFileName = "main.pas";
  PSScript1Compile(compiler);
  const bool ok = compiler.Compile(source.toStdString());
  if (!ok) {
    for (const pascal::TMessage& m : compiler.Messages())
      main_->AddLog(QStringLiteral("Compile: ") + QString::fromStdString(m.Format(compiler.MainFileName)),
                    MessageColor(m.Kind));
  } else {
    main_->AddLog(QStringLiteral("script successfully compiled."), LogKindColor(lkSuccess));
  }
  return ok;
}

bool TScriptForm::CompileFromSettings() {
  // Replaces any unsaved edits in the editor with the main window's stored script.
  SetEditorText(main_->ScriptText);
  return CompileScript();
}

void TScriptForm::ToolButton1Click() {
  try {
    CompileScript();
  } catch (const std::exception& e) {
    main_->Prompt()->Error(QStringLiteral("Error"), QString::fromStdString(e.what()));
  }
}

void TScriptForm::Print(const QString& format, const QVariantList& args) {
  main_->AddLog(QStringLiteral("script: ") + FormatScriptText(format, args), kPrintColor);
}

// ---- Editor events -------------------------------------------------------------------

void TScriptForm::SynEdit1Change() {
  if (!loading_) setWindowTitle(kModifiedCaption);
}

void TScriptForm::SynEdit1ProcessUserCommand(int command) {
  if (command == kSaveCommand) ToolButton2Click();
}

void TScriptForm::SynEdit1StatusChange(int line, int column) {
  // One-based and zero-padded: line index 11, column index 2 shows "0012 : 003".
  caretPanel_->setText(QString::asprintf("%04d : %03d", line + 1, column + 1));
}

QString TScriptForm::StatusText() const { return caretPanel_->text(); }

bool TScriptForm::SynEdit1MouseWheelUp(Qt::KeyboardModifiers modifiers) {
  // Without Ctrl the wheel is not taken, so the editor scrolls as usual.
  if (!(modifiers & Qt::ControlModifier)) return false;
  SetFontSize(fontSize_ + 1);
  return true;
}

bool TScriptForm::SynEdit1MouseWheelDown(Qt::KeyboardModifiers modifiers) {
  if (!(modifiers & Qt::ControlModifier)) return false;
  SetFontSize(fontSize_ - 1);
  return true;
}

void TScriptForm::SetFontSize(int size) {
  // At a limit the size stays put and ApplyFont is skipped, yet the wheel is still reported as
  // taken.
  size = qBound(kMinFontSize, size, kMaxFontSize);
  if (size == fontSize_) return;
  fontSize_ = size;
  ApplyFont();
}

bool TScriptForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Only exactly Ctrl counts; Ctrl+Shift+S passes on to the editor.
    if (key->key() == Qt::Key_S && key->modifiers() == Qt::ControlModifier) {
      SynEdit1ProcessUserCommand(kSaveCommand);
      return true;
    }
  } else if (event->type() == QEvent::Wheel) {
    // Ctrl with the wheel sizes the font instead of the editor's own zoom.
    auto* wheel = static_cast<QWheelEvent*>(event);
    const int delta = wheel->angleDelta().y();
    const Qt::KeyboardModifiers modifiers = wheel->modifiers();
    bool taken = modifiers & Qt::ControlModifier;  // a sideways turn with Ctrl does nothing
    if (delta > 0) taken = SynEdit1MouseWheelUp(modifiers);
    else if (delta < 0) taken = SynEdit1MouseWheelDown(modifiers);
    if (taken) return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TScriptForm::ApplyFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // Consolas is tried first, then the system's fixed font.
  font.setFamilies({QStringLiteral("Consolas"), font.family()});
  font.setPointSize(fontSize_);
  lexer_->setDefaultFont(font);
  lexer_->setFont(font);
  SynEdit1->setMarginsFont(font);
  // The width fits five digits in the current font and is recomputed whenever the size changes.
  SynEdit1->setMarginWidth(kNumberMargin, QStringLiteral("00000"));
}

void TScriptForm::NumberLines() {
  // Line 1 and every fifth line show their number, the others a dot.
  const int lines = SynEdit1->lines();
  // The margin text is rebuilt only when the line count changes.
  if (lines == numberedLines_) return;
  numberedLines_ = lines;
  SynEdit1->clearMarginText();
  for (int i = 0; i < lines; ++i) {
    const int n = i + 1;
    SynEdit1->setMarginText(i, n == 1 || n % 5 == 0 ? QString::number(n) : QStringLiteral("\u00B7"),
                            QsciScintillaBase::STYLE_LINENUMBER);
  }
}

void TScriptForm::MarkChangedLines(int position, int modification, int linesAdded) {
  // Style or marker changes and changes made while loading mark nothing.
  if (loading_ || !(modification & (QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT))) return;
  const int first = int(SynEdit1->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, position));
  // Marks the first touched line and each added line below it; a deletion (negative linesAdded)
  // marks only the first.
  const int last = first + qMax(0, linesAdded);
  for (int line = first; line <= last; ++line) {
    // A saved line edited again loses its green mark and gets the yellow one.
    SynEdit1->markerDelete(line, kSavedMarker);
    if (!(SynEdit1->markersAtLine(line) & (1 << kChangedMarker))) SynEdit1->markerAdd(line, kChangedMarker);
  }
}

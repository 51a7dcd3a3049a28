/*
 * The downloader's main window: a memory map panel on the left, a grid of buttons, six bin rows
 * and a coloured log on the right, and File, Tools and Help menus. Settings are loaded once, on
 * the first show after the rows exist; a file that cannot be read is marked so that it is never
 * written over. Start saves the settings, checks the options and rows, replaces any earlier
 * downloader with one chosen by port name, wires its callbacks back into the rows, log and
 * buttons, hands it the ticked valid rows and activates it; its state changes then drive the
 * buttons through UpdateButtons. Handlers run inside Guard, which shows a std::exception as an
 * error through the prompt, and SetPrompt can replace that prompt.
 */
#include "FormMain.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "downloaderU.h"
#include "downloaderdapalder.h"
#include "formabout.h"
#include "formbin.h"
#include "formdump.h"
#include "formprop.h"
#include "formscript.h"
#include "inifile.h"
#include "logwrap.h"
#include "qtprompt.h"
#include "utils.h"

namespace {

// One colour per row index; BuildRows makes six rows and gives row i the colour kRowColors[i].
const QColor kRowColors[6] = {{0, 231, 255}, {105, 237, 126}, {234, 171, 0},
                              {255, 86, 0},  {72, 125, 88},   {142, 167, 0}};

// The system's fixed-pitch font, so that log columns and address digits line up.
QFont FixedFont(int pixelSize) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPixelSize(pixelSize);
  return f;
}

// adjustSize gives the label its final height at once, which LayoutMemoryMap uses to centre it on
// an address's row.
QLabel* AddressLabel(QWidget* parent, const QString& text, const QColor& color) {
  auto* l = new QLabel(text, parent);
  l->setFont(FixedFont(12));
  l->setAutoFillBackground(true);
  QPalette p = l->palette();
  p.setColor(QPalette::Window, QColor(192, 192, 192));
  p.setColor(QPalette::WindowText, color);
  l->setPalette(p);
  l->adjustSize();
  return l;
}

// The reserved block below the flash: silver with a diagonal cross hatch.
class HatchFrame : public QFrame {
public:
  using QFrame::QFrame;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Silver first, then a black DiagCrossPattern brush, which draws only the hatch lines, so the
    // silver shows between them.
    p.fillRect(rect(), QColor(192, 192, 192));
    p.fillRect(rect(), QBrush(Qt::black, Qt::DiagCrossPattern));
  }
};

// kLogExtent is the width each entry claims in EntrySize, so its background colour runs across and
// the horizontal scroll bar covers it; kLogIndent is passed to WrapLogLines with each entry.
constexpr int kLogExtent = 2000;
constexpr int kLogIndent = 15;  // the width of the time in front of an entry, "[hh:mm:ss.zzz] "

// The log list. Its entries show their lines broken to the width it shows,
// so that none is cut at its right edge; Ctrl+C copies the selected lines.
class LogList : public QListWidget {
public:
  // Set by the window to its copy handler; keyReleaseEvent calls it on Ctrl+C.
  std::function<void()> OnCopy;
  using QListWidget::QListWidget;

  // Blank space left and right of an entry's text.
  int TextMargin() const { return style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1; }
  // The lines of an entry as they are shown: broken to the list's width
  // less the margins and a vertical scroll bar, whether or not one shows
  // (so that one coming or going breaks no line anew).
  QStringList LinesOf(const QString& text) const {
    // Worked out on first use, since entries are sized as they are added, possibly before any
    // resize; after that only resizeEvent changes it.
    if (textWidth_ < 0) textWidth_ = TextWidth();
    return WrapLogLines(text, fontMetrics(), textWidth_, kLogIndent);
  }
  // An entry is as high as its lines, and as wide as the sideways extent so
  // that its colour runs across.
  QSize EntrySize(const QString& text) const {
    const QFontMetrics metrics = fontMetrics();
    // One line's height, one line spacing per further line, and 2 for a pixel above and below;
    // with a height of 17 and a spacing of 18, three lines give 17 + 36 + 2 = 55.
    return QSize(kLogExtent, metrics.height() + int(LinesOf(text).size() - 1) * metrics.lineSpacing() + 2);
  }

protected:
  void resizeEvent(QResizeEvent* e) override {
    QListWidget::resizeEvent(e);
    // Broken anew to the new width; the entries change their heights quietly
    // and the list is laid out once.
    const int width = TextWidth();
    // A change of height only, such as a splitter drag, leaves the width and so every entry as it
    // is.
    if (width == textWidth_) return;
    textWidth_ = width;
    {
      // Blocking the model's signals keeps each setSizeHint from asking for a layout of its own;
      // the single delayed layout below follows instead.
      const QSignalBlocker quiet(model());
      for (int i = 0; i < count(); ++i) item(i)->setSizeHint(EntrySize(item(i)->text()));
    }
    scheduleDelayedItemsLayout();
    viewport()->update();
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    // Only Ctrl with C matches here; Ctrl+Shift+C copies nothing.
    if (e->key() == Qt::Key_C && e->modifiers() == Qt::ControlModifier && OnCopy) OnCopy();
    QListWidget::keyReleaseEvent(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Swallowing the press keeps the base class from copying on its own as well.
    if (e->matches(QKeySequence::Copy)) return;  // handled on release, as one copy
    QListWidget::keyPressEvent(e);
  }

private:
  int TextWidth() const {
    // The viewport's largest width, which leaves out scroll bars, less one bar's extent and both
    // margins: 600 pixels, a 16-pixel bar and margins of 3 give 578, bar shown or not.
    return maximumViewportSize().width() -
           style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar()) - 2 * TextMargin();
  }

  mutable int textWidth_ = -1;  // the width the entries' lines are broken to
};

// Draws a log entry: its colour across its rectangle (a selected entry
// keeps the selection colours) and its lines, as the list breaks them, one
// below the other from the rectangle's top-left corner.
class LogEntryDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    // initStyleOption fills the text, font and palette; the Text colour comes from the item's
    // foreground, which AddLog sets black.
    initStyleOption(&opt, index);
    const QString text = index.data(Qt::DisplayRole).toString();
    const auto* list = dynamic_cast<const LogList*>(opt.widget);
    // Outside a LogList the text is broken only where it holds newlines.
    const QStringList lines = list ? list->LinesOf(text) : text.split('\n');
    // With the text cleared the style draws the background, selection and focus but no text; the
    // lines are drawn below instead.
    opt.text.clear();
    const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const QFontMetrics metrics(opt.font);
    const int margin = list ? list->TextMargin() : 1;
    // The first baseline sits one pixel below the top plus the ascent, matching the 2 pixels
    // EntrySize adds.
    QPoint baseline(opt.rect.left() + margin, opt.rect.top() + 1 + metrics.ascent());
    for (const QString& text : lines) {
      painter->drawText(baseline, text);
      baseline.ry() += metrics.lineSpacing();
    }
    painter->restore();
  }
};

}  // namespace

// The last argument that does not start with ':' and names an existing file wins: with "a.ini" and
// "b.ini" both present, "b.ini"; with none, settings.ini in the program's folder.
QString ChooseSettingsFile(const QStringList& arguments, const QString& exeFolder) {
  QString file;
  for (const QString& a : arguments)
    if (!a.startsWith(':') && QFileInfo(a).isFile()) file = a;
  if (file.isEmpty()) file = exeFolder + QStringLiteral("settings.ini");
  return file;
}

QColor LogKindColor(int kind) {
  switch (kind) {
    // Kinds not listed here get white.
    case lkError: return QColor(255, 100, 100);
    case lkWarning: return QColor(255, 255, 100);
    case lkSuccess: return QColor(100, 255, 100);
    case lkNotice: return QColor(150, 158, 250);
    default: return QColor(Qt::white);
  }
}

TDownloader* CreateDownloader(const TPortSettings& portSettings, TOperations* operations, TOpBatch* batch) {
  TDownloader* dl;
  // A port name starting with "DAPLink", in any case, picks the DAPLink Alder downloader; any
  // other name the UART one. Both get the port settings before they are returned, and the caller
  // owns the result.
  if (portSettings.Port().startsWith(QLatin1String("DAPLink"), Qt::CaseInsensitive))
    dl = new TDownloaderDAPLinkAlder(operations, batch);
  else
    dl = new TDownloaderUART(operations, batch);
  dl->ApplyPortSettings(portSettings);
  return dl;
}

TMainForm::TMainForm(const QStringList& arguments, QWidget* parent) : QMainWindow(parent) {
  // ownPrompt_ keeps the default prompt alive; prompt_ is the one used, which SetPrompt can
  // replace.
  ownPrompt_ = std::make_unique<TQtPrompt>(this);
  prompt_ = ownPrompt_.get();
  Operations = new TOperations(this);
  Batch = new TOpBatch(this);
  PortSettings = new TPortSettings(this);

  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* hbox = new QHBoxLayout(central);
  hbox->setContentsMargins(4, 4, 4, 4);

  // Left column: the memory map in load view.
  mapPanel_ = new QWidget(central);
  mapPanel_->setFixedWidth(150);
  auto* title = new QLabel(QStringLiteral("Memory\nMap\n(Load View)"), mapPanel_);
  title->setAlignment(Qt::AlignCenter);
  title->setGeometry(0, 0, 150, 54);
  FullMemShape = new QFrame(mapPanel_);
  // LayoutMemoryMap reads this shape's position and height to place every other shape and label of
  // the map.
  FullMemShape->setGeometry(10, 70, 38, 640);
  FullMemShape->setFrameShape(QFrame::Box);
  FullMemShape->setToolTip(QStringLiteral("Memory map (load view)"));
  Flash2Shape = new QFrame(mapPanel_);
  // A first size only; LayoutMemoryMap sets it to the upper half of the flash.
  Flash2Shape->setGeometry(10, 70, 38, 320);
  Flash2Shape->setStyleSheet(QStringLiteral("background: #d3d3d3; border: 1px dotted gray;"));
  Flash2Shape->setToolTip(FullMemShape->toolTip());
  RomMemShape = new HatchFrame(mapPanel_);
  auto* reserved = new QLabel(QStringLiteral("\u25C0 Reserved"), mapPanel_);
  reserved->setObjectName(QStringLiteral("ReservedLabel"));
  // These two get their text in LayoutMemoryMap; the low and zero labels keep fixed text and are
  // found there by object name.
  MaxAddrLabel = AddressLabel(mapPanel_, QString(), QColor(128, 0, 128));
  HalfAddrLabel = AddressLabel(mapPanel_, QString(), Qt::red);
  auto* lowLabel = AddressLabel(mapPanel_, QStringLiteral("0x0000 4000"), QColor(0, 128, 0));
  auto* zeroLabel = AddressLabel(mapPanel_, QStringLiteral("0x0000 0000"), Qt::black);
  lowLabel->setObjectName(QStringLiteral("LowAddrLabel"));
  zeroLabel->setObjectName(QStringLiteral("ZeroAddrLabel"));
  hbox->addWidget(mapPanel_);
  auto* rule = new QFrame(central);
  rule->setFrameShape(QFrame::VLine);
  rule->setFrameShadow(QFrame::Sunken);
  hbox->addWidget(rule);

  // Right part: buttons, rows, log.
  auto* right = new QVBoxLayout;
  auto* buttons = new QGridLayout;
  // Places a button in the grid; an empty hint leaves it without a tooltip.
  auto button = [&](const QString& text, const QString& hint, int row, int col) {
    auto* b = new QPushButton(text, central);
    if (!hint.isEmpty()) b->setToolTip(hint);
    buttons->addWidget(b, row, col);
    return b;
  };
  StartBtn = button(QStringLiteral("Start"), QStringLiteral("Start download"), 0, 0);
  LoadBtn = button(QStringLiteral("Load"),
                   QStringLiteral("NVL-DAP-Link: Same as \"Load\" button on dev-board.\r\nOther Debuggers: Not works."), 0, 1);
  ForceBtn = button(QStringLiteral("Force"), QStringLiteral("Start downloading directly without device handshaking."), 0, 2);
  ScriptBtn = button(QStringLiteral("Script"), QString(), 0, 3);
  UartSetup = button(QStringLiteral("Setup Port..."), QStringLiteral("Configure UART port parameters for download."), 0, 4);
  RestartBtn = button(QStringLiteral("Restart"), QStringLiteral("Retart download, wait for device."), 1, 0);
  StopBtn = button(QStringLiteral("Abort"), QStringLiteral("Abort download"), 1, 1);
  OptionsBtn1 = button(QStringLiteral("Batch..."), QString(), 1, 3);
  OptionsBtn = button(QStringLiteral("Options..."), QString(), 1, 4);
  // Load and Force stay off until a downloader waits for the device, when UpdateButtons enables
  // them.
  LoadBtn->setEnabled(false);
  ForceBtn->setEnabled(false);
  right->addLayout(buttons);

  auto* splitter = new QSplitter(Qt::Vertical, central);
  auto* scroll = new QScrollArea(splitter);
  scroll->setObjectName(QStringLiteral("ScrollBox1"));
  scroll->setWidgetResizable(true);
  auto* rowsHost = new QWidget(scroll);
  rowsBox_ = new QVBoxLayout(rowsHost);
  rowsBox_->setContentsMargins(0, 0, 20, 0);
  rowsBox_->addStretch(1);
  scroll->setWidget(rowsHost);
  auto* logBox = new LogList(splitter);
  LogBox = logBox;
  LogBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
  LogBox->setFont(FixedFont(14));
  LogBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  LogBox->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* clear = new QAction(QStringLiteral("Clear"), LogBox);
  auto* copy = new QAction(QStringLiteral("Copy Log"), LogBox);
  LogBox->addAction(clear);
  LogBox->addAction(copy);
  connect(clear, &QAction::triggered, this, &TMainForm::ClearClick);
  connect(copy, &QAction::triggered, this, &TMainForm::ActionCopyLogExecute);
  // Ctrl+C in the log runs the same copy as the context menu's "Copy Log".
  logBox->OnCopy = [this] { ActionCopyLogExecute(); };
  LogBox->setItemDelegate(new LogEntryDelegate(LogBox));
  splitter->setStretchFactor(0, 0);
  // The log takes any extra height as the window grows, and neither pane can be collapsed.
  splitter->setStretchFactor(1, 1);
  splitter->setChildrenCollapsible(false);
  splitter->setSizes({286, 414});  // the rows' box starts 286 pixels high
  right->addWidget(splitter, 1);
  hbox->addLayout(right, 1);

  // Menus.
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  OpenIniFile = file->addAction(QStringLiteral("Open .ini File ..."));
  FileMerge = file->addAction(QStringLiteral("Merge && Export ..."));
  ActionImportHex = file->addAction(QStringLiteral("Import Intel Hex file ..."));
  file->addSeparator();
  ExitAction = file->addAction(QStringLiteral("Exit"));
  QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
  ToolFlashDump = tools->addAction(QStringLiteral("Flash Dump"));
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  AboutAction = help->addAction(QStringLiteral("About..."));
  resize(858, 800 + menuBar()->sizeHint().height());  // a client area of 858 by 800 below the menu

  PropForm = new TPropForm(this);
  AboutForm = new TAboutForm(this);
  ScriptForm = new TScriptForm(this);
  DumpForm = new TDumpForm(prompt_, this);
  DumpForm->Dumper()->OnLog = [this](TFlashDumper*, const QString& text, int kind) {
    AddLog(text, LogKindColor(kind));
  };

  connect(StartBtn, &QPushButton::clicked, this, &TMainForm::StartBtnClick);
  connect(StopBtn, &QPushButton::clicked, this, &TMainForm::StopBtnClick);
  connect(RestartBtn, &QPushButton::clicked, this, &TMainForm::RestartBtnClick);
  connect(ForceBtn, &QPushButton::clicked, this, &TMainForm::ForceBtnClick);
  connect(LoadBtn, &QPushButton::clicked, this, &TMainForm::LoadBtnClick);
  connect(ScriptBtn, &QPushButton::clicked, this, &TMainForm::ScriptBtnClick);
  connect(UartSetup, &QPushButton::clicked, this, &TMainForm::UartSetupClick);
  connect(OptionsBtn, &QPushButton::clicked, this, &TMainForm::OnOptionsBtnClick);
  connect(OptionsBtn1, &QPushButton::clicked, this, &TMainForm::OptionsBtn1Click);
  connect(OpenIniFile, &QAction::triggered, this, &TMainForm::OpenIniFileExecute);
  connect(FileMerge, &QAction::triggered, this, &TMainForm::FileMergeExecute);
  connect(ActionImportHex, &QAction::triggered, this, &TMainForm::ActionImportHexExecute);
  connect(ExitAction, &QAction::triggered, this, &TMainForm::MenuItem2Click);
  connect(ToolFlashDump, &QAction::triggered, this, &TMainForm::ToolFlashDumpExecute);
  connect(AboutAction, &QAction::triggered, this, &TMainForm::MenuItem4Click);

  // The application's title (the caption of plain message boxes) becomes the
  // window's caption; the display name stays empty, since Qt would append it
  // to the caption of every window.
  QApplication::setApplicationDisplayName(QString());
  QApplication::setApplicationName(QString::fromLatin1(kAppCaption));
  setWindowTitle(QString::fromLatin1(kAppCaption));
  // Chosen before the window shows; LoadSettings reads it in showEvent, and every save writes it.
  IniFile = ChooseSettingsFile(arguments, ExeFolder());
  setWindowTitle(QStringLiteral("%1 - %2").arg(QString::fromLatin1(kAppCaption), IniFile));
}

TMainForm::~TMainForm() {
  // A window that never started a download has no downloader to free.
  if (!Downloader) return;
  TDownloader* old = Downloader.data();
  Downloader.clear();
  // Read before Release and SetActive(false) act on the downloader, to decide whether it is
  // deleted here.
  bool busy = old->WorkerRunning();
  old->Release();  // the window is going: no more callbacks into it
  if (old->IsActive()) old->SetActive(false);
  if (!busy) delete old;  // otherwise it frees itself when its worker call ends
}

void TMainForm::SetPrompt(IPrompt* prompt) {
  // The dump form gets the same prompt, so its messages go the same way as the window's.
  prompt_ = prompt;
  DumpForm->SetPrompt(prompt);
}

void TMainForm::Guard(const std::function<void()>& handler) {
  // Only a std::exception is shown; anything else is not caught here.
  try {
    handler();
  } catch (const std::exception& e) {
    prompt_->Error(QStringLiteral("Error"), QString::fromStdString(e.what()));
  }
}

// ---- Start-up ---------------------------------------------------------------

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Only the first show builds the rows and loads settings; later shows change nothing.
  if (shown_) return;
  shown_ = true;
  BuildRows();
  // Rows come first because LoadSettings fills each one; a read error is shown in a box and
  // start-up goes on.
  Guard([this] { LoadSettings(); });
  LayoutMemoryMap();
  SetIdle(true);
}

void TMainForm::BuildRows() {
  // Six rows, each with its own shape on the map panel; browsing goes through prompt_, so a
  // replaced prompt serves the rows as well.
  for (int i = 0; i < 6; ++i) {
    auto* shape = new QFrame(mapPanel_);
    auto* row = new TBinSelForm;
    row->BrowseFile = [this] {
      return prompt_->OpenFile(QStringLiteral("Choose your file..."),
                               QStringLiteral("Bin files (*.bin)|*.bin|All files (*.*)|*.*"));
    };
    // Captions count from 1, as the row numbers given to the downloader in StartBtnClick do.
    row->CreateRow(rowsBox_, QStringLiteral("Burn Bin #%1").arg(i + 1), FullMemShape, shape, kRowColors[i]);
    Rows.push_back(row);
  }
}

void TMainForm::LayoutMemoryMap() {
  const int top = FullMemShape->y(), h = FullMemShape->height();
  // MapY turns an address into a pixel row of the full memory shape.
  auto y = [&](uint32_t a) { return MapY(a, top, h); };
  MaxAddrLabel->setText(FormatMapAddress(FLASH_HIGH));
  MaxAddrLabel->adjustSize();
  MaxAddrLabel->move(FullMemShape->x() + FullMemShape->width() + 6, top - MaxAddrLabel->height() / 2);
  // The middle of the flash range, by integer division.
  const uint32_t half = FLASH_LOW + (FLASH_HIGH - FLASH_LOW) / 2;
  HalfAddrLabel->setText(FormatMapAddress(half));
  HalfAddrLabel->adjustSize();
  RomMemShape->setGeometry(FullMemShape->x(), y(FLASH_LOW), FullMemShape->width(), y(FLASH_LOW) - y(0x8000));
  // The upper half of the flash, from the top of the full shape down to the middle address's row,
  // is shaded.
  Flash2Shape->setGeometry(FullMemShape->x(), top, FullMemShape->width(), y(half) - top);
  HalfAddrLabel->move(FullMemShape->x() + FullMemShape->width() + 6,
                      Flash2Shape->y() + Flash2Shape->height() - HalfAddrLabel->height() / 2);
  const int labelX = FullMemShape->x() + FullMemShape->width() + 6;
  if (auto* low = mapPanel_->findChild<QLabel*>(QStringLiteral("LowAddrLabel")))
    low->move(labelX, y(FLASH_LOW) - low->height());
  if (auto* reserved = mapPanel_->findChild<QLabel*>(QStringLiteral("ReservedLabel"))) {
    reserved->adjustSize();
    reserved->move(labelX, RomMemShape->y() + RomMemShape->height() / 2 - reserved->height() / 2 + 8);
  }
  if (auto* zero = mapPanel_->findChild<QLabel*>(QStringLiteral("ZeroAddrLabel")))
    zero->move(labelX, RomMemShape->y() + RomMemShape->height() + 14);
  // The two shapes go beneath their siblings, the full shape lowest, so the rows' shapes and the
  // labels draw over them.
  Flash2Shape->lower();
  FullMemShape->lower();
  // Each row places its own shape once the map is laid out.
  for (TBinSelForm* r : Rows) r->UpdateMapShape();
}

// ---- Log ----------------------------------------------------------------------

// One entry per message. A message of several lines shows them all: the
// lines after the first continue it, indented past the time, in its colour.
void TMainForm::AddLog(const QString& text, const QColor& color) {
  // Past 10000 entries the whole log is cleared, not trimmed.
  if (LogBox->count() > 10000) LogBox->clear();
  const QString time = QTime::currentTime().toString(QStringLiteral("[hh:mm:ss.zzz] "));
  // Cut to 200 characters first; CRLF is replaced before a lone CR, so a CRLF gives one break, not
  // two.
  QStringList lines = text.left(200).replace(QLatin1String("\r\n"), QLatin1String("\n")).replace('\r', '\n').split('\n');
  for (qsizetype i = 1; i < lines.size(); ++i)
    if (!lines[i].isEmpty()) lines[i].prepend(QString(time.size(), ' '));
  auto* item = new QListWidgetItem(time + lines.join('\n'));
  item->setBackground(color);
  item->setForeground(Qt::black);
  // The size is set as the entry is added, so its height fits its broken lines; the cast holds
  // because LogBox was made as a LogList.
  item->setSizeHint(static_cast<LogList*>(LogBox)->EntrySize(item->text()));
  LogBox->addItem(item);
  // Each new entry becomes the only selection and is scrolled into view.
  LogBox->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
  LogBox->scrollToItem(item);
}

void TMainForm::AddLogFmt(const QColor& color, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const QString text = QString::vasprintf(format, args);
  va_end(args);
  AddLog(text, color);
}

void TMainForm::ClearClick() { LogBox->clear(); }

void TMainForm::ActionCopyLogExecute() {
  QString text;
  for (int i = 0; i < LogBox->count(); ++i)
    if (LogBox->item(i)->isSelected()) text += LogBox->item(i)->text().replace('\n', QLatin1String("\r\n")) + QStringLiteral("\r\n");
  QApplication::clipboard()->setText(text);
}

// ---- Idle state and settings -----------------------------------------------------

void TMainForm::SetIdle(bool idle) {
  // Idle enables everything that sets up a download and disables Abort and Restart; busy does the
  // opposite.
  OptionsBtn->setEnabled(idle);
  for (TBinSelForm* r : Rows) r->setEnabled(idle);
  UartSetup->setEnabled(idle);
  OptionsBtn1->setEnabled(idle);
  StartBtn->setEnabled(idle);
  ScriptBtn->setEnabled(idle);
  StopBtn->setEnabled(!idle);
  RestartBtn->setEnabled(!idle);
  // These actions follow the Start button.
  OpenIniFile->setEnabled(idle);
  ToolFlashDump->setEnabled(idle);
  ActionImportHex->setEnabled(idle);
}

void TMainForm::SaveSettings() {
  if (settingsUnreadable_) return;  // the user was told at start
  // Every row is written, ticked or not.
  TIniFile ini(IniFile);
  std::vector<TBinRowIni> rows;
  for (TBinSelForm* r : Rows) rows.push_back(r->ToIni());
  SaveSettingsFile(ini, *PortSettings, ScriptText, *Operations, *Batch, rows);
}

void TMainForm::LoadSettings() {
  TIniFile ini(IniFile);
  if (!ini.ReadError().isEmpty()) {
    // Saved over, the file would lose its rows and sections.
    settingsUnreadable_ = true;
    throw std::runtime_error(QStringLiteral("Unable to read settings file \"%1\": %2\n\n"
                                            "Its settings are not used, and it is not written while the program runs.")
                                 .arg(IniFile, ini.ReadError())
                                 .toStdString());
  }
  // With no file every setting keeps its default.
  if (!QFileInfo::exists(IniFile)) return;
  // One entry per row, so that each row, even one the file leaves out, gets FromIni.
  std::vector<TBinRowIni> rows(Rows.size());
  LoadSettingsFile(ini, *PortSettings, ScriptText, *Operations, *Batch, rows);
  for (size_t i = 0; i < Rows.size(); ++i) Rows[i]->FromIni(rows[i]);
}

// ---- Download control ----------------------------------------------------------------

bool TMainForm::CheckOptions() {
  const bool download = Operations->Download(), verify = Operations->VerifyDownload()->Enabled();
  TOpSetEntry* entry = Operations->SetEntryAddress();
  // Refused when none of download, verify, set entry address or launch is chosen.
  if (!download && !verify && !entry->Enabled() && !Operations->LaunchApp()) {
    prompt_->Warning(QStringLiteral("Warning"), QStringLiteral("Nothing is selected.\n\nPlease select one or more actions."));
    return false;
  }
  if (Operations->UseScript() && !ScriptForm->CompileFromSettings()) {
    prompt_->Error(QStringLiteral("Error"), QStringLiteral("There are errors in script."));
    return false;
  }
  // An entry address outside every memory class is refused.
  if (entry->Enabled() && MemClassOf(entry->Value()) == mcNone) {
    prompt_->Error(QStringLiteral("Error"), QStringLiteral("Entry address is out of valid range."));
    return false;
  }
  if (Batch->Enabled() && !Batch->Counter()->InvalidText().isEmpty()) {
    prompt_->Error(QStringLiteral("Error"), Batch->Counter()->InvalidText());
    return false;
  }
  // Rows are checked only when a download or a verify needs their files; the check reads them now.
  if (download || verify) return CheckBinRows(CheckRowsNow(), *prompt_);
  return true;
}

std::vector<TBinRowState> TMainForm::RowStates() const {
  std::vector<TBinRowState> rows;
  for (TBinSelForm* r : Rows)
    rows.push_back({r->IsChecked(), r->IsValid(), r->GetAddress(), r->FileSize(), r->Caption(), r->StatusText()});
  return rows;
}

std::vector<TBinRowState> TMainForm::CheckRowsNow(std::vector<QByteArray>* images) {
  for (TBinSelForm* r : Rows) {
    QByteArray bytes;
    // Only ticked rows are validated, but images gets one entry for every row, empty for an
    // unticked one, so images[i] stays with Rows[i].
    if (r->IsChecked()) r->ValidateBin(images ? &bytes : nullptr);
    if (images) images->push_back(bytes);
  }
  return RowStates();
}

void TMainForm::UpdateButtons(const TDownloader& dl) {
  // Idle only once the downloader has ended: while an aborted transfer still
  // runs, Start, Restart and the Flash Dump stay disabled, and Abort too.
  const bool ended = dl.Finished();
  SetIdle(ended);
  // Not ended yet closed means an abort is still winding down, so Abort and Restart stay off as
  // well.
  if (!ended && dl.State == dsClosed) {
    StopBtn->setEnabled(false);
    RestartBtn->setEnabled(false);
  }
  // Force and Load act only while the downloader waits for the device.
  ForceBtn->setEnabled(dl.State == dsWaiting);
  LoadBtn->setEnabled(dl.State == dsWaiting);
}

void TMainForm::DisposeDownloader() {
  // The downloader hears nothing of this window any more and is freed once
  // the running event has been handled and no worker call of it runs, so
  // that neither a step of it nor a worker's completion runs on freed memory.
  if (!Downloader) return;
  TDownloader* old = Downloader.data();
  // Cleared first, so nothing in this window reaches the old downloader through Downloader again.
  Downloader.clear();
  if (old->IsActive()) old->SetActive(false);
  old->Release();
}

void TMainForm::StartBtnClick() {
  Guard([this] {
    // Saved before any check, so the settings are kept even when Start is refused.
    SaveSettings();
    if (!CheckOptions()) return;
    // Any earlier downloader is let go before the new one is made.
    DisposeDownloader();
    TDownloader* dl = CreateDownloader(*PortSettings, Operations, Batch);
    Downloader = dl;
    dl->FamilyKey = QStringLiteral("alder");
    dl->SetDecoration(Decoration);
    dl->SetSettingsFile(IniFile);
    dl->OnSaveSettings = [this](TDownloader*) { Guard([this] { SaveSettings(); }); };
    dl->OnLog = [this](TDownloader*, const QString& text, int kind) { AddLog(text, LogKindColor(kind)); };
    dl->OnProgress = [this](TDownloader*, int row, qint64 pos) {
      // Rows count from 1; any other row number is ignored, here and in the item callbacks below.
      if (row >= 1 && row <= int(Rows.size())) Rows[size_t(row - 1)]->SetProgress(pos, true);
    };
    // Each state change sets the buttons anew from the downloader passed in.
    dl->OnStateChange = [this](TDownloader* d, int) { UpdateButtons(*d); };
    dl->OnError = [this](TDownloader*, const QString& text) { prompt_->Error(QStringLiteral("Error"), text); };
    dl->OnItemCheck = [this](TDownloader*, int row, const TBinCheck& check) {
      if (row >= 1 && row <= int(Rows.size())) Rows[size_t(row - 1)]->ShowCheck(check);
    };
    dl->OnItemFailed = [this](TDownloader*, int row, const QString& text) {
      if (row >= 1 && row <= int(Rows.size())) Rows[size_t(row - 1)]->ShowFailure(text);
    };
    if (Operations->UseScript() && !ScriptForm->CompileFromSettings()) {
      prompt_->Error(QStringLiteral("Error"), QStringLiteral("There are errors in script."));
      return;
    }
    if (dl->Validate()) {
      // The rows were checked just now; the user went on if they overlap.
      dl->AllowOverlap = FindOverlap(RowStates());
      dl->ClearItems();
      for (size_t i = 0; i < Rows.size(); ++i) {
        TBinSelForm* r = Rows[i];
        // Only ticked rows that passed their check are handed over, numbered from 1 as the
        // callbacks expect.
        if (r->IsChecked() && r->IsValid())
          dl->AddItem(int(i) + 1, r->GetFileName(), false, r->MemClass(), r->GetAddress());
      }
      dl->SetActive(true);
      // Progress starts only when activation took hold.
      if (dl->IsActive())
        for (TBinSelForm* r : Rows)
          if (r->IsChecked()) r->SetProgress(0, true);
    }
  });
}

void TMainForm::StopBtnClick() {
  Guard([this] {
    if (Downloader) Downloader->Abort();
    // Each row's progress is reset and hidden, with or without a downloader.
    for (TBinSelForm* r : Rows) r->SetProgress(0, false);
  });
}

void TMainForm::RestartBtnClick() {
  Guard([this] {
    // Back to waiting for the device, unless the downloader is closed.
    if (Downloader && Downloader->State != dsClosed) Downloader->SetState(dsWaiting);
  });
}

void TMainForm::ForceBtnClick() {
  Guard([this] {
    if (Downloader && Downloader->State == dsWaiting)
      Downloader->Force();
    else
      prompt_->Error(QStringLiteral("Error"), QStringLiteral("not avaliable now."));
  });
}

void TMainForm::LoadBtnClick() {
  Guard([this] {
    if (Downloader) Downloader->Load();
  });
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // A settings file that cannot be written is told in a box, or on the
  // console once no window is left to show one.
  try {
    // Saved first; a failure is shown in a box while the window is visible, otherwise printed to
    // stderr.
    SaveSettings();
  } catch (const std::exception& e) {
    if (isVisible() && !QCoreApplication::closingDown())
      prompt_->Error(QStringLiteral("Error"), QString::fromStdString(e.what()));
    else
      std::fprintf(stderr, "flashgate: %s\n", e.what());
  }
  // Abort is enabled only while a downloader has not ended, so a running download is aborted
  // before it is let go.
  if (StopBtn->isEnabled()) StopBtnClick();
  DisposeDownloader();
  QMainWindow::closeEvent(event);
}

// ---- Other commands -------------------------------------------------------------------

void TMainForm::UartSetupClick() { PropForm->Edit(PortSettings, QStringLiteral("Setup UART")); }

void TMainForm::OnOptionsBtnClick() { PropForm->Edit(Operations, QStringLiteral("Setup Downloading Options")); }

void TMainForm::OptionsBtn1Click() { PropForm->Edit(Batch, QStringLiteral("Setup Batch Options")); }

void TMainForm::MenuItem2Click() { close(); }

void TMainForm::MenuItem4Click() { AboutForm->exec(); }

void TMainForm::ScriptBtnClick() {
  ScriptForm->ShowEditor();
  Guard([this] { SaveSettings(); });
}

void TMainForm::OpenIniFileExecute() {
  Guard([this] {
    QString file = prompt_->OpenFile(QStringLiteral("Open"), QStringLiteral("ini File (*.ini)|*.ini|All files (*.*)|*.*"));
    if (file.isEmpty()) return;
    // The chosen file opens in a new process of the program, working in the file's folder; this
    // window then closes and the application quits.
    RunProcess(ExeFolder() + QStringLiteral("flashgate"), {file}, QFileInfo(file).absolutePath(), QString(), {});
    close();
    QApplication::quit();
  });
}

void TMainForm::ToolFlashDumpExecute() {
  // The dump uses the port settings as they are now.
  DumpForm->Dumper()->ApplyPortSettings(*PortSettings);
  DumpForm->exec();
}

void TMainForm::ActionImportHexExecute() {
  Guard([this] {
    QString file = prompt_->OpenFile(QStringLiteral("Open"), QStringLiteral("Intel Hex File (*.hex)|*.hex|All files (*.*)|*.*"));
    if (file.isEmpty()) return;
    TBinSectionArray sections;
    // A missing end-of-file record only warns; the sections read are still used.
    if (!LoadIntelHex(file, FLASH_PAGE_SIZE, 0xFF, sections))
      AddLog(QStringLiteral("%1 has no end-of-file record: the file may be cut short.").arg(ExtractFileName(file)),
             LogKindColor(lkWarning));
    if (sections.empty()) {
      prompt_->Error(QStringLiteral("Error"), QStringLiteral("The Intel HEX file \"%1\" holds no data.").arg(file));
      return;
    }
    // The images are written first: when one cannot be, no row changes and
    // none of them is left behind.
    std::vector<TBinSelForm*> free;
    for (TBinSelForm* r : Rows)
      if (!r->IsChecked()) free.push_back(r);
    QStringList files;
    try {
      // One file per section, at most as many as there are unticked rows; on any throw the files
      // written so far are removed and the error goes on to Guard.
      for (size_t i = 0; i < sections.size() && i < free.size(); ++i) files << WriteTempBinFile(sections[i].Bytes);
    } catch (...) {
      for (const QString& f : files) QFile::remove(f);
      throw;
    }
    // Section i goes to the i-th unticked row, in row order.
    for (qsizetype i = 0; i < files.size(); ++i) free[size_t(i)]->SetBin(sections[size_t(i)].Address, files[i], true);
    // Sections beyond the unticked rows are dropped, with a message.
    if (sections.size() > free.size()) prompt_->Message(QStringLiteral("Too many bin files."));
  });
}

void TMainForm::FileMergeExecute() {
  Guard([this] {
    // Works only while idle, when Start is enabled.
    if (!StartBtn->isEnabled()) return;
    // The ticked rows are checked against their files as they are now, and
    // the bytes that each check read are the ones merged.
    std::vector<QByteArray> images;
    // Any ticked row that fails its check is reported, and nothing is merged.
    if (ReportInvalidRows(CheckRowsNow(&images), *prompt_)) return;
    std::vector<TMergeInput> rows;
    bool flash = false, ram = false;
    for (size_t i = 0; i < Rows.size(); ++i) {
      TBinSelForm* r = Rows[i];
      if (!r->IsChecked()) continue;
      // images[i] belongs to Rows[i], as CheckRowsNow keeps them aligned.
      rows.push_back({r->GetAddress(), images[i], r->MemClass()});
      flash |= r->MemClass() == mcFlash;
      ram |= r->MemClass() == mcRam;
    }
    if (rows.empty()) return;
    QByteArray merged;
    uint32_t low = 0;
    QString error;
    if (flash && ram) {  // MergeImages explains why these cannot share a file
      MergeImages(rows, merged, low, error);
      prompt_->Error(QStringLiteral("Error"), error);
      return;
    }
    // Asked only once the rows are known to lie in one memory class.
    QString target = prompt_->SaveFile(QStringLiteral("Save"), QStringLiteral("Bin files (*.bin)|*.bin|All files (*.*)|*.*"));
    if (target.isEmpty()) return;
    // merged and low are filled by MergeImages; error holds the message on failure.
    if (!MergeImages(rows, merged, low, error)) {
      prompt_->Error(QStringLiteral("Error"), error);
      return;
    }
    WriteBinFile(target, merged);
  });
}

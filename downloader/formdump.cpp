/*
 * Builds the flash dump dialog. The two edits give a page-aligned start address and a page count.
 * The Dump button checks both and starts a TFlashDumper that fills dumpData_, and Save writes
 * those bytes to a file. The dumper reports back through callbacks: progress moves the bar as a
 * percentage of pageCount_, and completion re-enables both buttons and clears the dumper's active
 * flag. Closing or finishing the dialog clears that flag too, and the destructor resets the
 * callbacks so none calls into the form while it is torn down.
 */
#include "formdump.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "prompt.h"
#include "utils.h"

TDumpForm::TDumpForm(IPrompt* prompt, QWidget* parent) : QDialog(parent), prompt_(prompt) {
  setWindowTitle(QStringLiteral("Flash Dump"));
  setFixedSize(648, 212);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  LabeledEdit1 = new QLineEdit(QStringLiteral("0x4000"), this);
  LabeledEdit2 = new QLineEdit(QStringLiteral("20"), this);
  form->addRow(QStringLiteral("Start Address (boundary of pages):"), LabeledEdit1);
  form->addRow(QStringLiteral("Number of Pages:"), LabeledEdit2);
  layout->addLayout(form);
  auto* buttons = new QHBoxLayout;
  BitBtn1 = new QPushButton(QStringLiteral("Dump"), this);
  BtnSave = new QPushButton(QStringLiteral("Save ..."), this);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BtnSave);
  layout->addLayout(buttons);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setRange(0, 100);
  layout->addWidget(ProgressBar1);
  auto* note = new QLabel(QStringLiteral("Only UART is supported."), this);
  note->setStyleSheet(QStringLiteral("background: yellow;"));
  layout->addWidget(note);

  dumper_ = new TFlashDumper(this);
  // Both callbacks capture this; the destructor resets them, and OnLog as well, before the dumper,
  // a child of the form, goes away.
  dumper_->OnDone = [this](TFlashDumper*) { DumpDone(); };
  dumper_->OnProgress = [this](TFlashDumper*, int page, qint64) { DumpProgress(page); };
  connect(BitBtn1, &QPushButton::clicked, this, &TDumpForm::BitBtn1Click);
  connect(BtnSave, &QPushButton::clicked, this, &TDumpForm::BtnSaveClick);
}

TDumpForm::~TDumpForm() {
  dumper_->OnDone = nullptr;
  dumper_->OnLog = nullptr;
  dumper_->OnProgress = nullptr;
}

void TDumpForm::BitBtn1Click() {
  // A click while a dump runs is ignored, so dumpData_ is never cleared under a running dumper.
  if (dumper_->IsActive()) return;
  // Both are 32-bit numbers, and the pages lie in flash (the special page
  // above the images' region included): a value cut to fit would read other
  // pages than asked, or none.
  const std::optional<uint32_t> start = ParseAddress(LabeledEdit1->text());
  const std::optional<int64_t> count = ParseWholeNumber(LabeledEdit2->text());
  // pageCount_ takes the entered count even when a check below rejects it, and 0 when the text
  // does not parse.
  pageCount_ = count.value_or(0);
  // Whole pages from start through FLASH_READ_HIGH, computed in 64 bits so an address near the top
  // of the 32-bit range cannot wrap. Example: a start three pages below FLASH_READ_HIGH + 1 gives
  // 3. The value is only used once start has been accepted.
  const int64_t flashPages = (int64_t(FLASH_READ_HIGH) + 1 - (start ? *start : 0)) / FLASH_PAGE_SIZE;
  if (!start) {
    prompt_->Message(QStringLiteral("ERROR: start address is not a 32-bit number"));
  } else if (*start % FLASH_PAGE_SIZE != 0) {
    prompt_->Message(QStringLiteral("ERROR: address must be at flash page boundary"));
  } else if (*start < FLASH_LOW || *start > FLASH_READ_HIGH) {
    prompt_->Message(QStringLiteral("ERROR: start address must lie in flash (0x%1 to 0x%2)")
                         .arg(FLASH_LOW, 0, 16)
                         .arg(FLASH_READ_HIGH, 0, 16));
  } else if (!count || *count < INT32_MIN || *count > int64_t(UINT32_MAX)) {
    prompt_->Message(QStringLiteral("ERROR: page number is not a 32-bit number"));
  } else if (pageCount_ < 1) {
    prompt_->Message(QStringLiteral("ERROR: page number must be >= 1"));
  } else if (pageCount_ > flashPages) {
    prompt_->Message(QStringLiteral("ERROR: flash ends at 0x%1: at most %2 %3 from 0x%4")
                         .arg(FLASH_READ_HIGH, 0, 16)
                         .arg(flashPages)
                         .arg(flashPages == 1 ? QStringLiteral("page") : QStringLiteral("pages"))
                         .arg(*start, 0, 16));
  } else {
    // The dumper gets an emptied stream, so a failed Start also leaves nothing for Save.
    dumpData_.Clear();
    // The buttons are disabled only when Start accepts the request; otherwise they stay usable.
    if (dumper_->Start(int32_t(*start), int32_t(pageCount_), &dumpData_)) {
      BitBtn1->setEnabled(false);
      BtnSave->setEnabled(false);
    }
  }
}

void TDumpForm::BtnSaveClick() {
  // Nothing is saved before the first dump, or after a Dump click whose start failed.
  if (dumpData_.Size() == 0) {
    prompt_->Message(QStringLiteral("Nothing to save."));
    return;
  }
  QString file = prompt_->SaveFile(QStringLiteral("Save"), QStringLiteral("Bin files (*.bin)|*.bin|All files (*.*)|*.*"));
  // An empty name from the save prompt ends without writing.
  if (file.isEmpty()) return;
  // A write failure arrives as a std::exception and is shown as an error instead of leaving the
  // handler.
  try {
    WriteBinFile(file, dumpData_.Bytes);
  } catch (const std::exception& e) {
    prompt_->Error(QStringLiteral("Error"), QString::fromStdString(e.what()));
  }
}

void TDumpForm::DumpProgress(int pageIndex) {
  // Example: page 5 of 20 gives 5 * 100 / 20 = 25. The guard keeps a zero count from dividing.
  ProgressBar1->setValue(pageCount_ > 0 ? int(pageIndex * 100 / pageCount_) : 0);
}

void TDumpForm::DumpDone() {
  BtnSave->setEnabled(true);
  BitBtn1->setEnabled(true);
  // Clearing the active flag lets the next Dump click through the check in BitBtn1Click.
  dumper_->SetActive(false);
}

void TDumpForm::closeEvent(QCloseEvent* event) {
  // Only Dump is re-enabled here; Save keeps whatever state it had.
  dumper_->SetActive(false);
  BitBtn1->setEnabled(true);
  QDialog::closeEvent(event);
}

void TDumpForm::done(int result) {
  // done covers accept and reject, such as Esc, which may not pass through closeEvent.
  dumper_->SetActive(false);
  BitBtn1->setEnabled(true);
  QDialog::done(result);
}

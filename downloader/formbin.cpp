/*
 * One image row of the download form: a check box that enables the file name and load address, a
 * status line and a hidden vertical progress bar, plus a coloured marker on a separate memory map
 * widget. CreateRow places the row in a form and ties it to the map. Each change of file name,
 * address or check state either revalidates the image or redraws the marker. ToIni and FromIni
 * carry the row's settings as text.
 */
#include "formbin.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "utils.h"

TBinSelForm::TBinSelForm(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(110);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 5, 5, 0);
  outer->setSpacing(5);
  Shape1 = new QFrame(this);
  Shape1->setFixedWidth(6);
  Shape1->setAutoFillBackground(true);
  outer->addWidget(Shape1);

  auto* column = new QVBoxLayout;
  CheckBox1 = new QCheckBox(QStringLiteral("Burn Bin #1"), this);
  column->addWidget(CheckBox1);
  Panel2 = new QWidget(this);
  auto* grid = new QGridLayout(Panel2);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(new QLabel(QStringLiteral("FileName"), Panel2), 0, 0);
  auto* fileRow = new QHBoxLayout;
  FileNameEdit1 = new QLineEdit(Panel2);
  BrowseButton = new QToolButton(Panel2);
  BrowseButton->setText(QStringLiteral("..."));
  BrowseButton->setToolTip(QStringLiteral("Choose your file..."));
  fileRow->addWidget(FileNameEdit1);
  fileRow->addWidget(BrowseButton);
  grid->addLayout(fileRow, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Load Address"), Panel2), 1, 0);
  Edit1 = new QLineEdit(Panel2);
  Edit1->setAlignment(Qt::AlignRight);
  Edit1->setMaximumWidth(140);
  grid->addWidget(Edit1, 1, 1, Qt::AlignLeft);
  InfoText = new QLabel(Panel2);
  grid->addWidget(InfoText, 2, 0, 1, 2);
  column->addWidget(Panel2);
  auto* bevel = new QFrame(this);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  column->addWidget(bevel);
  outer->addLayout(column, 1);

  ProgressBar = new QProgressBar(this);
  ProgressBar->setOrientation(Qt::Vertical);
  ProgressBar->setFixedWidth(15);
  ProgressBar->setTextVisible(false);
  ProgressBar->setRange(0, 1000);
  ProgressBar->hide();
  outer->addWidget(ProgressBar);

  connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Change(); });
  connect(Edit1, &QLineEdit::editingFinished, this, &TBinSelForm::Edit1EditingDone);
  connect(FileNameEdit1, &QLineEdit::textChanged, this, &TBinSelForm::FileNameEdit1Change);
  connect(BrowseButton, &QToolButton::clicked, this, [this] {
    if (!BrowseFile) return;
    QString f = BrowseFile();
    if (!f.isEmpty()) FileNameEdit1->setText(f);
  });
}

void TBinSelForm::CreateRow(QVBoxLayout* box, const QString& caption, QWidget* fullMap, QFrame* mapShape,
                            const QColor& color) {
  box->insertWidget(box->count() - 1, this);  // above the closing stretch
  fullMap_ = fullMap;
  mapShape_ = mapShape;
  QPalette pal = mapShape->palette();
  pal.setColor(QPalette::Window, color);
  mapShape->setPalette(pal);
  mapShape->setAutoFillBackground(true);
  mapShape->setFrameShape(QFrame::NoFrame);
  // The marker starts as a 4 px strip along the top of the map, 2 px in from its left edge.
  mapShape->setGeometry(fullMap->x() + 2, fullMap->y(), fullMap->width() - 3, 4);
  CheckBox1->setChecked(false);
  CheckBox1->setText(caption);
  InfoText->clear();
  QPalette sp = Shape1->palette();
  sp.setColor(QPalette::Window, color);
  Shape1->setPalette(sp);
  // A new row starts unchecked with load address 0x4000. CheckBox1Change is called directly
  // because unchecking an already unchecked box emits no toggled signal.
  Edit1->setText(QStringLiteral("0x4000"));
  show();
  CheckBox1Change();
  mapShape->hide();
}

bool TBinSelForm::IsChecked() const { return CheckBox1->isChecked(); }
QString TBinSelForm::GetFileName() const { return FileNameEdit1->text(); }
uint32_t TBinSelForm::GetAddress() const { return uint32_t(ParseNumber(Edit1->text())); }
QString TBinSelForm::Caption() const { return CheckBox1->text(); }
QString TBinSelForm::StatusText() const { return InfoText->text(); }

void TBinSelForm::CheckBox1Change() {
  Panel2->setEnabled(CheckBox1->isChecked());
  UpdateMapShape();
}

void TBinSelForm::Edit1EditingDone() { ValidateBin(); }

void TBinSelForm::FileNameEdit1Change() { ValidateBin(); }

// bytes, when given, is passed on to the file check. ShowCheck then stores validity, size and
// memory class and shows the status.
void TBinSelForm::ValidateBin(QByteArray* bytes) {
  ShowCheck(::ValidateBin(GetFileName(), ParseAddress(Edit1->text()), bytes));
}

void TBinSelForm::ShowCheck(const TBinCheck& r) {
  Valid = r.Valid;
  fileSize_ = r.FileSize;
  memClass_ = r.MemClass;
  // A size of zero keeps the previous progress scale.
  if (r.FileSize > 0) progressMax_ = r.FileSize;
  InfoText->setText(r.Status);
  InfoText->setStyleSheet(r.Valid ? QString() : QStringLiteral("color: red;"));
  UpdateMapShape();
}

void TBinSelForm::ShowFailure(const QString& text) {
  InfoText->setText(text);
  InfoText->setStyleSheet(QStringLiteral("color: red;"));
}

void TBinSelForm::UpdateMapShape() {
  if (!mapShape_ || !fullMap_) return;
  // The marker shows only for a checked, valid image that lies in flash.
  if (IsChecked() && Valid && memClass_ == mcFlash) {
    const uint32_t address = GetAddress();
    int bottom = MapY(address, fullMap_->y(), fullMap_->height());
    // The end address is clamped to 0xFFFFFFFF so that address plus size cannot wrap. A span under
    // 4 px is widened to 3 px so small images stay visible; e.g. bottom 200 and top 199 become 200
    // and 197.
    int top = MapY(uint32_t(std::min<uint64_t>(uint64_t(address) + uint64_t(fileSize_), 0xFFFFFFFFu)),
                   fullMap_->y(), fullMap_->height());
    if (bottom - top < 4) top = bottom - 3;
    mapShape_->setGeometry(fullMap_->x() + 2, top, fullMap_->width() - 3, bottom - top);
    mapShape_->show();
    mapShape_->raise();
  } else {
    mapShape_->hide();
  }
}

void TBinSelForm::SetBin(uint32_t address, const QString& fileName, bool checked) {
  FileNameEdit1->setText(fileName);
  // Formats the address as 0x followed by eight upper-case hex digits: 0xab becomes 0x000000AB.
  // toUpper also turns the prefix into 0X, and replace restores it.
  Edit1->setText(QStringLiteral("0x%1").arg(address, 8, 16, QChar('0')).toUpper().replace("0X", "0x"));
  CheckBox1->setChecked(checked);
  ValidateBin();
}

void TBinSelForm::SetProgress(qint64 position, bool visible) {
  // The bar works in thousandths of the file size, so large images fit its int range.
  qint64 p = position < 0 ? progressMax_ : std::min<qint64>(position, progressMax_);
  ProgressBar->setValue(int(p * 1000 / std::max<qint64>(1, qint64(progressMax_))));
  ProgressBar->setVisible(visible);
}

TBinRowIni TBinSelForm::ToIni() const {
  TBinRowIni r;
  r.Name = Caption();
  r.Checked = IsChecked();
  r.FileName = GetFileName();
  // The address is kept as typed, not parsed.
  r.Address = Edit1->text();
  return r;
}

void TBinSelForm::FromIni(const TBinRowIni& row) {
  FileNameEdit1->setText(row.FileName);
  Edit1->setText(row.Address);
  CheckBox1->setChecked(row.Checked);
  ValidateBin();
  // Called directly because setChecked emits nothing when the state does not change, yet the panel
  // and marker must still follow it.
  CheckBox1Change();
}

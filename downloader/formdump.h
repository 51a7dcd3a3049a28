// The flash read-out dialog.
#pragma once

#include <QDialog>
#include <functional>

#include "flashdumper.h"

class IPrompt;
class QLineEdit;
class QProgressBar;
class QPushButton;

// Owns its TFlashDumper as a child and the stream it fills; the prompt is borrowed and can be
// swapped with SetPrompt.
class TDumpForm : public QDialog {
  Q_OBJECT
public:
  TDumpForm(IPrompt* prompt, QWidget* parent = nullptr);
  ~TDumpForm() override;

  TFlashDumper* Dumper() const { return dumper_; }
  const TMemoryStream& DumpData() const { return dumpData_; }
  void SetPrompt(IPrompt* prompt) { prompt_ = prompt; }

  void BitBtn1Click();
  void BtnSaveClick();

  QLineEdit* LabeledEdit1;
  QLineEdit* LabeledEdit2;
  QPushButton* BitBtn1;
  QPushButton* BtnSave;
  QProgressBar* ProgressBar1;

protected:
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

private:
  void DumpDone();
  void DumpProgress(int pageIndex);

  // Used for every message and for the save-file question; not owned.
  IPrompt* prompt_;
  TMemoryStream dumpData_;
  TFlashDumper* dumper_;
  // The entered page count and the denominator of progress percentages; 0 until a count parses.
  int64_t pageCount_ = 0;
};

// One image row: check box, image file, load address, status and progress,
// and the row's block on the memory-map picture.
#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

#include "meminfo.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

class TBinSelForm : public QWidget {
  Q_OBJECT
public:
  explicit TBinSelForm(QWidget* parent = nullptr);

  // Places the row at the end of the scroll box's column and ties it to its
  // map block; `fullMap` is the memory-map frame used for scaling.
  void CreateRow(QVBoxLayout* box, const QString& caption, QWidget* fullMap, QFrame* mapShape,
                 const QColor& color);

  bool IsChecked() const;
  bool IsValid() const { return Valid; }
  QString GetFileName() const;
  uint32_t GetAddress() const;
  int MemClass() const { return memClass_; }
  int64_t FileSize() const { return fileSize_; }
  QString Caption() const;
  QString StatusText() const;
  QFrame* MapShape() const { return mapShape_; }

  // The row check against the file as it is now; with `bytes` the file is
  // read once and a valid image's bytes go there.
  void ValidateBin(QByteArray* bytes = nullptr);
  // Shows a check's result: status, validity, size and the map block.
  void ShowCheck(const TBinCheck& check);
  // Shows in red that a device failed at this image, until the next check.
  void ShowFailure(const QString& text);
  void UpdateMapShape();
  void SetBin(uint32_t address, const QString& fileName, bool checked);
  // A negative position means the bar's maximum.
  void SetProgress(qint64 position, bool visible);

  TBinRowIni ToIni() const;
  void FromIni(const TBinRowIni& row);

  // Asks for an image file (the browse button).
  std::function<QString()> BrowseFile;

  QCheckBox* CheckBox1;
  QWidget* Panel2;
  QLineEdit* FileNameEdit1;
  QToolButton* BrowseButton;
  QLineEdit* Edit1;
  QLabel* InfoText;
  QProgressBar* ProgressBar;
  QFrame* Shape1;

private:
  void CheckBox1Change();
  void Edit1EditingDone();
  void FileNameEdit1Change();

  QFrame* mapShape_ = nullptr;
  QWidget* fullMap_ = nullptr;
  bool Valid = false;
  int memClass_ = 0;
  int64_t fileSize_ = -1;
  int64_t progressMax_ = 1;
};

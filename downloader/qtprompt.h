// Message boxes and file dialogs of the windows.
#pragma once

#include "prompt.h"

class QWidget;

class TQtPrompt : public IPrompt {
public:
  explicit TQtPrompt(QWidget* parent) : parent_(parent) {}
  void Error(const QString& title, const QString& text) override;
  void Warning(const QString& title, const QString& text) override;
  void Message(const QString& text) override;
  bool Confirm(const QString& title, const QString& text, bool warning) override;
  QString OpenFile(const QString& title, const QString& filter) override;
  QString SaveFile(const QString& title, const QString& filter) override;

private:
  QWidget* parent_;
};

// "Bin files (*.bin)|*.bin|All files (*.*)|*.*" as a Qt file-dialog filter.
QString QtFilter(const QString& filter);

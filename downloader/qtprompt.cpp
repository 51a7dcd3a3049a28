/*
 * Implements IPrompt with Qt's static message boxes and file dialogs, each parented to the widget
 * given at construction. QtFilter turns a pipe-separated list of name and pattern pairs into Qt
 * filter syntax for the dialogs.
 */
#include "qtprompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

QString QtFilter(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList out;
  // Worked example: "Bin files (*.bin)|*.bin|All files (*.*)|*.*" gives "Bin files (*.bin);;All
  // files (*)"; an odd trailing part without a pattern is dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString name = parts[i];
    QString pattern = parts[i + 1];
    // Several patterns such as "*.bin;*.hex" become "*.bin *.hex", as Qt expects.
    pattern.replace(';', ' ');
    if (pattern == "*.*") pattern = "*";
    if (!name.contains('(')) name += " (" + pattern + ")";
    else name = name.left(name.indexOf('(')).trimmed() + " (" + pattern + ")";
    out << name;
  }
  return out.join(";;");
}

void TQtPrompt::Error(const QString& title, const QString& text) { QMessageBox::critical(parent_, title, text); }

void TQtPrompt::Warning(const QString& title, const QString& text) { QMessageBox::warning(parent_, title, text); }

void TQtPrompt::Message(const QString& text) {
  QMessageBox::information(parent_, QApplication::applicationName(), text);
}

bool TQtPrompt::Confirm(const QString& title, const QString& text, bool warning) {
  auto answer = warning ? QMessageBox::warning(parent_, title, text, QMessageBox::Yes | QMessageBox::No)
                        : QMessageBox::question(parent_, title, text, QMessageBox::Yes | QMessageBox::No);
  // Any answer other than Yes returns false.
  return answer == QMessageBox::Yes;
}

QString TQtPrompt::OpenFile(const QString& title, const QString& filter) {
  return QFileDialog::getOpenFileName(parent_, title, QString(), QtFilter(filter));
}

QString TQtPrompt::SaveFile(const QString& title, const QString& filter) {
  return QFileDialog::getSaveFileName(parent_, title, QString(), QtFilter(filter));
}

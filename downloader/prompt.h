// Message boxes and file dialogs behind an interface, so that logic can ask
// questions and tests can answer them.
#pragma once

#include <QString>

class IPrompt {
public:
  virtual ~IPrompt() = default;
  // An error or warning box with an OK button.
  virtual void Error(const QString& title, const QString& text) = 0;
  virtual void Warning(const QString& title, const QString& text) = 0;
  // A plain message box with an OK button.
  virtual void Message(const QString& text) = 0;
  // A question with Yes and No; true for Yes. `warning` selects the warning icon.
  virtual bool Confirm(const QString& title, const QString& text, bool warning) = 0;
  // File dialogs: an empty result means cancelled.
  virtual QString OpenFile(const QString& title, const QString& filter) = 0;
  virtual QString SaveFile(const QString& title, const QString& filter) = 0;
};

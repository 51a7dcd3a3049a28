// The options editor: a property grid generated from an option object's
// published properties, with an explanation of the selected setting.
#pragma once

#include <QDialog>
#include <QHash>

class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

// "RedownloadOnFailure" -> "Redownload On Failure"; runs of capitals stay together.
QString SplitCamelCase(const QString& name);
// An enumeration value without its leading lower-case prefix: "eftW25Q" -> "W25Q".
QString EnumValueText(const QString& value);
// Hint text for a property path such as "tportsettings.port.".
QString PropertyHint(const QString& path);

class TPropForm : public QDialog {
  Q_OBJECT
public:
  explicit TPropForm(QWidget* parent = nullptr);

  // Shows the object's properties and runs the dialog modally.
  void Edit(QObject* object, const QString& caption);
  // The two halves of Edit, for callers that do not want a modal loop.
  void Attach(QObject* object, const QString& caption);
  void Detach();

  QTreeWidget* Grid() const { return grid_; }
  QPlainTextEdit* MemoInfo() const { return memo_; }
  // Writes a text into a property row as the user would (not for Booleans).
  void EditValue(QTreeWidgetItem* item, const QString& text);
  // Path of a row, e.g. "toperations.verifydownload.enabled.".
  QString PathOf(QTreeWidgetItem* item) const;

private:
  void AddProperties(QTreeWidgetItem* parent, QObject* object);
  void Refresh(QTreeWidgetItem* item);
  void ItemChanged(QTreeWidgetItem* item, int column);
  // Shows the hint of the selected row.
  void TIPropertyGrid1Click();

  QTreeWidget* grid_;
  QPlainTextEdit* memo_;
  QObject* object_ = nullptr;
  QHash<QTreeWidgetItem*, QObject*> owners_;
  bool filling_ = false;
};

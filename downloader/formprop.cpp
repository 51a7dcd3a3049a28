/*
 * Fills a two-column tree with a QObject's own Qt properties, those after QObject's, and descends
 * into properties that hold QObject pointers. Edits in the value column are written back through
 * the meta-object. Each row keeps its raw property name under kNameRole and its owning object in
 * owners_, and Refresh and ItemChanged use both to find the property again. filling_ marks changes
 * made by the code, so itemChanged signals from building or refreshing rows write nothing back.
 * Selecting a row shows the hint for its lower-cased dotted path in the text box below.
 */
#include "formprop.h"

#include <QHeaderView>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "inifile.h"
#include "meminfo.h"
#include "uart.h"

namespace {

// Column 0 shows a split name, so the real property name is kept here for lookups and paths.
constexpr int kNameRole = Qt::UserRole;
const QColor kValueColor(128, 0, 0);  // maroon, like every value of the grid

// Classes shown with split names and no value text.
bool IsListedClass(const char* name) {
  static const char* listed[] = {"TOpVerify", "TOpBatch", "TOpCounter", "TFlashReadProtection",
                                 "TFlashWriteProtection"};
  for (const char* l : listed)
    if (qstrcmp(l, name) == 0) return true;
  return false;
}

bool IsObjectProperty(const QMetaProperty& p) {
  // Properties of this kind become subtrees instead of editable values.
  return p.metaType().flags().testFlag(QMetaType::PointerToQObject);
}

QObject* SubObject(QObject* owner, const QMetaProperty& p) { return p.read(owner).value<QObject*>(); }

QString ValueText(QObject* owner, const QMetaProperty& p) {
  QVariant v = p.read(owner);
  // Doubles use the settings file's number format; enumerations show their key without the
  // lower-case prefix; everything else uses QVariant's text.
  if (p.metaType().id() == QMetaType::Double) return TIniFile::FormatFloat(v.toDouble());
  if (p.isEnumType()) return EnumValueText(QString::fromLatin1(p.enumerator().valueToKey(v.toInt())));
  return v.toString();
}

// Whether a value differs from the property's declared default. A property
// without a declared default counts as differing when it is a number or a
// Boolean, and when it is not empty or zero otherwise.
bool DiffersFromDefault(QObject* owner, const QMetaProperty& p) {
  const QMetaObject* mo = owner->metaObject();
  // Defaults are read from class info named "default." plus the property name on the owner's
  // class. They are compared as text, and a Boolean default counts as true only for the exact text
  // "true".
  int ci = mo->indexOfClassInfo(QByteArray("default.") + p.name());
  QVariant v = p.read(owner);
  if (ci >= 0) {
    QString def = QString::fromUtf8(mo->classInfo(ci).value());
    if (p.metaType().id() == QMetaType::Bool) return v.toBool() != (def == "true");
    return v.toString() != def;
  }
  switch (p.metaType().id()) {
    case QMetaType::QString: return !v.toString().isEmpty();
    case QMetaType::Double: return v.toDouble() != 0;
    default: return true;
  }
}

}  // namespace

// Only ASCII capitals count. A space goes before a capital that follows a non-capital, so
// "USBPort" stays "USBPort" and "Port2Name" becomes "Port2 Name".
QString SplitCamelCase(const QString& name) {
  QString out;
  for (int i = 0; i < name.size(); ++i) {
    QChar c = name[i];
    bool upper = c >= 'A' && c <= 'Z';
    if (upper && i > 0 && !(name[i - 1] >= 'A' && name[i - 1] <= 'Z')) out += ' ';
    out += c;
  }
  return out;
}

// Skips ASCII lower-case letters at the start; a value made only of them gives an empty string.
QString EnumValueText(const QString& value) {
  int i = 0;
  while (i < value.size() && value[i] >= 'a' && value[i] <= 'z') ++i;
  return value.mid(i);
}

// Paths must match exactly, lower-cased with a trailing dot as PathOf builds them; any other path
// gets an empty hint.
QString PropertyHint(const QString& path) {
  if (path == "tportsettings.port.")
    return QStringLiteral(
        "* Fill in COMXX (e.g. COM3) to specify an UART;\n* Fill in DAPLink to select the default DAPLink;\n"
        "* Fill in USB to download using USB (if supported by the target, such as Birch).");
  if (path == "tportsettings.baud.") {
    QStringList rates;
    for (int r : SupportedBaudRates()) rates << QString::number(r);
    return QStringLiteral("Supported baud rates:\n") + rates.join(", ");
  }
  if (path == "tportsettings.databits.") return QStringLiteral("8. Please don't modify.");
  if (path == "tportsettings.stopbits.") return QStringLiteral("1. Please don't modify.");
  if (path == "tportsettings.parity.") return QStringLiteral("Please keep this empty.");
  if (path == "tportsettings.timeout.") return QStringLiteral("Unit: ms");
  return QString();
}

TPropForm::TPropForm(QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  resize(501, 490);
  auto* layout = new QVBoxLayout(this);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  grid_ = new QTreeWidget(splitter);
  grid_->setColumnCount(2);
  grid_->setHeaderHidden(true);
  grid_->setIndentation(16);
  grid_->header()->resizeSection(0, 200);
  // Editing starts only from the double-click handler below, so single clicks just select rows and
  // show hints.
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  memo_ = new QPlainTextEdit(splitter);
  memo_->setReadOnly(true);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QPalette pal = memo_->palette();
  // The hint box takes the tooltip background colour to set it apart from the grid.
  pal.setColor(QPalette::Base, palette().color(QPalette::ToolTipBase));
  memo_->setPalette(pal);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 1);
  layout->addWidget(splitter);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  layout->addWidget(ok, 0, Qt::AlignRight);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(grid_, &QTreeWidget::currentItemChanged, this, [this] { TIPropertyGrid1Click(); });
  connect(grid_, &QTreeWidget::itemChanged, this, &TPropForm::ItemChanged);
  // Only the value column is opened, and only on writable non-Boolean rows; Booleans change
  // through their check box, which also emits itemChanged.
  connect(grid_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (item->flags().testFlag(Qt::ItemIsEditable)) grid_->editItem(item, 1);
  });
}

void TPropForm::Edit(QObject* object, const QString& caption) {
  Attach(object, caption);
  exec();
  // Detaching after the modal loop clears the grid and owners_, so nothing refers to the object
  // after Edit returns.
  Detach();
}

void TPropForm::Attach(QObject* object, const QString& caption) {
  memo_->clear();
  Detach();
  object_ = object;
  // Building rows calls setText and setCheckState, which emit itemChanged; filling_ keeps
  // ItemChanged from writing those back.
  filling_ = true;
  AddProperties(nullptr, object);
  filling_ = false;
  setWindowTitle(caption);
}

void TPropForm::Detach() {
  filling_ = true;
  grid_->clear();
  owners_.clear();
  object_ = nullptr;
  filling_ = false;
}

void TPropForm::AddProperties(QTreeWidgetItem* parent, QObject* object) {
  const QMetaObject* mo = object->metaObject();
  // Starting after QObject's own properties leaves objectName out of the grid.
  for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
    QMetaProperty p = mo->property(i);
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(grid_);
    item->setData(0, kNameRole, QByteArray(p.name()));
    // Rows under a sub-object map to that sub-object, so their property is looked up on it and not
    // on the top object.
    owners_.insert(item, object);
    if (IsObjectProperty(p)) {
      QObject* sub = SubObject(object, p);
      // A null sub-object shows "()" and has no child rows. Listed classes show only a split name
      // and no value text.
      const char* cls = sub ? sub->metaObject()->className() : "";
      bool listed = IsListedClass(cls);
      item->setText(0, listed ? SplitCamelCase(p.name()) : QString::fromLatin1(p.name()));
      item->setText(1, listed ? QString() : QStringLiteral("(%1)").arg(cls));
      item->setForeground(1, kValueColor);
      if (sub) AddProperties(item, sub);
      continue;
    }
    item->setText(0, SplitCamelCase(p.name()));
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Read-only properties get neither flag, so they can be neither checked nor edited.
    if (p.isWritable()) flags |= p.metaType().id() == QMetaType::Bool ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    item->setFlags(flags);
    Refresh(item);
  }
}

void TPropForm::Refresh(QTreeWidgetItem* item) {
  QObject* owner = owners_.value(item);
  if (!owner) return;
  const QMetaObject* mo = owner->metaObject();
  QMetaProperty p = mo->property(mo->indexOfProperty(item->data(0, kNameRole).toByteArray()));
  // Refresh runs both while building, when filling_ is already set, and after an edit; restoring
  // the earlier value keeps the outer state. The guard stops its own setText and setCheckState
  // calls from looping back into ItemChanged.
  bool wasFilling = filling_;
  filling_ = true;
  if (p.metaType().id() == QMetaType::Bool) {
    bool v = p.read(owner).toBool();
    item->setCheckState(1, v ? Qt::Checked : Qt::Unchecked);
    item->setText(1, v ? QStringLiteral("True") : QStringLiteral("False"));
  } else {
    item->setText(1, ValueText(owner, p));
  }
  item->setForeground(1, kValueColor);
  QFont f = item->font(1);
  // Bold marks a value that differs from its default.
  f.setBold(DiffersFromDefault(owner, p));
  item->setFont(1, f);
  filling_ = wasFilling;
}

void TPropForm::ItemChanged(QTreeWidgetItem* item, int column) {
  // Ignores changes made by the code and any change to the name column.
  if (filling_ || column != 1) return;
  QObject* owner = owners_.value(item);
  if (!owner) return;
  const QMetaObject* mo = owner->metaObject();
  QMetaProperty p = mo->property(mo->indexOfProperty(item->data(0, kNameRole).toByteArray()));
  if (!p.isWritable()) return;
  bool ok = true;
  switch (p.metaType().id()) {
    case QMetaType::Bool: p.write(owner, item->checkState(1) == Qt::Checked); break;
    case QMetaType::Int: {
      // Int and Double are written only when the text parses; otherwise the property keeps its
      // value and Refresh puts the old text back.
      int v = item->text(1).trimmed().toInt(&ok);
      if (ok) p.write(owner, v);
      break;
    }
    case QMetaType::Double: {
      double v = item->text(1).trimmed().toDouble(&ok);
      if (ok) p.write(owner, v);
      break;
    }
    // Other types are written as text and converted by QMetaProperty::write.
    default: p.write(owner, item->text(1)); break;
  }
  Refresh(item);  // shows what the object kept (setters may refuse a value)
}

// Since filling_ is clear here, the resulting itemChanged goes through ItemChanged just as a
// user's edit would.
void TPropForm::EditValue(QTreeWidgetItem* item, const QString& text) { item->setText(1, text); }

// Walks up to the top row, putting each name in front followed by a dot, then prefixes the
// attached object's class name and lower-cases the result. Example: the row Port on an object of
// class TPortSettings gives "tportsettings.port.".
QString TPropForm::PathOf(QTreeWidgetItem* item) const {
  QString path;
  for (QTreeWidgetItem* i = item; i; i = i->parent())
    path = QString::fromLatin1(i->data(0, kNameRole).toByteArray()) + '.' + path;
  if (object_) path = QString::fromLatin1(object_->metaObject()->className()) + '.' + path;
  return path.toLower();
}

void TPropForm::TIPropertyGrid1Click() {
  QTreeWidgetItem* item = grid_->currentItem();
  // Without a current row the hint box is emptied.
  memo_->setPlainText(item ? PropertyHint(PathOf(item)) : QString());
}

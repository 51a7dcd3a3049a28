// The section headers and keys of Flashgate's settings file: those the main
// window writes and those it reads (PortNumber), as the program matches
// them, without regard to letter case.
#pragma once

#include <QString>
#include <QStringList>

// "uart", "main", "options" and "bin-0" to "bin-5".
const QStringList& SettingsSections();
// The keys of all of those sections.
const QStringList& SettingsKeys();

// The keys the main window writes into a section, in the order it writes them.
QStringList SettingsKeysOf(const QString& section);

bool IsSettingsSection(const QString& name);
bool IsSettingsKey(const QString& key);
// A key whose value is plain ASCII text by its kind (a number, a flag, a
// port name): every key the program reads but the script and the image
// files, which may hold any text.
bool HasAsciiValue(const QString& key);

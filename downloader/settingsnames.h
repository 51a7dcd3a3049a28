// The section headers and keys of Flashgate's settings file: those the main
// window writes and those it reads (PortNumber), as the program matches
// them, without regard to letter case.
#pragma once

#include <QString>

// "uart", "main", "options" and "bin-0" to "bin-5".
bool IsSettingsSection(const QString& name);
// A key of any of those sections.
bool IsSettingsKey(const QString& key);

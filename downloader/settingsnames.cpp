/*
 * Lists the section headers and keys of the settings file and answers, without regard to letter
 * case, whether a name is one of them. The two fixed lists are built once, on their first call,
 * and handed out by reference. IsSettingsSection, IsSettingsKey and HasAsciiValue all go through
 * OneOf's linear scan. SettingsKeysOf compares the section name exactly, letter case included, and
 * builds a fresh list on each call.
 */
#include "settingsnames.h"

namespace {

// A linear scan that ignores letter case; an empty list always gives false.
bool OneOf(const QString& name, const QStringList& names) {
  for (const QString& n : names)
    if (name.compare(n, Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace

const QStringList& SettingsSections() {
  // Built once, on the first call, and kept for the life of the program, so callers may hold the
  // reference.
  static const QStringList names = {"uart", "main", "options", "bin-0", "bin-1", "bin-2", "bin-3", "bin-4", "bin-5"};
  return names;
}

const QStringList& SettingsKeys() {
  static const QStringList names = {// [uart]
                                    "Port", "PortNumber", "Baud", "Parity", "DataBits", "StopBits", "Timeout",
                                    // [main]
                                    "MIN_ADDR", "MAX_ADDR",
                                    // [options]
                                    "script", "download", "verify", "redownload", "entry", "set-entry", "launch",
                                    "protection.enabled", "protection.unlock", "UseScript", "batch", "batch.current",
                                    "batch.limit",
                                    // [bin-N]
                                    "Name", "Checked", "FileName", "Address"};
  return names;
}

QStringList SettingsKeysOf(const QString& section) {
  // These comparisons, unlike the membership tests, heed letter case, so "UART" gets the empty
  // list; PortNumber is not among the uart keys because it is only read.
  if (section == "uart") return {"Port", "Baud", "Parity", "DataBits", "StopBits", "Timeout"};
  if (section == "main") return {"MIN_ADDR", "MAX_ADDR"};
  if (section == "options")
    return {"script",          "download",          "verify",    "redownload", "entry",
            "set-entry",       "launch",            "protection.enabled", "protection.unlock", "UseScript",
            "batch",           "batch.current",     "batch.limit"};
  // Any name that begins with "bin-", such as "bin-9", gets the four image keys, not only bin-0 to
  // bin-5.
  if (section.startsWith("bin-")) return {"Name", "Checked", "FileName", "Address"};
  return {};
}

bool IsSettingsSection(const QString& name) { return OneOf(name, SettingsSections()); }

bool IsSettingsKey(const QString& key) { return OneOf(key, SettingsKeys()); }

bool HasAsciiValue(const QString& key) {
  // The captions and the flash bounds are written for people and never read.
  return IsSettingsKey(key) && !OneOf(key, {"script", "FileName", "Name", "MIN_ADDR", "MAX_ADDR"});
}

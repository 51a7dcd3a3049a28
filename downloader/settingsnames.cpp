#include "settingsnames.h"

namespace {

bool OneOf(const QString& name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace

bool IsSettingsSection(const QString& name) {
  if (OneOf(name, {"uart", "main", "options"})) return true;
  return name.size() == 5 && name.startsWith(QLatin1String("bin-"), Qt::CaseInsensitive) && name[4] >= '0' &&
         name[4] <= '5';
}

bool IsSettingsKey(const QString& key) {
  return OneOf(key, {// [uart]
                     "Port", "PortNumber", "Baud", "Parity", "DataBits", "StopBits", "Timeout",
                     // [main]
                     "MIN_ADDR", "MAX_ADDR",
                     // [options]
                     "script", "download", "verify", "redownload", "entry", "set-entry", "launch", "protection.enabled",
                     "protection.unlock", "UseScript", "batch", "batch.current", "batch.limit",
                     // [bin-N]
                     "Name", "Checked", "FileName", "Address"});
}

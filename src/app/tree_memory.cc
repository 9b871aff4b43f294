/*
 * Stores the expanded category names as a string list under one key of an INI settings file,
 * converting the tree's GBK names to UTF-8 for the file and back on loading; saving hands
 * WriteSettings the writing step as a callback.
 */
#include "app/tree_memory.h"

#include <QSettings>
#include <QStringList>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/settings_file.h"
#include "channels/gbk.h"

namespace qelvu {
namespace {

constexpr char kExpandedKey[] = "window/expanded_categories";

}  // namespace

std::vector<std::string> LoadExpandedCategories(const std::string& settings_file) {
  const QSettings settings(QString::fromStdString(settings_file), QSettings::IniFormat);
  std::vector<std::string> names;
  // A missing key gives an empty list, so nothing comes back expanded.
  for (const QString& name : settings.value(QLatin1String(kExpandedKey)).toStringList()) {
    names.push_back(Utf8ToGbk(name.toStdString()));
  }
  return names;
}

void SaveExpandedCategories(const std::string& settings_file,
                            const std::vector<std::string>& names) {
  QStringList list;
  for (const std::string& name : names) list << QString::fromStdString(GbkToUtf8(name));
  WriteSettings(settings_file, [&list](QSettings& settings) {
    settings.setValue(QLatin1String(kExpandedKey), list);
  });
}

}  // namespace qelvu

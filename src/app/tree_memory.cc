#include "app/tree_memory.h"

#include <QSettings>
#include <QStringList>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "channels/gbk.h"

namespace qelvu {
namespace {

constexpr char kExpandedKey[] = "window/expanded_categories";

}  // namespace

std::vector<std::string> LoadExpandedCategories(const std::string& settings_file) {
  const QSettings settings(QString::fromStdString(settings_file), QSettings::IniFormat);
  std::vector<std::string> names;
  for (const QString& name : settings.value(QLatin1String(kExpandedKey)).toStringList()) {
    names.push_back(Utf8ToGbk(name.toStdString()));
  }
  return names;
}

void SaveExpandedCategories(const std::string& settings_file,
                            const std::vector<std::string>& names) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(settings_file).parent_path(), ignored);
  QSettings settings(QString::fromStdString(settings_file), QSettings::IniFormat);
  QStringList list;
  for (const std::string& name : names) list << QString::fromStdString(GbkToUtf8(name));
  settings.setValue(QLatin1String(kExpandedKey), list);
  settings.sync();
  if (settings.status() != QSettings::NoError) {
    throw std::runtime_error("Cannot write " + settings_file);
  }
}

}  // namespace qelvu

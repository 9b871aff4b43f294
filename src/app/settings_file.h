// Writing the program's settings file (an INI file through QSettings): its folder made first, the
// values written out at once, and a failure raised for the window to show rather than lost.
#pragma once

#include <QSettings>
#include <QString>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace qelvu {

// Lets `write` set values in the settings file `file` and writes them out; throws
// std::runtime_error when the file cannot be written.
inline void WriteSettings(const std::string& file, const std::function<void(QSettings&)>& write) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ignored);
  QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
  write(settings);
  settings.sync();
  if (settings.status() != QSettings::NoError) throw std::runtime_error("Cannot write " + file);
}

}  // namespace qelvu

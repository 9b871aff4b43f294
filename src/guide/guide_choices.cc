/*
 * Keeps the guide channels chosen by hand as a map from channel name to guide channel id, and
 * moves that map to and from one array in a QSettings INI file. Load fills the map from the
 * array's entries, and Save rewrites only that array and leaves the file's other keys alone.
 * Chosen and Choose work on the map in memory only, so a change reaches the file only through a
 * later Save.
 */
#include "guide/guide_choices.h"

#include <QSettings>
#include <QString>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace qelvu {
namespace {

// An array, not a group of keys: a channel's name may hold any character, '/' included, which
// a key could not.
constexpr char kChoicesArray[] = "guide_channels";
constexpr char kChannelKey[] = "channel";
constexpr char kIdKey[] = "id";

// The byte count is passed explicitly, so the whole string is decoded as UTF-8 instead of stopping
// at the first NUL.
QString Q(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TGuideChoices TGuideChoices::Load(const std::string& settings_file) {
  TGuideChoices choices;
  std::error_code ignored;
  // A missing file gives empty choices and creates nothing; the error code keeps a failing check
  // from throwing.
  if (!std::filesystem::exists(settings_file, ignored)) return choices;
  QSettings settings(Q(settings_file), QSettings::IniFormat);
  const int size = settings.beginReadArray(QLatin1String(kChoicesArray));
  for (int i = 0; i < size; ++i) {
    settings.setArrayIndex(i);
    const std::string channel = settings.value(QLatin1String(kChannelKey)).toString().toStdString();
    if (channel.empty()) continue;
    // When two entries name the same channel, the later one wins; an entry without an id reads as
    // "", which means none.
    choices.chosen_[channel] = settings.value(QLatin1String(kIdKey)).toString().toStdString();
  }
  settings.endArray();
  return choices;
}

void TGuideChoices::Save(const std::string& settings_file) const {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(settings_file).parent_path(), ignored);
  QSettings settings(Q(settings_file), QSettings::IniFormat);
  // The whole array is dropped first, so that no entries from a longer earlier save remain past
  // the new count.
  settings.remove(QLatin1String(kChoicesArray));
  if (!chosen_.empty()) {
    settings.beginWriteArray(QLatin1String(kChoicesArray), static_cast<int>(chosen_.size()));
    int i = 0;
    for (const auto& [channel, id] : chosen_) {
      settings.setArrayIndex(i++);
      settings.setValue(QLatin1String(kChannelKey), Q(channel));
      settings.setValue(QLatin1String(kIdKey), Q(id));
    }
    settings.endArray();
  }
  // Write errors show up only after the flush, so the status is checked after sync.
  settings.sync();
  if (settings.status() != QSettings::NoError) {
    throw std::runtime_error("Cannot write the settings file \"" + settings_file + "\".");
  }
}

std::optional<std::string> TGuideChoices::Chosen(const std::string& channel) const {
  const auto found = chosen_.find(channel);
  if (found == chosen_.end()) return std::nullopt;
  return found->second;
}

// An empty `id` stays in the map as "none", which is not the same as erasing: only nullopt hands
// the channel back to the rules.
void TGuideChoices::Choose(const std::string& channel, std::optional<std::string> id) {
  if (id) {
    chosen_[channel] = std::move(*id);
  } else {
    chosen_.erase(channel);
  }
}

}  // namespace qelvu

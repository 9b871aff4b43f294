// The guide channels the user chose by hand ("节目单频道…"), kept in the settings file beside
// the sources: for a channel of the list (by its name, UTF-8), the guide channel it shows, or
// none at all. A choice wins over the matching rules (TChannelGuide takes Map()).
//
// A plain value; Load and Save touch the settings file (a QSettings INI file) and may run on
// any thread, one at a time per file.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace qelvu {

class TGuideChoices {
 public:
  // The choices the settings file keeps; none when it has none (or does not exist). Entries
  // without a channel's name are skipped.
  static TGuideChoices Load(const std::string& settings_file);
  // Writes the choices into the settings file (creating its folder), keeping its other
  // settings; with no choice left, the file keeps no list of them. Throws std::runtime_error
  // naming the file when it cannot be written.
  void Save(const std::string& settings_file) const;

  // The guide channel id chosen for `channel` ("" for none); nullopt when the rules decide.
  std::optional<std::string> Chosen(const std::string& channel) const;
  // `id` "" is none; nullopt gives the channel back to the rules.
  void Choose(const std::string& channel, std::optional<std::string> id);
  // Channel name to guide channel id ("" for none), for TChannelGuide.
  const std::map<std::string, std::string>& Map() const { return chosen_; }

  friend bool operator==(const TGuideChoices&, const TGuideChoices&) = default;

 private:
  std::map<std::string, std::string> chosen_;
};

}  // namespace qelvu

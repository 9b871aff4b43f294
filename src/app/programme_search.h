// `TProgrammeSearch`: the search box's second mode. A text that starts with "@" finds programmes
// rather than channels: the titles and sub-titles of the guide, matched as the channel search
// matches names (characters, pinyin or its initials), from the catch-up window back to the
// guide's end. The results show as a list (day and time, channel, title, past, on now or to
// come) in the programme list's place; choosing one plays it as the programme list does, and
// the results are read again when the guide changes. Descriptions are searched too when the user
// asks (off at first; the choice kept in the settings file). Owned by `TMain`, which gives it the
// store's answers and plays what it chooses. Window thread only.
#pragma once

#include <QCoreApplication>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_view.h"
#include "channels/channel_sources.h"
#include "guide/guide_reader.h"

namespace qelvu {

// What the programme search found of one programme: the channel of the tree that shows it, and
// the programme in that channel's time.
struct TFoundProgramme {
  TreeNode channel;
  std::string channel_name;
  TProgramme programme;
};

class TProgrammeSearch {
  Q_DECLARE_TR_FUNCTIONS(TProgrammeSearch)

 public:
  explicit TProgrammeSearch(TProgrammeSearchPort& view,
                            std::string settings_file = GetSettingsFileName())
      : view_(view), settings_file_(std::move(settings_file)) {}

  // At the window's start: whether descriptions are searched, as the last run left it.
  void Load();
  // "也搜索节目简介": descriptions are searched too, or no longer; a search shown is made again.
  // Throws when the settings file cannot be written.
  void SetDescriptions(bool descriptions);
  bool Descriptions() const { return descriptions_; }

  // Whether the box's `text` (UTF-8) asks for programmes.
  static bool IsProgrammeQuery(std::string_view text);

  // The box holds `text` (UTF-8): programmes are searched for it, or the results go away when
  // it asks for channels. True while it asks for programmes.
  bool Edited(const std::string& text);
  // The guide changed: the results are read again, the box's text as it was.
  void GuideChanged();
  // A search for programmes is shown.
  bool Active() const { return active_; }
  // Enter or Down in the box: the next result that can be played (on now, or past with its
  // catch-up), wrapping round; false when there is none.
  bool PlayNext();
  // A line of the results was chosen: it plays as the programme list's would. False for a
  // programme still to come, or no line.
  bool Activate(int row);
  // The programme on `row` of the results.
  std::optional<TFoundProgramme> At(int row) const;

  // The store's answer for a query (UTF-8), over descriptions too with `descriptions`: the
  // programmes found, by start.
  std::function<std::vector<TFoundProgramme>(const std::string& query, bool descriptions)> Find;
  // The mark beside a programme (see TProgrammeLine::mark): "回看" where a past one plays from
  // its archive.
  std::function<std::string(TreeNode channel, const TProgramme& programme)> Mark;
  // Whether a programme of a channel has a reminder.
  std::function<bool(TreeNode channel, const TProgramme& programme)> Reminded;
  // Plays a programme of a channel: on now live, past from its archive.
  std::function<void(TreeNode channel, const TProgramme& programme)> Play;
  // The guide's clock (Unix seconds).
  std::function<int64_t()> Now;

 private:
  void Show();
  bool Playable(size_t row) const;

  TProgrammeSearchPort& view_;
  const std::string settings_file_;
  bool descriptions_ = false;
  bool active_ = false;
  // The query without its mark.
  std::string query_;
  std::vector<TFoundProgramme> found_;
  std::vector<TFoundLine> lines_;
  // The result PlayNext played last (-1: none since the search changed).
  int played_ = -1;
};

}  // namespace qelvu

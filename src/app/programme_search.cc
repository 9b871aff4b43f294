/*
 * Runs the programme search for text that starts with a mark and turns its results into dated
 * lines for the view. Edited switches the search on and off, Show queries Find and rebuilds found_
 * and lines_ in step, one line per result, and PlayNext and Activate play rows from them. The
 * choice to search descriptions too is kept in the settings file.
 */
#include "app/programme_search.h"

#include <QSettings>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "app/settings_file.h"
#include "app/ui_text.h"

namespace qelvu {
namespace {

// "12-13 20:00": results run over days, so each line carries its own.
std::string LocalDayAndClock(int64_t time) {
  // Local time; tm_mon counts from 0, so 13 December 20:00 gives "12-13 20:00".
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d %02d:%02d", local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min);
  return text;
}

constexpr char kDescriptionsKey[] = "search/programme_descriptions";

// The mark is the ASCII "@" or the full-width one an input method gives.
constexpr std::string_view kMarks[] = {"@", "\xEF\xBC\xA0"};

// Strips the first matching mark only; the full-width mark is three bytes of UTF-8.
std::string_view WithoutMark(std::string_view text) {
  for (const std::string_view mark : kMarks) {
    if (text.starts_with(mark)) return text.substr(mark.size());
  }
  return text;
}

}  // namespace

bool TProgrammeSearch::IsProgrammeQuery(std::string_view text) {
  // True exactly when a mark was stripped, so a lone mark is a query with empty text.
  return WithoutMark(text).size() != text.size();
}

bool TProgrammeSearch::Edited(const std::string& text) {
  if (!IsProgrammeQuery(text)) {
    // std::exchange makes leaving the search clear its state and hide the results only once.
    if (std::exchange(active_, false)) {
      query_.clear();
      found_.clear();
      lines_.clear();
      view_.HideFoundProgrammes();
    }
    return false;
  }
  const std::string query(WithoutMark(text));
  // The same query again keeps the results and played_; a new one restarts PlayNext from the
  // programmes on now.
  if (active_ && query == query_) return true;
  active_ = true;
  query_ = query;
  played_ = -1;
  Show();
  return true;
}

void TProgrammeSearch::Load() {
  const QSettings settings(Qt8(settings_file_), QSettings::IniFormat);
  descriptions_ = settings.value(QLatin1String(kDescriptionsKey), false).toBool();
}

void TProgrammeSearch::SetDescriptions(bool descriptions) {
  if (descriptions == descriptions_) return;
  descriptions_ = descriptions;
  // The results follow at once, whether or not the choice can be kept.
  if (active_) Show();
  WriteSettings(settings_file_, [descriptions](QSettings& settings) {
    settings.setValue(QLatin1String(kDescriptionsKey), descriptions);
  });
}

void TProgrammeSearch::GuideChanged() {
  if (active_) Show();
}

void TProgrammeSearch::Show() {
  found_ = Find ? Find(query_, descriptions_) : std::vector<TFoundProgramme>();
  lines_.clear();
  const int64_t now = Now ? Now() : 0;
  TFoundProgrammes shown;
  for (const TFoundProgramme& found : found_) {
    TFoundLine line{LocalDayAndClock(found.programme.start), found.channel_name,
                    found.programme.title};
    // With now at 1000, a programme from 900 to 1000 is Past and one starting at 1000 is Now.
    line.when = found.programme.stop <= now   ? TFoundLine::TWhen::Past
                : found.programme.start > now ? TFoundLine::TWhen::Future
                                              : TFoundLine::TWhen::Now;
    if (Mark) line.mark = Mark(found.channel, found.programme);
    if (Reminded) line.reminded = Reminded(found.channel, found.programme);
    // The first line not yet past becomes current; when all are past the last one does, and with
    // no lines it stays -1.
    if (shown.current < 0 && line.when != TFoundLine::TWhen::Past) {
      shown.current = static_cast<int>(shown.lines.size());
    }
    shown.lines.push_back(line);
  }
  if (shown.current < 0) shown.current = static_cast<int>(shown.lines.size()) - 1;
  lines_ = shown.lines;
  const QString query = Qt8(query_);
  shown.heading = found_.empty()
                      ? Utf8(tr("没有找到节目“%1”").arg(query))
                      : Utf8(tr("节目“%1”：%n 个", nullptr, int(found_.size())).arg(query));
  view_.ShowFoundProgrammes(shown);
}

bool TProgrammeSearch::Playable(size_t row) const {
  // row must be below lines_.size(); callers pass rows of lines_.
  const TFoundLine& line = lines_[row];
  // Future programmes never play; a past one plays only with a mark.
  return line.when == TFoundLine::TWhen::Now ||
         (line.when == TFoundLine::TWhen::Past && !line.mark.empty());
}

bool TProgrammeSearch::PlayNext() {
  if (!active_ || lines_.empty()) return false;
  // The first press starts at the programmes on now, where a search for "the match" looks.
  size_t start = 0;
  if (played_ >= 0) {
    start = static_cast<size_t>(played_) + 1;
  } else {
    while (start < lines_.size() && lines_[start].when == TFoundLine::TWhen::Past) ++start;
  }
  for (size_t tried = 0; tried < lines_.size(); ++tried) {
    // Wraps around once: with 5 lines and played_ at 4, the rows tried are 0 to 4.
    const size_t row = (start + tried) % lines_.size();
    if (Playable(row)) return Activate(static_cast<int>(row));
  }
  return false;
}

bool TProgrammeSearch::Activate(int row) {
  // Rows are checked against found_, which Show keeps the same length as lines_.
  if (row < 0 || static_cast<size_t>(row) >= found_.size() || !Playable(static_cast<size_t>(row))) {
    return false;
  }
  // Recorded so the next PlayNext continues after this row.
  played_ = row;
  const TFoundProgramme& found = found_[static_cast<size_t>(row)];
  if (Play) Play(found.channel, found.programme);
  return true;
}

std::optional<TFoundProgramme> TProgrammeSearch::At(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= found_.size()) return std::nullopt;
  return found_[static_cast<size_t>(row)];
}

}  // namespace qelvu

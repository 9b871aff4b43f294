/*
 * Keeps one channel's lines and plays one of them at a time through the view, naming the channel
 * by its first line and adding a caption that says which line plays.
 */
#include "app/line_player.h"

#include "channels/gbk.h"

namespace qelvu {

std::string LineCaption(size_t line, size_t count) {
  return "线路 " + std::to_string(line + 1) + "/" + std::to_string(count);
}

std::string LineMenuText(size_t line, const std::string& url) {
  std::string host = url;
  const size_t scheme = host.find("://");
  if (scheme != std::string::npos) host.erase(0, scheme + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  const size_t at = host.rfind('@');
  if (at != std::string::npos) host.erase(0, at + 1);
  return "线路 " + std::to_string(line + 1) + "  " + host;
}

void TLinePlayer::Play(std::string category, std::vector<TListChannel> lines, size_t line) {
  category_ = std::move(category);
  lines_ = std::move(lines);
  // A line number out of range falls back to the first line.
  current_ = line < lines_.size() ? line : 0;
  PlayCurrent();
}

bool TLinePlayer::Step(int delta) {
  if (lines_.size() < 2) return false;
  const auto count = static_cast<int>(lines_.size());
  current_ = static_cast<size_t>(((static_cast<int>(current_) + delta) % count + count) % count);
  PlayCurrent();
  return true;
}

void TLinePlayer::PlayCurrent() {
  if (lines_.empty()) return;
  const TListChannel& line = lines_[current_];
  // The channel keeps its first line's name; the caption says which line plays.
  std::string name = GbkToUtf8(lines_.front().name);
  if (lines_.size() > 1) name += "  " + LineCaption(current_, lines_.size());
  view_.PlayStream(
      {name, category_, GbkToUtf8(line.target), DecodeChannelOptions(line.options).request});
}

}  // namespace qelvu

#include "app/list_status.h"

#include <algorithm>

namespace qelvu {
namespace {

// Sources are told apart by kind and location (the directory site has none).
std::string KeyOf(const TChannelSource& source) {
  return (source.IsDirectory() ? "d:" : "p:") + source.location;
}

bool Take(std::vector<TChannelSource>& pending, const TChannelSource& source) {
  const auto found = std::find(pending.begin(), pending.end(), source);
  if (found == pending.end()) return false;
  pending.erase(found);
  return true;
}

}  // namespace

std::string TListStatus::NameOf(const TChannelSource& source) {
  if (source.IsDirectory()) return "频道目录网站";
  std::string name = source.location;
  // An address's query and fragment say nothing a user would recognise it by.
  if (source.IsWebAddress()) name = name.substr(0, name.find_first_of("?#"));
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const size_t slash = name.find_last_of('/');
  name = slash == std::string::npos ? name : name.substr(slash + 1);
  return name.empty() ? source.location : name;
}

void TListStatus::Reading(const std::vector<TChannelSource>& read, bool adding) {
  if (read.empty()) return;
  for (const TChannelSource& source : read) {
    std::vector<TChannelSource>& pending = adding ? adding_ : refreshing_;
    if (std::find(pending.begin(), pending.end(), source) == pending.end()) {
      pending.push_back(source);
    }
  }
  view_.SetStatusPaneCaption(read.size() == 1
                                 ? "正在读取 " + NameOf(read.front()) + "…"
                                 : "正在读取 " + std::to_string(read.size()) + " 个频道来源…");
}

std::optional<std::string> TListStatus::Read(const std::vector<TSourceOutcome>& outcomes) {
  std::vector<const TSourceOutcome*> failed;
  std::vector<const TSourceOutcome*> added;
  bool refreshed = false;
  for (const TSourceOutcome& outcome : outcomes) {
    last_[KeyOf(outcome.source)] =
        outcome.failure.empty() ? "已读取" : "读取失败：" + Reason(outcome);
    const bool was_added = Take(adding_, outcome.source);
    const bool was_asked = Take(refreshing_, outcome.source);
    if (!was_added && !was_asked) continue;
    if (!outcome.failure.empty()) {
      failed.push_back(&outcome);
    } else if (was_added) {
      added.push_back(&outcome);
    } else {
      refreshed = true;
    }
  }
  if (!failed.empty()) {
    std::string text = NameOf(failed.front()->source) + " 读取失败：" + Reason(*failed.front());
    if (failed.size() > 1) {
      text += "（另有 " + std::to_string(failed.size() - 1) + " 个来源读取失败）";
    }
    view_.SetStatusPaneCaption(text);
  } else if (!added.empty()) {
    size_t channels = 0;
    size_t categories = 0;
    for (const TSourceOutcome* outcome : added) {
      channels += outcome->channels;
      categories += outcome->categories;
    }
    view_.SetStatusPaneCaption("已加入 " + std::to_string(channels) + " 个频道，" +
                               std::to_string(categories) + " 个分类");
  } else if (refreshed && refreshing_.empty()) {
    view_.SetStatusPaneCaption("刷新完成");
  }
  if (added.empty()) return std::nullopt;
  return added.front()->first_category;
}

std::string TListStatus::LastResult(const TChannelSource& source) const {
  const auto found = last_.find(KeyOf(source));
  return found == last_.end() ? std::string() : found->second;
}

std::string TListStatus::Reason(const TSourceOutcome& outcome) const {
  const std::string& address =
      outcome.source.IsDirectory() ? directory_url_ : outcome.source.location;
  const std::string prefix = address + ": ";
  const std::string& text = outcome.failure;
  return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

}  // namespace qelvu

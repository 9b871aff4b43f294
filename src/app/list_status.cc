/*
 * Tracks the sources the user asked to add or read again and words the status line about them.
 * Reading records them as pending in one of two lists. Read stores each outcome's last result and
 * removes the source from the pending lists. It then reports failures first, then additions, then
 * a finished refresh, and ignores outcomes that nothing pending asked for.
 */
#include "app/list_status.h"

#include <algorithm>

#include "app/failure_text.h"
#include "app/ui_text.h"

namespace qelvu {
namespace {

// Sources are told apart by kind and location (the directory site has none).
std::string KeyOf(const TChannelSource& source) {
  return (source.IsDirectory() ? "d:" : "p:") + source.location;
}

// Removes only the first equal entry; Reading adds no duplicates, so there is no other.
bool Take(std::vector<TChannelSource>& pending, const TChannelSource& source) {
  const auto found = std::find(pending.begin(), pending.end(), source);
  if (found == pending.end()) return false;
  pending.erase(found);
  return true;
}

}  // namespace

std::string TListStatus::NameOf(const TChannelSource& source) {
  if (source.IsDirectory()) return Utf8(tr("频道目录网站"));
  if (const std::optional<TProviderAccount> account = source.ProviderAccount()) {
    return ProviderAccountName(*account);
  }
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
    // A source asked for twice before it is read is held once, so one outcome clears it.
    if (std::find(pending.begin(), pending.end(), source) == pending.end()) {
      pending.push_back(source);
    }
  }
  status_.Working(Utf8(read.size() == 1
                           ? tr("正在读取 %1…").arg(Qt8(NameOf(read.front())))
                           : tr("正在读取 %n 个频道来源…", nullptr, int(read.size()))));
}

std::optional<std::string> TListStatus::Read(const std::vector<TSourceOutcome>& outcomes) {
  std::vector<const TSourceOutcome*> failed;
  std::vector<const TSourceOutcome*> added;
  bool refreshed = false;
  for (const TSourceOutcome& outcome : outcomes) {
    // An account's state stays beside it, as the panel last told it.
    QString read = tr("已读取");
    if (outcome.account)
      read = tr("%1，%2").arg(read, Qt8(TFailureText::OfAccount(*outcome.account)));
    // Every outcome updates last_, even one that no pending request asked for.
    last_[KeyOf(outcome.source)] =
        Utf8(outcome.failure.empty() ? read : tr("读取失败：%1").arg(Qt8(Reason(outcome))));
    const bool was_added = Take(adding_, outcome.source);
    const bool was_asked = Take(refreshing_, outcome.source);
    // Outcomes of the timed refresh that no request mentions stop here, so it stays quiet.
    if (!was_added && !was_asked) continue;
    // A source that was both added and asked for again counts as added when read, and as failed
    // when not.
    if (!outcome.failure.empty()) {
      failed.push_back(&outcome);
    } else if (was_added) {
      added.push_back(&outcome);
    } else {
      refreshed = true;
    }
  }
  if (!failed.empty()) {
    QString text = tr("%1 读取失败：%2")
                       .arg(Qt8(NameOf(failed.front()->source)), Qt8(Reason(*failed.front())));
    if (failed.size() > 1) {
      text += tr("（另有 %n 个来源读取失败）", nullptr, int(failed.size() - 1));
    }
    status_.Outcome(Utf8(text));
  } else if (!added.empty()) {
    size_t channels = 0;
    size_t categories = 0;
    for (const TSourceOutcome* outcome : added) {
      channels += outcome->channels;
      categories += outcome->categories;
    }
    QString text = tr("已加入 %1，%2")
                       .arg(tr("%n 个频道", nullptr, int(channels)),
                            tr("%n 个分类", nullptr, int(categories)));
    if (added.size() == 1 && added.front()->account) {
      text = tr("%1（%2）").arg(text, Qt8(TFailureText::OfAccount(*added.front()->account)));
    }
    status_.Outcome(Utf8(text));
  } else if (refreshed && refreshing_.empty()) {
    status_.Outcome(Utf8(tr("刷新完成")));
  }
  if (added.empty()) return std::nullopt;
  // Of several added sources, the first in outcome order gives the category.
  return added.front()->first_category;
}

std::string TListStatus::LastResult(const TChannelSource& source) const {
  const auto found = last_.find(KeyOf(source));
  return found == last_.end() ? std::string() : found->second;
}

std::string TListStatus::Reason(const TSourceOutcome& outcome) const {
  // A stored cause that has a worded form takes precedence over the raw failure text.
  if (std::optional<std::string> worded = TFailureText::OfStored(outcome.cause)) return *worded;
  const std::string& address =
      outcome.source.IsDirectory() ? directory_url_ : outcome.source.location;
  const std::string prefix = address + ": ";
  const std::string& text = outcome.failure;
  return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

}  // namespace qelvu

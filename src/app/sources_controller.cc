#include "app/sources_controller.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/list_view.h"
#include "app/ui_text.h"
#include "channels/channel_list.h"
#include "channels/dropped_failure.h"

namespace qelvu {
namespace {

// `refused` begins the failure's text for a scheme other than http(s).
std::string WebAddress(std::string url, const std::string& refused) {
  url.erase(0, url.find_first_not_of(" \t"));
  url.erase(url.find_last_not_of(" \t") + 1);
  if (url.empty()) return url;
  // An address typed without its scheme is a web address all the same.
  if (!IsWebAddress(url)) {
    if (url.find("://") != std::string::npos) throw std::runtime_error(refused + url);
    url = "http://" + url;
  }
  return url;
}

}  // namespace

std::string PlaylistAddress(std::string typed) {
  return WebAddress(std::move(typed),
                    Utf8(TSourcesController::tr("播放列表网址须以 http:// 或 https:// 开头：")));
}

std::string GuideAddress(std::string typed) {
  return WebAddress(std::move(typed), QCoreApplication::translate(
                                          "Qelvu", "节目单网址须以 http:// 或 https:// 开头：")
                                          .toStdString());
}

TSourcesController::TSourcesController(TSourcesPort& dialogs, TTreeChannels& channels,
                                       TStatusLine& status, std::string directory_url)
    : dialogs_(dialogs),
      channels_(channels),
      directory_url_(std::move(directory_url)),
      status_(status, directory_url_) {}

void TSourcesController::Load() { sources_ = TSources::Load(GetSettingsFileName(), keeper_); }

std::vector<TChannelSource> TSourcesController::Playlists() const {
  std::vector<TChannelSource> playlists;
  for (const TChannelSource& source : sources_.Items()) {
    if (!source.IsDirectory()) playlists.push_back(source);
  }
  return playlists;
}

void TSourcesController::AddFile() {
  const std::optional<std::string> file = dialogs_.AskPlaylistFile();
  if (file && !file->empty()) Add(TChannelSource::Playlist(*file));
}

void TSourcesController::AddAccount() {
  if (const std::optional<TProviderAccount> account = dialogs_.AskAccount()) {
    Add(TChannelSource::Account(*account));
  }
}

void TSourcesController::AddUrl() {
  const std::optional<std::string> typed = dialogs_.AskPlaylistUrl();
  if (!typed) return;
  if (const std::string url = PlaylistAddress(*typed); !url.empty()) {
    Add(TChannelSource::Playlist(url));
  }
}

void TSourcesController::Edit() {
  const TChannelList shown = ListFromTree(channels_.tree());
  std::vector<std::string> notes;
  for (const TChannelSource& source : sources_.Items()) {
    size_t channels = 0;
    for (const TListCategory& category : ChannelsOf(shown, source.Key())) {
      channels += category.channels.size();
    }
    const std::string last = status_.LastResult(source);
    const QString count = tr("%n 个频道", nullptr, static_cast<int>(channels));
    QString note = last.empty() ? count : tr("%1，%2").arg(count, Qt8(last));
    // A configuration's lists, each on a line of its own under it.
    const auto entries = entries_.find(source.location);
    if (!source.IsDirectory() && entries != entries_.end()) {
      for (const TEntryOutcome& entry : entries->second)
        note += QLatin1Char('\n') + EntryNote(entry);
    }
    notes.push_back(Utf8(note));
  }
  std::optional<TSourcesEdit> edited =
      dialogs_.EditSources(sources_, directory_url_, notes,
                           GuideFailures ? GuideFailures() : std::vector<std::string>());
  if (!edited) return;
  // The lines the tree shows now are checked: a source added in the dialog has none yet.
  if (edited->check && CheckSource) CheckSource(*edited->check);
  // Only the sources added in the dialog, and accounts whose password or User-Agent changed,
  // are read; the others are joined again from what the tree shows, in the new order and
  // without the sources gone. Guides alone leave the list be.
  std::vector<TChannelSource> added;
  for (const TChannelSource& source : edited->sources.Items()) {
    const auto before = std::find(sources_.Items().begin(), sources_.Items().end(), source);
    if (before == sources_.Items().end() || before->secret != source.secret ||
        before->user_agent != source.user_agent) {
      added.push_back(source);
    }
  }
  if (edited->sources == sources_ && added.empty()) return;
  const bool list_edited = edited->sources.Items() != sources_.Items() || !added.empty();
  const bool guides_edited = edited->sources.Guides() != sources_.Guides();
  sources_ = std::move(edited->sources);
  if (list_edited) ReadNow(std::move(added), true, true);
  if (guides_edited && GuidesEdited) GuidesEdited();
  Save();
}

bool TSourcesController::RefreshNow() {
  if (RefreshRunning && RefreshRunning()) return false;
  ReadNow(sources_.Items(), false, false);
  return true;
}

void TSourcesController::ReadAtStart(std::vector<TChannelSource> read) {
  if (!read.empty()) ReadNow(std::move(read), true, true);
}

void TSourcesController::AddStartupPlaylists(const std::vector<std::string>& given) {
  bool added = false;
  for (const std::string& name : given) {
    const TChannelSource source = TChannelSource::Playlist(name);
    added = sources_.Add(source) || added;
    if (std::find(startup_reads_.begin(), startup_reads_.end(), source) == startup_reads_.end()) {
      startup_reads_.push_back(source);
    }
  }
  // Unsaved, they still serve this run.
  if (added) DropFailure(lcList(), "Saving the channel sources", [this] { Save(); });
}

std::vector<TChannelSource> TSourcesController::TakeStartupReads() {
  return std::exchange(startup_reads_, {});
}

QString TSourcesController::EntryNote(const TEntryOutcome& entry) {
  const QString where = entry.name.empty() ? Qt8(entry.location)
                                           : tr("%1  %2").arg(Qt8(entry.name), Qt8(entry.location));
  // The address is on the line already.
  std::string failure = entry.failure;
  if (failure.starts_with(entry.location + ": ")) failure.erase(0, entry.location.size() + 2);
  const QString state = entry.failure.empty()
                            ? tr("%n 个频道", nullptr, static_cast<int>(entry.channels))
                            : tr("读取失败：%1").arg(Qt8(failure));
  return tr("    %1（%2）").arg(where, state);
}

std::vector<TStartPageFailure> TSourcesController::Ended(
    const std::vector<TSourceOutcome>& outcomes) {
  // What a source was found to hold at its first read is what it must hold from then on.
  bool known = false;
  for (const TSourceOutcome& outcome : outcomes) {
    known = sources_.KnowContent(outcome.source, outcome.content) || known;
  }
  if (known) DropFailure(lcList(), "Saving the channel sources", [this] { Save(); });
  for (const TSourceOutcome& outcome : outcomes) {
    if (outcome.source.IsDirectory() || !outcome.failure.empty()) continue;
    if (outcome.entries.empty()) {
      entries_.erase(outcome.source.location);
    } else {
      entries_[outcome.source.location] = outcome.entries;
    }
  }
  if (const std::optional<std::string> category = status_.Read(outcomes)) ShowCategory(*category);
  std::vector<TStartPageFailure> failures;
  for (const TSourceOutcome& outcome : outcomes) {
    if (!outcome.failure.empty()) {
      failures.push_back({TListStatus::NameOf(outcome.source), status_.Reason(outcome)});
    }
  }
  return failures;
}

void TSourcesController::Add(const TChannelSource& source) {
  const bool added = sources_.Add(source);
  // Read even when it was there already: the user asked for it.
  ReadNow({source}, true, true);
  if (added) Save();
}

void TSourcesController::ReadNow(std::vector<TChannelSource> read, bool adding, bool wait) {
  status_.Reading(read, adding);
  if (Read) Read(std::move(read), wait);
}

void TSourcesController::Save() const { sources_.Save(GetSettingsFileName(), keeper_); }

void TSourcesController::ShowCategory(const std::string& name) {
  TChannelTree& tree = channels_.tree();
  // Under a search the category may not be shown; the search is what the user looks at then.
  if (tree.Filtered()) return;
  const int count = tree.CategoryCount();
  for (int row = 0; row < count; ++row) {
    const TreeNode category = TreeNode::Category(row);
    if (tree.NodeText(category) != name) continue;
    tree.Select(category);
    tree.ScrollToTop(category);
    return;
  }
}

}  // namespace qelvu

/*
 * Runs line checks over the channel tree and keeps their verdicts, along with the hide-failed
 * setting and the line ranking. These load from files on first use. The click handlers collect
 * playlist lines, and `Start` hands them to a `TLineCheck`. Its callbacks are posted with a queued
 * connection to `receiver_`, so `Delivered` and `Finished` run later from its event loop. Each run
 * gets a number in `run_`; `Stop` and `Start` advance it, so anything still queued from an older
 * run is dropped. Results are saved and the tree redrawn when a run stops or finishes, and at most
 * once per `kShowEvery` while it runs.
 */
#include "app/channel_check.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QSettings>
#include <algorithm>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "app/failure_text.h"
#include "app/settings_file.h"
#include "app/ui_text.h"
#include "channels/channel_sources.h"
#include "channels/dropped_failure.h"
#include "channels/source_list.h"

namespace qelvu {

namespace {

// Redrawing the tree's marks costs a pass over the list: during a check they follow at most
// this often.
constexpr std::chrono::milliseconds kShowEvery{1000};

// "隐藏失效频道" in the settings file; a file from before it has none, which reads as off.
constexpr char kHideFailedKey[] = "check/hide_failed";

// A missing key reads as false.
bool LoadHideFailed(const std::string& settings_file) {
  const QSettings settings(QString::fromStdString(settings_file), QSettings::IniFormat);
  return settings.value(QLatin1String(kHideFailedKey), false).toBool();
}

void SaveHideFailed(const std::string& settings_file, bool hide) {
  WriteSettings(settings_file, [hide](QSettings& settings) {
    settings.setValue(QLatin1String(kHideFailedKey), hide);
  });
}

// The order of the lines in the settings file: "fastest" or "best", and where IPv6 lines go.
constexpr char kLineOrderKey[] = "lines/order";
constexpr char kIpv6LinesKey[] = "lines/ipv6";

TLineRanking LoadRanking(const std::string& settings_file) {
  const QSettings settings(QString::fromStdString(settings_file), QSettings::IniFormat);
  // Both values are read as text and mapped by `LineOrderOf` and `Ipv6LinesOf`.
  return {LineOrderOf(settings.value(QLatin1String(kLineOrderKey)).toString().toStdString()),
          Ipv6LinesOf(settings.value(QLatin1String(kIpv6LinesKey)).toString().toStdString())};
}

void SaveRanking(const std::string& settings_file, const TLineRanking& ranking) {
  WriteSettings(settings_file, [&ranking](QSettings& settings) {
    settings.setValue(QLatin1String(kLineOrderKey),
                      QString::fromStdString(LineOrderName(ranking.order)));
    settings.setValue(QLatin1String(kIpv6LinesKey),
                      QString::fromStdString(Ipv6LinesName(ranking.ipv6)));
  });
}

}  // namespace

void TChannelCheck::CheckClick(TreeNode node) {
  // A click during a run stops it instead of starting another. With no node or a pinned node,
  // every category is checked; otherwise only the node's own category is checked, with an
  // exclusive end one past its row.
  if (Running()) return Stop();
  if (node && !node.IsPinned())
    return CheckLines(node.CategoryRow(), node.CategoryRow() + 1, nullptr);
  CheckLines(0, channels_.tree().CategoryCount(), nullptr);
}

void TChannelCheck::CheckSource(const TChannelSource& source) {
  // Like the click, this toggles: a running check is stopped and no new one starts.
  if (Running()) return Stop();
  CheckLines(0, channels_.tree().CategoryCount(), &source);
}

void TChannelCheck::HideFailedClick() {
  // Loading first makes the flip start from the saved value, not the default.
  Load();
  SetHideFailed(!HideFailed());
}

void TChannelCheck::CheckLines(int first_category, int end_category, const TChannelSource* source) {
  const TChannelTree& tree = channels_.tree();
  std::vector<TLineToCheck> lines;
  // Bounding by `CategoryCount` keeps an end past the tree from reading rows that are not there.
  for (int c = first_category; c < end_category && c < tree.CategoryCount(); ++c) {
    const int count = tree.ChannelCount(TreeNode::Category(c));
    for (int row = 0; row < count; ++row) {
      const TreeNode channel = TreeNode::Channel(c, row);
      const std::string* options = tree.NodeOptions(channel);
      // Only channels whose options are playlist options are checked; others are skipped without
      // decoding.
      if (options == nullptr || !IsPlaylistOptions(*options)) continue;
      TChannelOptions decoded = DecodeChannelOptions(*options);
      if (source != nullptr && !IsOfSource(decoded.source, source->Key())) continue;
      lines.push_back({channels_.AddressOf(channel), std::move(decoded.request)});
    }
  }
  Start(std::move(lines));
}

// Drops the check before any other member is destroyed, whatever their order of declaration.
TChannelCheck::~TChannelCheck() { check_.reset(); }

void TChannelCheck::Load() {
  if (loaded_) return;
  // `loaded_` makes this run once. Assigning through `results_` changes the object it points to,
  // so whoever holds that pointer sees the loaded results.
  loaded_ = true;
  *results_ = TCheckResults::Load(GetCheckResultsFileName());
  hide_failed_ = LoadHideFailed(GetSettingsFileName());
  ranking_ = LoadRanking(GetSettingsFileName());
}

void TChannelCheck::SetRanking(const TLineRanking& ranking) {
  Load();
  ranking_ = ranking;
  DropFailure(lcList(), "Saving the order of the lines",
              [this] { SaveRanking(GetSettingsFileName(), ranking_); });
}

void TChannelCheck::Start(std::vector<TLineToCheck> lines) {
  Load();
  // `Stop` cancels any running check and advances `run_`, so the number taken next is new. Its
  // "stopped" status is overwritten just below.
  Stop();
  const uint64_t run = ++run_;
  urls_.clear();
  // `urls_` keeps the lines' order, so a verdict's index still names its address after `lines` is
  // moved away.
  for (const TLineToCheck& line : lines) urls_.push_back(line.url);
  done_ = 0;
  ok_ = 0;
  finished_ = false;
  last_shown_ = std::chrono::steady_clock::now();
  status_.Working(Utf8(tr("检测中 %1/%2").arg(0).arg(urls_.size())));
  check_ = std::make_unique<TLineCheck>();
  QObject* receiver = &receiver_;
  check_->Start(
      std::move(lines),
      [this, receiver, run](size_t index, const TLineVerdict& verdict) {
        // The verdict is captured by copy, because it is used after this callback returns.
        QMetaObject::invokeMethod(
            receiver, [this, run, index, verdict] { Delivered(run, index, verdict); },
            Qt::QueuedConnection);
      },
      [this, receiver, run](bool canceled) {
        QMetaObject::invokeMethod(
            receiver, [this, run, canceled] { Finished(run, canceled); }, Qt::QueuedConnection);
      });
}

void TChannelCheck::Stop() {
  if (!check_) return;
  check_->Cancel();
  check_.reset();
  // What came in before the stop is kept; later deliveries of this run are dropped.
  ++run_;
  status_.Outcome(Utf8(tr("检测已停止 %1/%2").arg(done_).arg(urls_.size())));
  Save();
  Show();
}

void TChannelCheck::WaitForResults() {
  while (check_ && !finished_) {
    // Pumps events 50 ms at a time so the queued deliveries and the finish can run. The loop ends
    // once `Finished` sets `finished_`, or once `Stop` or `Finished` clears `check_`.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
}

void TChannelCheck::Delivered(uint64_t run, size_t index, const TLineVerdict& verdict) {
  // Verdicts from an older run, or with an index outside this run's lines, are ignored.
  if (run != run_ || index >= urls_.size()) return;
  results_->Put(urls_[index], verdict);
  ++done_;
  if (verdict.ok) ++ok_;
  status_.Working(Utf8(tr("检测中 %1/%2").arg(done_).arg(urls_.size())));
  const auto now = std::chrono::steady_clock::now();
  // Throttles redraws: with verdicts arriving every 200 ms, the tree redraws about every fifth
  // one.
  if (now - last_shown_ >= kShowEvery) {
    last_shown_ = now;
    Show();
  }
}

void TChannelCheck::Finished(uint64_t run, bool) {
  // A finish queued by an older run arrives after `run_` has moved on and is ignored.
  if (run != run_) return;
  finished_ = true;
  check_.reset();
  // The failed count is `done_ - ok_`; for example, 10 done with 7 ok reads as 7 usable and 3
  // failed.
  status_.Outcome(Utf8(tr("检测完成：%1，%2")
                           .arg(tr("%n 条可用", nullptr, static_cast<int>(ok_)),
                                tr("%n 条失效", nullptr, static_cast<int>(done_ - ok_)))));
  Save();
  Show();
}

void TChannelCheck::Save() {
  DropFailure(lcList(), "Saving the channel check's results",
              [this] { results_->Save(GetCheckResultsFileName()); });
}

void TChannelCheck::SetHideFailed(bool hide) {
  Load();
  hide_failed_ = hide;
  DropFailure(lcList(), "Saving whether failed channels are hidden",
              [this] { SaveHideFailed(GetSettingsFileName(), hide_failed_); });
  Show();
}

void TChannelCheck::Show() {
  Load();
  // The view receives the `results_` pointer itself, not a copy of the verdicts.
  view_.ShowCheckResults(results_, hide_failed_);
}

std::string TChannelCheck::Describe(const std::string& url) const {
  const TLineVerdict* verdict = results_->Find(url);
  if (verdict == nullptr) return {};
  // For example, "  ✓ 120 ms".
  if (verdict->ok) return "  ✓ " + std::to_string(verdict->milliseconds) + " ms";
  return "  ✗ " + TFailureText::OfCheck(verdict->reason);
}

int64_t TChannelCheck::Rank(const std::string& url) const {
  // An unchecked line passes a null verdict to `RankLine`.
  return RankLine(ranking_, url, results_->Find(url));
}

bool TChannelCheck::Hides(TreeNode channel) const {
  // With hiding off, no channel is hidden, whatever its verdicts.
  if (!hide_failed_) return false;
  const std::vector<TreeNode> lines = channels_.LinesFor(channel);
  // As the tree hides it: every line checked, and none worked.
  return !lines.empty() && std::all_of(lines.begin(), lines.end(), [this](TreeNode line) {
    // A single unchecked line keeps the channel shown, and a channel with no lines is never
    // hidden.
    const TLineVerdict* verdict = Results().Find(channels_.AddressOf(line));
    return verdict != nullptr && !verdict->ok;
  });
}

}  // namespace qelvu

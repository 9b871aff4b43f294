// The channel check in the window: "检测频道" on a category or the whole list probes every
// playlist line in the background (see check/line_check.h), shows its progress in the status
// pane ("检测中 312/1298"), can be stopped, keeps the results with their time, and has the tree
// grey the channels none of whose lines worked (hidden while "隐藏失效频道" is on, which is kept
// across runs in the settings file).
//
// `TMain` owns it. The probes run on the check's own workers; their results come back through
// the event queue of the window's thread, which alone calls this class. Results are kept by
// address, so a refresh that brings an address back finds its result.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/tree_channels.h"
#include "check/line_check.h"
#include "check/line_rank.h"

namespace qelvu {

class TChannelCheck {
  Q_DECLARE_TR_FUNCTIONS(TChannelCheck)

 public:
  TChannelCheck(TCheckPort& view, TTreeChannels& channels, TStatusLine& status)
      : view_(view), channels_(channels), status_(status) {}
  ~TChannelCheck();
  TChannelCheck(const TChannelCheck&) = delete;
  TChannelCheck& operator=(const TChannelCheck&) = delete;

  // "检测频道": checks the lines of the category `node` is or is in, or of the whole list
  // without a node; while a check runs, stops it instead ("停止检测").
  void CheckClick(TreeNode node);
  // "检测频道" on a source (in the sources dialog): checks the lines that source gave the list;
  // while a check runs, stops it instead.
  void CheckSource(const TChannelSource& source);
  // "隐藏失效频道".
  void HideFailedClick();

  // Reads the kept results and whether failed channels are hidden (once; later calls do
  // nothing).
  void Load();
  // Checks `lines`; a check that runs is stopped first.
  void Start(std::vector<TLineToCheck> lines);
  // Stops the check that runs, keeping what it found.
  void Stop();
  bool Running() const { return check_ != nullptr; }
  // Waits for the check's results on the window's thread (for tests and the end of a run).
  void WaitForResults();

  bool HideFailed() const { return hide_failed_; }
  // The tree does not show `channel` while failed channels are hidden: every line of it was
  // checked, and none worked.
  bool Hides(TreeNode channel) const;
  // Kept in the settings file for the next run.
  void SetHideFailed(bool hide);
  // The tree shows a new list: the results go on it again.
  void Show();

  // A line's last result as the line menu adds it: "  ✓ 120 ms", "  ✗ 服务器返回 404", or ""
  // when it was never checked.
  std::string Describe(const std::string& url) const;
  // Orders lines for playing as the ranking chosen says (check/line_rank.h): those that worked
  // first, then unchecked, then failed.
  int64_t Rank(const std::string& url) const;
  // The ranking chosen in the settings, kept in the settings file for the next run.
  const TLineRanking& Ranking() const { return ranking_; }
  void SetRanking(const TLineRanking& ranking);
  const TCheckResults& Results() const { return *results_; }

 private:
  // Checks the playlist lines of the categories [first_category, end_category), only those
  // `source` gave when there is one.
  void CheckLines(int first_category, int end_category, const TChannelSource* source);
  void Delivered(uint64_t run, size_t index, const TLineVerdict& verdict);
  void Finished(uint64_t run, bool canceled);
  void Save();

  TCheckPort& view_;
  TTreeChannels& channels_;
  TStatusLine& status_;
  // Where the workers' results are queued to; declared before the check, so that it is still
  // there while the check's destructor waits for its workers.
  QObject receiver_;
  std::shared_ptr<TCheckResults> results_ = std::make_shared<TCheckResults>();
  bool loaded_ = false;
  bool hide_failed_ = false;
  TLineRanking ranking_;
  std::vector<std::string> urls_;
  size_t done_ = 0;
  size_t ok_ = 0;
  uint64_t run_ = 0;
  bool finished_ = false;
  std::chrono::steady_clock::time_point last_shown_;
  std::unique_ptr<TLineCheck> check_;
};

}  // namespace qelvu

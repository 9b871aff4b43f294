// `TLockController`: the lock on the tree's categories and channels (TChannelLock) in the
// window. It keeps the PIN's record, the adult words and the user's locks in the settings file;
// tells the tree which categories stay closed; and asks for the PIN (or a list's code) before a
// closed category opens or a closed channel plays, once per run.
//
// Owned by `TMain`, which asks it before every play. Window thread only.
#pragma once

#include <QCoreApplication>
#include <functional>
#include <string>

#include "app/main_view.h"
#include "app/tree_channels.h"
#include "channels/channel_lock.h"
#include "channels/channel_sources.h"

namespace qelvu {

class TLockController {
  Q_DECLARE_TR_FUNCTIONS(TLockController)

 public:
  TLockController(TLockPort& port, TTreeChannels& channels,
                  std::string settings_file = GetSettingsFileName());

  void Load();
  // The tree shows a new list: it closes its locked categories.
  void ListShown() { port_.LocksChanged(); }

  // Whether the tree keeps the list's category `category` closed.
  bool CategoryClosed(TreeNode category) const;
  // The user opens a closed category: asks for its code; true when it is open now.
  bool OpenCategory(TreeNode category);
  // Before `channel` plays: true when it may, having asked for the code where it is closed.
  bool MayPlay(TreeNode channel);

  // The menus' "锁定" and "解除锁定" on a category of the list or a channel; locking without a
  // PIN says that one must be set first, unlocking asks for it.
  bool Locked(TreeNode node) const;
  void ToggleLock(TreeNode node);

  const TChannelLock& lock() const { return lock_; }
  // A new PIN (empty: none), and the adult words, kept.
  void SetPin(const std::string& pin);
  void SetAdultWords(std::vector<std::string> words);
  // Asks for the PIN when one is set; true when it was typed (or none is set).
  bool AskPinIfSet();

  // Says what went wrong ("密码不对").
  std::function<void(const std::string& text)> Note;

 private:
  // The list's code on the category (its first channel's), empty for none.
  std::string ListCode(TreeNode category) const;
  bool AskAndOpen(TLockKind kind, const std::string& code);
  void Save() const;

  TLockPort& port_;
  TTreeChannels& channels_;
  const std::string settings_file_;
  TChannelLock lock_;
};

}  // namespace qelvu

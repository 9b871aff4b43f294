// `TSourcePrompts`: what the window asks the user about the channel sources - a playlist file, a
// playlist's web address, and the sources dialog ("频道来源…") with its own prompts for playlists
// and programme guides. Window thread only.
#pragma once

#include <QCoreApplication>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/main_view.h"
#include "channels/channel_sources.h"

class QWidget;

namespace qelvu {

class TSourcePrompts {
  Q_DECLARE_TR_FUNCTIONS(TSourcePrompts)

 public:
  // Runs a prompt's work and shows what escapes it: the window's dispatch boundary.
  using TGuard = std::function<void(const std::function<void()>&)>;

  // The prompts open over `window`, which outlives this.
  TSourcePrompts(QWidget& window, TGuard guard);

  // A playlist file's path; nothing when cancelled.
  std::optional<std::string> AskPlaylistFile() const;
  // A playlist's web address as typed; nothing when cancelled.
  std::optional<std::string> AskPlaylistUrl() const;
  // A provider account (TAccountDialog), `editing`'s fields filled in; nothing when cancelled.
  std::optional<TProviderAccount> AskAccount(const std::optional<TProviderAccount>& editing) const;
  // The sources dialog over `sources` with each one's note, the guides' failures under the
  // guides and the check button as a running check leaves it; nothing when cancelled. A typed
  // address the dialog's prompts refuse is told through the guard, and the dialog stays open.
  std::optional<TSourcesEdit> EditSources(const TSources& sources, const std::string& directory_url,
                                          const std::vector<std::string>& notes,
                                          const std::vector<std::string>& guide_failures,
                                          bool checking) const;

 private:
  QWidget& window_;
  const TGuard guard_;
};

}  // namespace qelvu

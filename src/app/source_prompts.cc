/*
 * Opens the window's Qt prompts about channel sources: a playlist file, a playlist address, the
 * account dialog and the sources dialog. EditSources builds the sources dialog and fills in its
 * AskPlaylist, AskAccount and AskGuide callbacks, which the dialog calls while it runs. The
 * playlist and guide callbacks do their work inside guard_, so the exception PlaylistAddress or
 * GuideAddress throws for a refused scheme reaches the guard instead of unwinding through the
 * dialog's event loop. The result pairs the edited sources with dialog.checked().
 */
#include "app/source_prompts.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <utility>

#include "app/account_dialog.h"
#include "app/sources_controller.h"
#include "app/sources_dialog.h"

namespace qelvu {

TSourcePrompts::TSourcePrompts(QWidget& window, TGuard guard)
    : window_(window), guard_(std::move(guard)) {}

std::optional<std::string> TSourcePrompts::AskPlaylistFile() const {
  const QString file = QFileDialog::getOpenFileName(
      &window_, tr("添加播放列表文件"), QString(),
      tr("播放列表 (*.m3u *.m3u8 *.txt *.M3U *.M3U8 *.TXT);;所有文件 (*)"));
  // An empty name is what the file dialog gives on cancel.
  if (file.isEmpty()) return std::nullopt;
  return file.toStdString();
}

std::optional<std::string> TSourcePrompts::AskPlaylistUrl() const {
  bool ok = false;
  const QString url =
      QInputDialog::getText(&window_, tr("添加播放列表网址"), tr("M3U/M3U8 播放列表的网址："),
                            QLineEdit::Normal, QStringLiteral("http://"), &ok);
  // ok is false only on cancel; an accepted blank text still comes back as "", which
  // PlaylistAddress then turns into "".
  if (!ok) return std::nullopt;
  return url.toStdString();
}

std::optional<TProviderAccount> TSourcePrompts::AskAccount(
    const std::optional<TProviderAccount>& editing) const {
  // Parents the account dialog on whatever modal dialog is in front, such as the sources dialog
  // when called from its AskAccount, so it opens above that dialog rather than behind it.
  TAccountDialog dialog(editing, QApplication::activeModalWidget() != nullptr
                                     ? QApplication::activeModalWidget()
                                     : &window_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.account();
}

std::optional<TSourcesEdit> TSourcePrompts::EditSources(
    const TSources& sources, const std::string& directory_url,
    const std::vector<std::string>& notes, const std::vector<std::string>& guide_failures,
    bool checking) const {
  TSourcesDialog dialog(sources, directory_url, notes, &window_);
  dialog.SetGuideFailures(guide_failures);
  dialog.SetChecking(checking);
  dialog.AskPlaylist = [this](bool file) -> std::optional<TChannelSource> {
    std::optional<TChannelSource> added;
    // When the guard catches a throw, added stays empty, so the dialog receives nothing and stays
    // open.
    guard_([&] {
      if (file) {
        const std::optional<std::string> path = AskPlaylistFile();
        if (path && !path->empty()) added = TChannelSource::Playlist(*path);
      } else if (const std::optional<std::string> typed = AskPlaylistUrl()) {
        if (const std::string url = PlaylistAddress(*typed); !url.empty()) {
          added = TChannelSource::Playlist(url);
        }
      }
    });
    return added;
  };
  dialog.AskAccount = [this](const TChannelSource* editing) -> std::optional<TChannelSource> {
    const std::optional<TProviderAccount> account =
        AskAccount(editing != nullptr ? editing->ProviderAccount() : std::nullopt);
    if (!account) return std::nullopt;
    return TChannelSource::Account(*account);
  };
  // The guide prompts open over the sources dialog, captured by reference; the callback is stored
  // in that dialog and dies with it.
  dialog.AskGuide = [this, &dialog](bool file) -> std::optional<std::string> {
    std::optional<std::string> added;
    guard_([&] {
      if (file) {
        const QString path = QFileDialog::getOpenFileName(
            &dialog, QCoreApplication::translate("Qelvu", "添加节目单文件"), QString(),
            QCoreApplication::translate("Qelvu", "节目单 (*.xml *.gz *.xz *.XML);;所有文件 (*)"));
        if (!path.isEmpty()) added = GuideLocation(path.toStdString());
        return;
      }
      bool ok = false;
      const QString typed =
          QInputDialog::getText(&dialog, QCoreApplication::translate("Qelvu", "添加节目单网址"),
                                QCoreApplication::translate("Qelvu", "XMLTV 节目单的网址："),
                                QLineEdit::Normal, QStringLiteral("http://"), &ok);
      if (!ok) return;
      if (const std::string url = GuideAddress(typed.toStdString()); !url.empty()) added = url;
    });
    return added;
  };
  // Cancel drops every edit made in the dialog, including added playlists and guides.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return TSourcesEdit{dialog.sources(), dialog.checked()};
}

}  // namespace qelvu

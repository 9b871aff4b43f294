// `TLogoRows`: the channel logos the window shows, before each channel's name in the tree and in
// the player's caption.
//
// It asks its loader only for the rows in view and a page either side (the rows about to be
// seen), again whenever the view scrolls, expands, collapses, resizes or gets new rows; a row
// scrolled away before its download started is dropped. Until a logo is there (or when a channel
// has none, as the directory site's have not), the row shows the placeholder, so rows keep one
// height. The loader's memory cache outlives the tree's nodes, so a refresh of the list shows the
// logos it already had at once.
//
// Owns the loader; the view and the model must outlive it. Window thread only.
#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "channels/channel_tree.h"
#include "channels/playlist.h"
#include "logos/logo_loader.h"

class QTreeView;

namespace qelvu {

class TQtChannelTree;

class TLogoRows : public QObject {
 public:
  // A logo's side in the tree at a device pixel ratio of 1.
  static constexpr int kRowLogoSide = 16;

  TLogoRows(QTreeView* view, TQtChannelTree* tree, std::filesystem::path folder,
            std::string default_user_agent);
  ~TLogoRows() override;

  // What the tree shows before a channel's name: its logo or its placeholder; nothing for a
  // category.
  QImage RowImage(TreeNode node);
  // The logo (or the placeholder) of the channel about to play, as a data: URL of a PNG, for
  // the player's caption.
  QString CaptionLogo(const TPlaylistEntry& entry);
  // The logo or the placeholder of a channel by its options field and name (UTF-8), for any
  // other place that heads a channel (the programme list's heading). Starts its download when
  // it is not there yet; OnLoaded then tells.
  QImage ChannelImage(const std::string& options, const std::string& name);
  // The address of the logo of `node`; empty for none.
  std::string LogoAddress(TreeNode node);
  // The file the disk cache keeps the logo of `address` in, when the logo is there and decoded
  // here (so passed the checks against hostile images); empty otherwise. For the desktop, which
  // reads it with decoders of its own.
  std::string LogoFile(const std::string& address);

  // The programme guide's icon address of a channel without a `tvg-logo`; unset, none.
  std::function<std::string(TreeNode node)> GuideIcon;
  // A logo came in, for the other places that show logos (the tree is painted again itself).
  std::function<void()> Loaded;
  // What the rows ask for changed without a change of the tree (say a guide came in with
  // icons): the rows in view ask again.
  void RowsChanged() { update_timer_.start(); }

  TLogoLoader& loader() { return *loader_; }

 private:
  TLogoRequest RequestOf(TreeNode node);
  TLogoRequest RequestOf(const std::string& options, const std::string& guide_icon) const;
  QImage Placeholder(const QString& name);
  // Tells the loader which rows are in view and about to be.
  void UpdateWanted();
  bool eventFilter(QObject* watched, QEvent* event) override;

  QTreeView* view_;
  TQtChannelTree* tree_;
  const std::filesystem::path folder_;
  qreal device_pixel_ratio_;
  std::unique_ptr<TLogoLoader> loader_;
  // Gathers the view's changes of one event-loop turn into one update.
  QTimer update_timer_;
  // Drawn once per name; cleared whole when it grows past a few screens' worth.
  QHash<QString, QImage> placeholders_;
};

}  // namespace qelvu

/*
 * Turns tree nodes and playlist entries into logo requests and answers each with the loader's
 * decoded image or a placeholder drawn from the channel's name. Scrolling, expanding, collapsing,
 * model changes and the viewport's resize and show events all restart one zero-interval
 * single-shot timer, so a burst of them ends in a single UpdateWanted pass. That pass walks the
 * view from its first visible row and hands the loader every wanted request in one list, or an
 * empty list when no row shows. RowImage only looks in the loader, while ChannelImage also starts
 * a download.
 */
#include "app/logo_rows.h"

#include <QBuffer>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTreeView>
#include <vector>

#include "app/qt_channel_tree.h"
#include "channels/channel_list.h"
#include "channels/dropped_failure.h"
#include "channels/gbk.h"
#include "channels/source_list.h"
#include "logos/logo_cache.h"
#include "logos/logo_fetch.h"
#include "logos/logo_image.h"

namespace qelvu {

namespace {

// A few screens of rows; past it the next drawing makes the few it needs again.
constexpr qsizetype kMaxPlaceholders = 1024;

}  // namespace

TLogoRows::TLogoRows(QTreeView* view, TQtChannelTree* tree, std::filesystem::path folder,
                     std::string default_user_agent)
    : view_(view), tree_(tree), folder_(folder), device_pixel_ratio_(view->devicePixelRatioF()) {
  // The initializer list has already copied the folder into folder_, so moving it here leaves that
  // copy intact.
  loader_ = std::make_unique<TLogoLoader>(std::move(folder), kRowLogoSide, device_pixel_ratio_,
                                          std::move(default_user_agent));
  // Each logo that arrives asks for one drawing of the rows in view; Qt merges them.
  loader_->OnLoaded = [this](const std::string&) {
    view_->viewport()->update();
    if (Loaded) Loaded();
  };
  update_timer_.setSingleShot(true);
  update_timer_.setInterval(0);
  connect(&update_timer_, &QTimer::timeout, this, &TLogoRows::UpdateWanted);
  // Each trigger only restarts the pending timer, so several changes in one event-loop turn give
  // one timeout.
  const auto schedule = [this] { update_timer_.start(); };
  connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, schedule);
  connect(view_, &QTreeView::expanded, this, schedule);
  connect(view_, &QTreeView::collapsed, this, schedule);
  connect(tree_, &QAbstractItemModel::rowsInserted, this, schedule);
  connect(tree_, &QAbstractItemModel::rowsRemoved, this, schedule);
  connect(tree_, &QAbstractItemModel::modelReset, this, schedule);
  connect(tree_, &QAbstractItemModel::layoutChanged, this, schedule);
  // Resize and Show change how many rows fit, and no model or scroll-bar signal reports them.
  view_->viewport()->installEventFilter(this);
  view_->setIconSize(QSize(kRowLogoSide, kRowLogoSide));
}

TLogoRows::~TLogoRows() { view_->viewport()->removeEventFilter(this); }

bool TLogoRows::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize || event->type() == QEvent::Show) update_timer_.start();
  // Forwards to the base class, so the viewport still gets every event.
  return QObject::eventFilter(watched, event);
}

TLogoRequest TLogoRows::RequestOf(const std::string& options, const std::string& guide_icon) const {
  // Options that are not a playlist's count as empty options, so only the guide icon can give such
  // a channel an address.
  if (!IsPlaylistOptions(options)) return ChannelLogo(TChannelOptions{}, guide_icon);
  return ChannelLogo(DecodeChannelOptions(options), guide_icon);
}

TLogoRequest TLogoRows::RequestOf(TreeNode node) {
  const std::string* options = tree_->NodeOptions(node);
  if (options == nullptr) return {};
  TLogoRequest request = RequestOf(*options, std::string());
  // Only a channel without a logo of its own asks the guide for one.
  if (request.address.empty() && GuideIcon) request = RequestOf(*options, GuideIcon(node));
  return request;
}

QImage TLogoRows::Placeholder(const QString& name) {
  auto found = placeholders_.constFind(name);
  if (found != placeholders_.constEnd()) return *found;
  // Clears the whole cache rather than dropping one entry: the 1024th name empties it before
  // inserting.
  if (placeholders_.size() >= kMaxPlaceholders) placeholders_.clear();
  // At a ratio of 1.5 this gives 24 pixels, which setDevicePixelRatio below makes draw as 16
  // logical pixels.
  const int side = qRound(kRowLogoSide * device_pixel_ratio_);
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    PaintLogoPlaceholder(painter, QRectF(0, 0, side, side), name);
  }
  image.setDevicePixelRatio(device_pixel_ratio_);
  return *placeholders_.insert(name, image);
}

QImage TLogoRows::RowImage(TreeNode node) {
  if (!node.IsChannel()) return {};
  const TLogoRequest request = RequestOf(node);
  if (!request.address.empty()) {
    if (const QImage* logo = loader_->Image(request.address)) return *logo;
  }
  // The tree's text is GBK, so it is converted to get the same UTF-8 cache key that ChannelImage
  // uses.
  return Placeholder(QString::fromStdString(GbkToUtf8(tree_->NodeText(node))));
}

QImage TLogoRows::ChannelImage(const std::string& options, const std::string& name) {
  const TLogoRequest request = RequestOf(options, std::string());
  if (!request.address.empty()) {
    if (const QImage* logo = loader_->Image(request.address)) return *logo;
    loader_->Fetch(request);
  }
  return Placeholder(QString::fromStdString(name));
}

std::string TLogoRows::LogoAddress(TreeNode node) {
  return node.IsChannel() ? RequestOf(node).address : std::string();
}

std::string TLogoRows::LogoFile(const std::string& address) {
  if (address.empty()) return {};
  const std::filesystem::path file = folder_ / TLogoDiskCache::KeyOf(address);
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(file, ignored)) return {};
  // A logo held in memory was decoded in this run, so its file needs no second check.
  if (loader_->Image(address) != nullptr) return file.string();
  // Kept by an earlier run and not shown in this one (a reminder's channel far down the tree):
  // it passes the same checks before the desktop's decoders see it.
  std::string bytes;
  DropFailure(lcList(), "Reading a cached logo",
              [&] { bytes = ReadFileBytes(file.string(), kLogoMaxBytes); });
  // A failed read leaves the bytes empty, and that gives no file, just as an image that does not
  // decode does.
  return !bytes.empty() && !DecodeLogo(bytes, kRowLogoSide).isNull() ? file.string()
                                                                     : std::string();
}

QString TLogoRows::CaptionLogo(const TPlaylistEntry& entry) {
  const TLogoRequest request =
      ChannelLogo(TChannelOptions{std::string(), entry.options, entry.tags}, entry.guide_icon);
  const QImage* logo = request.address.empty() ? nullptr : loader_->Image(request.address);
  const QImage image = logo != nullptr ? *logo : Placeholder(QString::fromStdString(entry.name));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  // The PNG goes inline as base64, so the caption needs no file on disk.
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

void TLogoRows::UpdateWanted() {
  const QRect area = view_->viewport()->rect();
  // Probes one pixel below the top, at mid-width, for the first row in view.
  QModelIndex first = view_->indexAt(QPoint(area.width() / 2, 1));
  std::vector<TLogoRequest> wanted;
  if (!first.isValid()) {
    loader_->Want(wanted);
    return;
  }
  // The first row's height stands for every row, and qMax keeps the division below from dividing
  // by zero.
  const int row_height = qMax(1, view_->visualRect(first).height());
  // A 400-pixel viewport with 20-pixel rows gives a page of 21, so up to 42 rows from the first
  // one down and 21 above it.
  const int page = area.height() / row_height + 1;
  const auto add = [&](const QModelIndex& index) {
    const TLogoRequest request = RequestOf(tree_->NodeOf(index));
    if (!request.address.empty()) wanted.push_back(request);
  };
  // The rows in view first, then the page below (where scrolling mostly goes), then the one
  // above.
  QModelIndex index = first;
  for (int row = 0; row < 2 * page && index.isValid(); ++row) {
    add(index);
    index = view_->indexBelow(index);
  }
  index = view_->indexAbove(first);
  for (int row = 0; row < page && index.isValid(); ++row) {
    add(index);
    index = view_->indexAbove(index);
  }
  // Hands over the whole list in one call, in the order it was gathered.
  loader_->Want(wanted);
}

}  // namespace qelvu

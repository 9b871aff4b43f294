// Turning a logo's bytes into the small image a row shows, and the placeholder shown until then.
//
// A logo comes from any server a playlist names, so its bytes are hostile until proven
// otherwise: an image is decoded only when its header claims at most kMaxLogoPixels, an SVG is
// rendered only when it refers to nothing outside itself (no file, no address, no DTD) and the
// images embedded in it claim at most kMaxLogoPixels together, and anything else gives a null
// image, which the rows show as the placeholder. The memory that decoding takes is bounded for
// the whole process: a decode waits while others hold kLogoDecodeBytes. Any thread.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <string_view>

class QPainter;
class QRectF;

namespace qelvu {

// 4096 x 4096: far more than any logo, and 64 MiB decoded at most.
inline constexpr qint64 kMaxLogoPixels = qint64{4096} * 4096;
// The biggest square a logo is drawn into: 4 MiB.
inline constexpr int kMaxLogoSide = 1024;
// Decoding memory in flight across every thread: a logo at the pixel bound (its pixels and one
// converted copy) alone, or many small ones at once.
inline constexpr qint64 kLogoDecodeBytes = kMaxLogoPixels * 8;

// The logo in `bytes` (PNG, JPEG, GIF's first frame, WebP where Qt's plug-ins read it, or SVG)
// scaled once to fit a `side` x `side` square of device pixels, centred on transparency, its
// device pixel ratio set to `device_pixel_ratio`. Null when the bytes are refused or undecodable,
// or `side` is beyond kMaxLogoSide. Blocks while other threads' decodes hold the memory it needs.
QImage DecodeLogo(std::string_view bytes, int side, qreal device_pixel_ratio = 1);

// The placeholder's letter: the name's first character, upper-cased (empty for an empty name).
QString PlaceholderLetter(const QString& name);
// The placeholder's colour: the same name always gets the same one.
QColor PlaceholderColor(const QString& name);
// Draws the placeholder of `name` into `box`.
void PaintLogoPlaceholder(QPainter& painter, const QRectF& box, const QString& name);

}  // namespace qelvu

// Turning a logo's bytes into the small image a row shows, and the placeholder shown until then.
//
// A logo comes from any server a playlist names, so its bytes are hostile until proven
// otherwise: an image is decoded only when its header claims at most kMaxLogoPixels, an SVG is
// rendered only when it refers to nothing outside itself (no file, no address, no DTD), and
// anything else gives a null image, which the rows show as the placeholder. Pure; any thread.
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

// The logo in `bytes` (PNG, JPEG, GIF's first frame, WebP where Qt's plug-ins read it, or SVG)
// scaled once to fit a `side` x `side` square of device pixels, centred on transparency, its
// device pixel ratio set to `device_pixel_ratio`. Null when the bytes are refused or undecodable.
QImage DecodeLogo(std::string_view bytes, int side, qreal device_pixel_ratio = 1);

// The placeholder's letter: the name's first character, upper-cased (empty for an empty name).
QString PlaceholderLetter(const QString& name);
// The placeholder's colour: the same name always gets the same one.
QColor PlaceholderColor(const QString& name);
// Draws the placeholder of `name` into `box`.
void PaintLogoPlaceholder(QPainter& painter, const QRectF& box, const QString& name);

}  // namespace qelvu

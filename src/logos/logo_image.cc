#include "logos/logo_image.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace qelvu {

namespace {

QByteArray Bytes(std::string_view bytes) {
  return QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
}

bool LooksLikeSvg(const QByteArray& bytes) {
  const QByteArray head = bytes.left(1024).trimmed();
  return (head.startsWith("<?xml") || head.startsWith("<svg") || head.startsWith("<!--") ||
          head.startsWith("\xEF\xBB\xBF<") || head.startsWith("<!DOCTYPE")) &&
         bytes.contains("<svg");
}

// The decoding memory every thread's DecodeLogo holds, handed out in the order asked for. Six
// download workers decoding six big logos at once would otherwise hold six times the bound.
class TDecodeBudget {
 public:
  class THold {
   public:
    THold(TDecodeBudget& budget, qint64 bytes) : budget_(budget), bytes_(bytes) {}
    ~THold() { budget_.Give(bytes_); }
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;

   private:
    TDecodeBudget& budget_;
    qint64 bytes_;
  };

  // Waits until `bytes` (at most the whole budget) are free and every earlier caller served;
  // they are held until the hold goes.
  [[nodiscard]] THold Take(qint64 bytes) {
    bytes = std::min(bytes, kLogoDecodeBytes);
    std::unique_lock lock(mutex_);
    const uint64_t ticket = next_ticket_++;
    changed_.wait(lock, [&] { return ticket == serving_ && used_ + bytes <= kLogoDecodeBytes; });
    ++serving_;
    used_ += bytes;
    changed_.notify_all();
    return THold(*this, bytes);
  }

 private:
  void Give(qint64 bytes) {
    {
      const std::lock_guard lock(mutex_);
      used_ -= bytes;
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  qint64 used_ = 0;
  uint64_t next_ticket_ = 0;
  uint64_t serving_ = 0;
};

TDecodeBudget& Budget() {
  static TDecodeBudget budget;
  return budget;
}

// What decoding `pixels` into a `side` square takes: the pixels, a converted copy of them (to
// scale or paint), and the canvas.
qint64 DecodeBytes(qint64 pixels, int side) { return pixels * 8 + qint64{side} * side * 4; }

// The pixels an image embedded as "data:<type>;base64,<payload>" claims, when the renderer may
// decode it: a raster format (never another SVG) whose header gives its size within the bound.
// The payload is plain base64, so the renderer finds the same bytes after "base64," as here.
std::optional<qint64> EmbeddedImagePixels(QStringView href) {
  const qsizetype comma = href.indexOf(u',');
  if (comma < 0 || !href.left(comma).endsWith(u";base64", Qt::CaseInsensitive)) return {};
  QByteArray payload = href.mid(comma + 1).toLatin1();
  payload.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
  QByteArray::FromBase64Result decoded =
      QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return {};
  QBuffer buffer(&decoded.decoded);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QByteArray format = reader.format();
  if (format.isEmpty() || format.startsWith("svg")) return {};
  const QSize claimed = reader.size();
  if (!claimed.isValid() || claimed.isEmpty()) return {};
  const qint64 pixels = qint64(claimed.width()) * claimed.height();
  if (pixels > kMaxLogoPixels) return {};
  return pixels;
}

bool IsFragmentReference(QStringView value) {
  const QStringView trimmed = value.trimmed();
  return trimmed.isEmpty() || trimmed.startsWith(u'#');
}

// The pixels of the images an SVG embeds, or nothing when it is refused. An SVG that reaches
// outside itself (a linked image or style sheet, a DTD with its entities) would have the
// renderer read local files, or be its own bomb; a logo needs none of it. The images it embeds
// the renderer decodes all at once and keeps: together they are held to one logo's bound.
std::optional<qint64> SelfContainedSvgPixels(const QByteArray& bytes) {
  QXmlStreamReader reader(bytes);
  qint64 pixels = 0;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::DTD:
      case QXmlStreamReader::EntityReference:
      case QXmlStreamReader::ProcessingInstruction:
        return {};
      case QXmlStreamReader::StartElement:
        for (const QXmlStreamAttribute& attribute : reader.attributes()) {
          if (attribute.name() == u"href" && !IsFragmentReference(attribute.value())) {
            // An embedded image is the one thing a logo may carry in an address.
            if (reader.name() != u"image" || !attribute.value().startsWith(u"data:")) return {};
            const std::optional<qint64> embedded = EmbeddedImagePixels(attribute.value());
            if (!embedded || (pixels += *embedded) > kMaxLogoPixels) return {};
          }
          if (attribute.value().contains(u"url(") &&
              !attribute.value().contains(QLatin1String("url(#"))) {
            return {};
          }
        }
        if (reader.name() == u"style") {
          const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
          if (text.contains(u"@import") || text.contains(u"url(")) return {};
        }
        break;
      default:
        break;
    }
  }
  if (reader.hasError()) return {};
  return pixels;
}

// libjpeg shows a cut-off file as a grey half; a logo that arrived in part is no logo.
bool JpegEnds(const QByteArray& bytes) { return bytes.right(64).contains("\xFF\xD9"); }

QImage Canvas(int side, qreal device_pixel_ratio) {
  QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  canvas.setDevicePixelRatio(device_pixel_ratio);
  return canvas;
}

QImage RenderSvg(const QByteArray& bytes, int side, qreal device_pixel_ratio) {
  const std::optional<qint64> embedded = SelfContainedSvgPixels(bytes);
  if (!embedded) return {};
  const TDecodeBudget::THold hold = Budget().Take(DecodeBytes(*embedded, side));
  QSvgRenderer renderer(bytes);
  if (!renderer.isValid()) return {};
  QSizeF size = renderer.defaultSize();
  if (size.isEmpty()) size = renderer.viewBoxF().size();
  if (size.isEmpty()) size = QSizeF(side, side);
  size.scale(side, side, Qt::KeepAspectRatio);
  QImage canvas = Canvas(side, 1);
  {
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter,
                    QRectF(QPointF((side - size.width()) / 2, (side - size.height()) / 2), size));
  }
  canvas.setDevicePixelRatio(device_pixel_ratio);
  return canvas;
}

}  // namespace

QImage DecodeLogo(std::string_view bytes_view, int side, qreal device_pixel_ratio) {
  if (side <= 0 || side > kMaxLogoSide || bytes_view.empty()) return {};
  const QByteArray bytes = Bytes(bytes_view);
  if (LooksLikeSvg(bytes)) return RenderSvg(bytes, side, device_pixel_ratio);
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QByteArray format = reader.format();
  // An SVG only passes through the checks above; a compressed one is never read.
  if (format.isEmpty() || format.startsWith("svg")) return {};
  if (format == "jpeg" && !JpegEnds(bytes)) return {};
  const QSize claimed = reader.size();
  if (!claimed.isValid() || claimed.isEmpty() ||
      qint64(claimed.width()) * claimed.height() > kMaxLogoPixels) {
    return {};
  }
  const TDecodeBudget::THold hold =
      Budget().Take(DecodeBytes(qint64(claimed.width()) * claimed.height(), side));
  QImage image;
  if (!reader.read(&image) || image.isNull()) return {};
  const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QImage canvas = Canvas(side, 1);
  {
    QPainter painter(&canvas);
    painter.drawImage(QPoint((side - scaled.width()) / 2, (side - scaled.height()) / 2), scaled);
  }
  canvas.setDevicePixelRatio(device_pixel_ratio);
  return canvas;
}

QString PlaceholderLetter(const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return {};
  const int length = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
  return trimmed.left(length).toUpper();
}

QColor PlaceholderColor(const QString& name) {
  // FNV-1a over the UTF-16 units: the same everywhere, unlike Qt's seeded hashes.
  uint32_t hash = 2166136261u;
  for (const QChar unit : name) {
    hash ^= unit.unicode();
    hash *= 16777619u;
  }
  return QColor::fromHsv(int(hash % 360), 150, 190);
}

void PaintLogoPlaceholder(QPainter& painter, const QRectF& box, const QString& name) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(PlaceholderColor(name));
  const qreal radius = box.width() / 5;
  painter.drawRoundedRect(box, radius, radius);
  QFont font = painter.font();
  font.setPixelSize(qMax(1, int(box.height() * 0.7)));
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(box, Qt::AlignCenter, PlaceholderLetter(name));
  painter.restore();
}

}  // namespace qelvu

#include "logos/logo_image.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>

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

bool IsOwnReference(QStringView value) {
  const QStringView trimmed = value.trimmed();
  return trimmed.isEmpty() || trimmed.startsWith(u'#') ||
         trimmed.startsWith(u"data:", Qt::CaseInsensitive);
}

// An SVG that reaches outside itself (a linked image or style sheet, a DTD with its entities)
// would have the renderer read local files, or be its own bomb; a logo needs none of it.
bool IsSelfContainedSvg(const QByteArray& bytes) {
  QXmlStreamReader reader(bytes);
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::DTD:
      case QXmlStreamReader::EntityReference:
      case QXmlStreamReader::ProcessingInstruction:
        return false;
      case QXmlStreamReader::StartElement:
        for (const QXmlStreamAttribute& attribute : reader.attributes()) {
          if (attribute.name() == u"href" && !IsOwnReference(attribute.value())) return false;
          if (attribute.value().contains(u"url(") &&
              !attribute.value().contains(QLatin1String("url(#"))) {
            return false;
          }
        }
        if (reader.name() == u"style") {
          const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
          if (text.contains(u"@import") || text.contains(u"url(")) return false;
        }
        break;
      default:
        break;
    }
  }
  return !reader.hasError();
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
  if (!IsSelfContainedSvg(bytes)) return {};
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
  if (side <= 0 || bytes_view.empty()) return {};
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

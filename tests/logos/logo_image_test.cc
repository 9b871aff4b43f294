#include "logos/logo_image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QPainter>
#include <cstdlib>
#include <string>

namespace qelvu {
namespace {

std::string Encoded(const char* format, int width = 40, int height = 20) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

void PutBigEndian(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (24 - 8 * i));
}

// A small PNG whose header claims `side` x `side` pixels: decoded, it would take gigabytes.
std::string ClaimingPng(uint32_t side) {
  std::string png = Encoded("PNG", 1, 1);
  PutBigEndian(png, 16, side);
  PutBigEndian(png, 20, side);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  PutBigEndian(png, 29, uint32_t(crc));
  return png;
}

const char kGif[] =
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\x00\x00\x00\x00\x00"
    ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";

// 40 x 20 red pixels, lossless: read through Qt's image format plug-ins, not Qt itself.
const char kWebp[] =
    "RIFF\x1C\x00\x00\x00WEBPVP8L\x0F\x00\x00\x00\x2F\x27\xC0\x04\x00\x07\x10\xF5\x8F"
    "\xFE\x07\x22\xA2\xFF\x01\x00";

const char kSvg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">)"
                    R"(<rect width="40" height="20" fill="#00f"/></svg>)";

QRgb Centre(const QImage& image) { return image.pixel(image.width() / 2, image.height() / 2); }

TEST(DecodeLogo, EachFormatScaledOnceToTheRowAtTheDevicePixelRatio) {
  struct Case {
    const char* what;
    std::string bytes;
    QRgb centre;
  };
  const Case cases[] = {
      {"PNG", Encoded("PNG"), qRgb(255, 0, 0)},
      {"JPEG", Encoded("JPEG"), qRgb(255, 0, 0)},
      {"GIF", std::string(kGif, sizeof kGif - 1), qRgb(255, 0, 0)},
      {"WebP", std::string(kWebp, sizeof kWebp - 1), qRgb(255, 0, 0)},
      {"SVG", kSvg, qRgb(0, 0, 255)},
  };
  for (const Case& c : cases) {
    const QImage logo = DecodeLogo(c.bytes, 32, 2);
    ASSERT_FALSE(logo.isNull()) << c.what;
    EXPECT_EQ(logo.size(), QSize(32, 32)) << c.what;
    EXPECT_EQ(logo.devicePixelRatio(), 2) << c.what;
    const QRgb centre = Centre(logo);
    // JPEG is lossy.
    EXPECT_LE(std::abs(qRed(centre) - qRed(c.centre)) + std::abs(qBlue(centre) - qBlue(c.centre)),
              40)
        << c.what;
    // A wide logo keeps its shape: transparent above and below (the GIF is square).
    const int top_alpha = qAlpha(logo.pixel(16, 1));
    EXPECT_EQ(top_alpha, c.what == std::string("GIF") ? 255 : 0) << c.what;
  }
}

TEST(DecodeLogo, HostileBytesAreRefused) {
  const std::string jpeg = Encoded("JPEG", 64, 64);
  const std::string png = Encoded("PNG", 64, 64);
  const std::pair<const char*, std::string> cases[] = {
      {"a PNG claiming 30,000 x 30,000 pixels", ClaimingPng(30000)},
      {"a PNG claiming 5,000 x 5,000 pixels", ClaimingPng(5000)},
      {"a truncated JPEG", jpeg.substr(0, jpeg.size() / 2)},
      {"a truncated PNG", png.substr(0, png.size() / 2)},
      {"an SVG linking a local file",
       R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">)"
       R"(<image xlink:href="file:///etc/passwd" width="9" height="9"/></svg>)"},
      {"an SVG linking an address",
       R"(<svg xmlns="http://www.w3.org/2000/svg"><image href="http://127.0.0.1:9/x.png"/></svg>)"},
      {"an SVG styled from elsewhere",
       R"(<svg xmlns="http://www.w3.org/2000/svg"><style>@import url(http://x.test/a.css);)"
       R"(</style></svg>)"},
      {"an SVG with entities",
       R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "aaaaaaaaaa">]>)"
       R"(<svg xmlns="http://www.w3.org/2000/svg"><text>&a;&a;</text></svg>)"},
      {"5 MB of noise", std::string(5 << 20, '\x5A')},
      {"nothing", ""},
  };
  for (const auto& [what, bytes] : cases) EXPECT_TRUE(DecodeLogo(bytes, 16).isNull()) << what;
}

TEST(LogoPlaceholder, FirstCharacterOnTheNamesOwnColour) {
  const std::pair<QString, QString> letters[] = {
      {"cctv-1", "C"}, {"湖南卫视", "湖"}, {"  bbc", "B"}, {"", ""}, {"𝔸 One", "𝔸"}};
  for (const auto& [name, letter] : letters) {
    EXPECT_EQ(PlaceholderLetter(name), letter) << name.toStdString();
  }
  EXPECT_EQ(PlaceholderColor("湖南卫视"), PlaceholderColor("湖南卫视"));
  EXPECT_NE(PlaceholderColor("湖南卫视"), PlaceholderColor("湖北卫视"));

  QImage row(16, 16, QImage::Format_ARGB32_Premultiplied);
  row.fill(Qt::transparent);
  QPainter painter(&row);
  PaintLogoPlaceholder(painter, QRectF(0, 0, 16, 16), "湖南卫视");
  painter.end();
  EXPECT_EQ(row.pixel(1, 8), PlaceholderColor("湖南卫视").rgb());
}

}  // namespace
}  // namespace qelvu

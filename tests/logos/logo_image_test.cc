/*
 * Tests for turning logo bytes into a square image, and for the letter placeholder drawn when no
 * image exists. The helpers build inputs directly: Qt-encoded images, PNGs patched or assembled
 * chunk by chunk with zlib, and SVGs that embed other images as base64 data addresses. The decode
 * tests pass these to DecodeLogo and check size, pixel ratio, colour and transparency. The refusal
 * tests expect a null image for oversized, truncated, linking or nested inputs. The memory tests
 * read the whole process's peak resident size from /proc around a decode.
 */
#include "logos/logo_image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QPainter>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qelvu {
namespace {

// Returns a solid red image of the given size, saved by Qt in `format`; the default 40 x 20 is a
// 2:1 wide picture, which the decode tests use to check that a logo keeps its shape.
std::string Encoded(const char* format, int width = 40, int height = 20) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

// Writes `value` as four bytes, most significant first, which is how PNG stores its numbers:
// 0x01020304 written at 16 becomes bytes 01 02 03 04 at offsets 16 to 19. The caller must make
// sure `at + 3` lies inside the string.
void PutBigEndian(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (24 - 8 * i));
}

// A small PNG whose header claims `side` x `side` pixels: decoded, it would take gigabytes.
std::string ClaimingPng(uint32_t side) {
  std::string png = Encoded("PNG", 1, 1);
  // Width and height sit at offsets 16 and 20, because the 8-byte signature comes first, then the
  // IHDR chunk's length (8..11) and its type (12..15), then its data.
  PutBigEndian(png, 16, side);
  PutBigEndian(png, 20, side);
  // The chunk's CRC covers its type and its 13 data bytes, which is 17 bytes from offset 12, and
  // it sits right after them at 29; if it were not recomputed, a decoder would reject the file as
  // damaged rather than for its size.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  PutBigEndian(png, 29, uint32_t(crc));
  return png;
}

void AppendChunk(std::string& png, const char* type, const std::string& data) {
  // Lays out length, type, data and CRC in that order, and the length counts the data alone.
  // `type` must be exactly four characters, because replace puts the whole string in place of four
  // bytes.
  std::string chunk(8, '\0');
  PutBigEndian(chunk, 0, uint32_t(data.size()));
  chunk.replace(4, 4, type);
  chunk += data;
  // As in ClaimingPng, the CRC runs over the type and the data but not over the length.
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), uInt(4 + data.size()));
  chunk += std::string(4, '\0');
  PutBigEndian(chunk, chunk.size() - 4, uint32_t(crc));
  png += chunk;
}

// A real, transparent RGBA PNG of `side` x `side` pixels: a few kilobytes that decode to
// side * side * 4 bytes. Compressed a row at a time, so that making it takes no such memory.
std::string BlankPng(uint32_t side) {
  // The IHDR data is 13 bytes, and the bytes left at zero (compression, filter, interlace) pick
  // standard deflate, adaptive filtering and no interlacing.
  std::string header(13, '\0');
  PutBigEndian(header, 0, side);
  PutBigEndian(header, 4, side);
  header[8] = 8;  // bits per channel
  header[9] = 6;  // RGBA
  std::string png = "\x89PNG\r\n\x1a\n";
  AppendChunk(png, "IHDR", header);
  z_stream stream{};
  deflateInit(&stream, Z_BEST_COMPRESSION);
  // Each row is a filter byte of 0 followed by side * 4 zero bytes, so every pixel is transparent
  // black; for a side of 4000 that makes 16,001 bytes per row.
  const std::string row(1 + size_t{side} * 4, '\0');
  std::string data;
  char out[65536];
  // The loop makes one pass more than there are rows: the last pass gives no input and asks
  // deflate to finish, which flushes what it still holds and writes the end of the stream.
  for (uint32_t y = 0; y <= side; ++y) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    stream.avail_in = y < side ? uInt(row.size()) : 0;
    const int flush = y < side ? Z_NO_FLUSH : Z_FINISH;
    // Drains deflate through a 64 KiB buffer until a call leaves room in it, which shows that
    // deflate has nothing more to write for this input.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = sizeof out;
      deflate(&stream, flush);
      data.append(out, sizeof out - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  AppendChunk(png, "IDAT", data);
  AppendChunk(png, "IEND", "");
  return png;
}

// A 40 x 20 SVG showing `images` (each a PNG, JPEG or other file's bytes) embedded as data:
// addresses of `type`.
std::string EmbeddingSvg(const std::vector<std::string>& images,
                         const std::string& type = "image/png") {
  // Each image becomes an <image> element covering the whole 40 x 20 canvas, so several images
  // stack in one place and all of them must be decoded to draw it.
  std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
      R"(width="40" height="20">)";
  for (const std::string& image : images) {
    svg += R"(<image width="40" height="20" xlink:href="data:)" + type + ";base64," +
           QByteArray::fromStdString(image).toBase64().toStdString() + R"("/>)";
  }
  return svg + "</svg>";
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

// Samples the middle pixel, which a logo scaled into the square covers whatever its shape.
QRgb Centre(const QImage& image) { return image.pixel(image.width() / 2, image.height() / 2); }

// Each format is decoded into a 32 square at pixel ratio 2 and must come out 32 x 32 with that
// ratio recorded. The 40 x 20 inputs fill only a 32 x 16 band in the middle, from row 8 to row 23.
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
      {"SVG embedding a PNG", EmbeddingSvg({Encoded("PNG")}), qRgb(255, 0, 0)},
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
    // Pixel (16, 1) lies above that band, so it must be fully transparent for the wide inputs,
    // while the square GIF covers it opaquely.
    EXPECT_EQ(top_alpha, c.what == std::string("GIF") ? 255 : 0) << c.what;
  }
}

// Each input must give a null image rather than a partial one: one that is too big to decode, one
// cut short, one that reaches outside the bytes given, one that nests documents, and one that is
// no image at all.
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
      {"an SVG embedding a PNG past the pixel bound", EmbeddingSvg({ClaimingPng(5000)})},
      {"an SVG embedding PNGs past the pixel bound together",
       EmbeddingSvg({ClaimingPng(3000), ClaimingPng(3000)})},
      {"an SVG embedding an SVG", EmbeddingSvg({kSvg}, "image/svg+xml")},
      {"an SVG embedding bytes that are no image", EmbeddingSvg({std::string(300, 'x')})},
      {"an SVG embedding an image that is no plain base64",
       R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">)"
       R"(<image xlink:href="data:image/png;base64,)" +
           QByteArray::fromStdString(Encoded("PNG")).toBase64().toStdString() +
           R"(,base64,AAAA"/></svg>)"},
      {"an SVG using an embedded document",
       R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">)"
       R"(<use xlink:href="data:image/svg+xml;base64,)" +
           QByteArray(kSvg).toBase64().toStdString() + R"("/></svg>)"},
      {"5 MB of noise", std::string(5 << 20, '\x5A')},
      {"nothing", ""},
  };
  // Each case is checked and labelled on its own, so one input wrongly accepted does not hide the
  // others.
  for (const auto& [what, bytes] : cases) EXPECT_TRUE(DecodeLogo(bytes, 16).isNull()) << what;
  // The square drawn into is bounded too.
  EXPECT_FALSE(DecodeLogo(kSvg, kMaxLogoSide).isNull());
  // kMaxLogoSide itself is accepted and one above it is refused, for a vector input and a raster
  // input alike, so the bound is inclusive.
  EXPECT_TRUE(DecodeLogo(kSvg, kMaxLogoSide + 1).isNull());
  EXPECT_TRUE(DecodeLogo(Encoded("PNG"), kMaxLogoSide + 1).isNull());
}

// Memory figures are fair only with the plain allocator: AddressSanitizer's quarantine keeps
// freed blocks.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPlainAllocator = false;
#else
constexpr bool kPlainAllocator = true;
#endif

// Scans /proc/self/status word by word for `field` followed by a colon and returns the number
// after it, which is in kB. It returns -1 when no such word is read, which includes the case where
// the file cannot be opened.
int64_t StatusKib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == field + ":") {
      int64_t kib = 0;
      status >> kib;
      return kib;
    }
  }
  return -1;
}

// How far the process's resident memory rose above where it was while `work` ran, in MiB.
int64_t PeakGrowthMib(const std::function<void()>& work) {
  // Writing 5 sets the high-water mark back to what is resident now.
  std::ofstream("/proc/self/clear_refs") << "5";
  // VmHWM is the process's peak resident size. After the reset it should sit near the present
  // VmRSS; if it did not, the growth measured below would come out too small.
  const int64_t before = StatusKib("VmHWM");
  EXPECT_LT(before - StatusKib("VmRSS"), 16 * 1024) << "the high-water mark did not reset";
  work();
  // Integer division rounds down to whole MiB, so a rise of 33,000 kB reads as 32.
  return (StatusKib("VmHWM") - before) / 1024;
}

TEST(DecodeLogoMemory, AnSvgOfManyBigEmbeddedImagesIsRefusedAtOnce) {
  // Eight images each within the pixel bound, 512 MiB decoded together, in under a megabyte.
  const std::string png = BlankPng(4000);
  const std::string bomb = EmbeddingSvg(std::vector<std::string>(8, png));
  // Keeps the input under a megabyte, so the test is about decoded size and not about the size of
  // the input.
  ASSERT_LT(bomb.size(), size_t{1} << 20);
  QImage logo;
  const auto start = std::chrono::steady_clock::now();
  const int64_t growth = PeakGrowthMib([&] { logo = DecodeLogo(bomb, 32); });
  EXPECT_TRUE(logo.isNull());
  // 32 MiB is less than one image's 64,000,000 decoded bytes, so not even one of the eight can
  // have been decoded in full.
  EXPECT_LT(growth, 32);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // One of them alone is a logo.
  EXPECT_FALSE(DecodeLogo(EmbeddingSvg({png}), 32).isNull());
}

// Six threads decode the same image, which is accepted on its own. The peak may exceed the shared
// decode budget by no more than 64 MiB, so the six cannot all hold their pixels at the same time.
TEST(DecodeLogoMemory, DecodesOnManyThreadsShareOneBound) {
  const std::string png = BlankPng(4000);
  std::vector<QImage> logos(6);
  const int64_t growth = PeakGrowthMib([&] {
    std::vector<std::thread> threads;
    // Each thread captures its own `logo` by reference; the vector is sized beforehand and never
    // grows, so those references stay valid until the join.
    for (QImage& logo : logos) threads.emplace_back([&] { logo = DecodeLogo(png, 32); });
    for (std::thread& thread : threads) thread.join();
  });
  for (const QImage& logo : logos) EXPECT_FALSE(logo.isNull());
  // Six at once would hold six times 61 MiB.
  if (kPlainAllocator) {
    EXPECT_LT(growth, kLogoDecodeBytes / (1 << 20) + 64);
  }
}

// Leading spaces are skipped, a Latin letter is upper-cased, a character outside the basic plane
// (𝔸, two UTF-16 units) is kept whole, and an empty name gives an empty letter. The same name
// gives the same colour, and one changed character gives another.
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
  // Pixel (1, 8) is on the left edge halfway down, away from the letter drawn in the middle, so it
  // shows the background fill, compared as opaque RGB.
  EXPECT_EQ(row.pixel(1, 8), PlaceholderColor("湖南卫视").rgb());
}

}  // namespace
}  // namespace qelvu

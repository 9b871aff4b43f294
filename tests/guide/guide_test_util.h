// What the guide tests share: guides written as XMLTV text, and their gzip and xz forms.
#pragma once

#include <lzma.h>
#include <zlib.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace qelvu::test {

// `count` gzip members of `text` one after the other split in as many parts.
inline std::string Gzip(std::string_view text, int members = 1) {
  std::string out;
  const size_t part = text.size() / static_cast<size_t>(members) + 1;
  for (size_t at = 0; at < text.size() || out.empty(); at += part) {
    const std::string_view piece = text.substr(at, part);
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflateInit2");
    }
    std::string buffer(deflateBound(&stream, piece.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    stream.avail_in = static_cast<uInt>(piece.size());
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = static_cast<uInt>(buffer.size());
    deflate(&stream, Z_FINISH);
    buffer.resize(stream.total_out);
    deflateEnd(&stream);
    out += buffer;
    if (text.empty()) break;
  }
  return out;
}

inline std::string Xz(std::string_view text) {
  std::string out(lzma_stream_buffer_bound(text.size()), '\0');
  size_t size = 0;
  if (lzma_easy_buffer_encode(
          6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
          reinterpret_cast<uint8_t*>(out.data()), &size, out.size()) != LZMA_OK) {
    throw std::runtime_error("lzma_easy_buffer_encode");
  }
  out.resize(size);
  return out;
}

}  // namespace qelvu::test

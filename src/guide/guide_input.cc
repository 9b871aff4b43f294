/*
 * Turns a guide's raw bytes into plain text for the importer. TFileInput and TMemoryInput give raw
 * bytes and report progress. TDecodedInput buffers raw bytes in in_ and chooses a gzip or xz
 * decoder from the leading bytes on its first Read. It then feeds the buffered bytes to that
 * decoder, refilling when they run out, until some output appears or the stream ends. Without a
 * decoder it hands out the buffered head, and after that reads the raw input directly. produced_
 * counts the decoded bytes against max_size_, and each failure throws EGuideFailed.
 */
#include "guide/guide_input.h"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qelvu {
namespace {

// The number of raw bytes each Refill asks for.
constexpr size_t kChunk = 256 * 1024;
// The most memory the xz decoder may take: its header names the dictionary it needs, up to
// 4 GiB, and the decoder takes it whole. The largest preset, `xz -9`, needs a little more than
// 64 MiB.
constexpr uint64_t kXzMemoryLimit = uint64_t{80} << 20;
constexpr std::string_view kGzipMagic = "\x1F\x8B";
constexpr std::string_view kXzMagic{
    "\xFD"
    "7zXZ\0",
    6};

}  // namespace

TFileInput::TFileInput(const std::string& path) {
  // Opened without waiting, so that a FIFO's open does not block for a writer that may never
  // come; only a regular file is read, never a FIFO, a device or a directory.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw EGuideFailed("Cannot open \"" + path + "\": " + std::strerror(errno));
  struct stat info {};
  const bool stated = ::fstat(fd, &info) == 0;
  // errno is saved before close can change it, so the message gives the fstat failure.
  const int error = errno;
  if (!stated || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw EGuideFailed("Cannot read \"" + path +
                       "\": " + (stated ? "not a regular file" : std::strerror(error)));
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file_ = ::fdopen(fd, "rb");
  if (file_ == nullptr) {
    const int fdopen_error = errno;
    ::close(fd);
    throw EGuideFailed("Cannot open \"" + path + "\": " + std::strerror(fdopen_error));
  }
  total_ = static_cast<int64_t>(info.st_size);
}

TFileInput::~TFileInput() { std::fclose(file_); }

size_t TFileInput::Read(char* buffer, size_t size) {
  const size_t read = std::fread(buffer, 1, size, file_);
  // Zero bytes without an error is the end of the file; only a stream error throws.
  if (read == 0 && std::ferror(file_)) throw EGuideFailed("Cannot read the guide file");
  consumed_ += static_cast<int64_t>(read);
  return read;
}

size_t TMemoryInput::Read(char* buffer, size_t size) {
  // at_ never passes the view's size, so the subtraction cannot underflow, and at the end it gives
  // 0.
  const size_t count = std::min(size, bytes_.size() - at_);
  std::memcpy(buffer, bytes_.data() + at_, count);
  at_ += count;
  return count;
}

// One compressed format's decoder over the input buffer.
class TDecodedInput::TDecoder {
 public:
  virtual ~TDecoder() = default;
  // Decodes from `in` (advancing it) into `out`; returns the bytes produced. `finish`: no more
  // input will come. Sets `ended` when the compressed stream is complete.
  virtual size_t Decode(std::string_view& in, char* out, size_t size, bool finish, bool& ended) = 0;
};

namespace {

class TGzipDecoder final : public TDecodedInput::TDecoder {
 public:
  TGzipDecoder() {
    // 16: the gzip wrapper, not zlib's.
    if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) throw EGuideFailed("zlib: cannot start");
  }
  ~TGzipDecoder() override { inflateEnd(&stream_); }

  size_t Decode(std::string_view& in, char* out, size_t size, bool finish, bool& ended) override {
    if (member_ended_) {
      // Another member may follow (as `cat a.gz b.gz` makes); anything else ends the text.
      if (in.size() < 2 && !finish) return 0;
      if (in.substr(0, 2) != kGzipMagic) {
        ended = true;
        return 0;
      }
      // Resetting reuses the same stream for the next member.
      inflateReset(&stream_);
      member_ended_ = false;
    }
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream_.avail_in = static_cast<uInt>(in.size());
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    stream_.avail_out = static_cast<uInt>(size);
    const int status = inflate(&stream_, Z_NO_FLUSH);
    // Advances `in` past the bytes zlib consumed, so the caller can move in_at_ by the difference.
    in.remove_prefix(in.size() - stream_.avail_in);
    const size_t produced = size - stream_.avail_out;
    if (status == Z_STREAM_END) {
      member_ended_ = true;
      // The stream is marked ended only when no input is left to check; otherwise the next call
      // looks for another member.
      if (in.empty() && finish) ended = true;
    } else if (status == Z_BUF_ERROR) {
      if (finish && in.empty() && produced == 0) throw EGuideFailed("gzip: the data ends early");
    } else if (status != Z_OK) {
      throw EGuideFailed(std::string("gzip: ") + (stream_.msg ? stream_.msg : "damaged data"));
    }
    if (finish && in.empty() && produced == 0 && !member_ended_) {
      throw EGuideFailed("gzip: the data ends early");
    }
    return produced;
  }

 private:
  z_stream stream_{};
  bool member_ended_ = false;
};

class TXzDecoder final : public TDecodedInput::TDecoder {
 public:
  TXzDecoder() {
    // LZMA_CONCATENATED decodes consecutive xz streams as one text and gives LZMA_STREAM_END only
    // after LZMA_FINISH with no stream following.
    if (lzma_stream_decoder(&stream_, kXzMemoryLimit, LZMA_CONCATENATED) != LZMA_OK) {
      throw EGuideFailed("xz: cannot start");
    }
  }
  ~TXzDecoder() override { lzma_end(&stream_); }

  size_t Decode(std::string_view& in, char* out, size_t size, bool finish, bool& ended) override {
    stream_.next_in = reinterpret_cast<const uint8_t*>(in.data());
    stream_.avail_in = in.size();
    stream_.next_out = reinterpret_cast<uint8_t*>(out);
    stream_.avail_out = size;
    // LZMA_FINISH is passed once the raw input has ended, so that the decoder can tell truncated
    // data from a complete stream.
    const lzma_ret status = lzma_code(&stream_, finish ? LZMA_FINISH : LZMA_RUN);
    in.remove_prefix(in.size() - stream_.avail_in);
    const size_t produced = size - stream_.avail_out;
    if (status == LZMA_STREAM_END) {
      ended = true;
    } else if (status == LZMA_BUF_ERROR && finish) {
      throw EGuideFailed("xz: the data ends early");
    } else if (status == LZMA_MEMLIMIT_ERROR) {
      throw EGuideFailed("xz: decompressing the guide needs more than " +
                         std::to_string(kXzMemoryLimit >> 20) + " MiB of memory");
    } else if (status != LZMA_OK && status != LZMA_BUF_ERROR) {
      throw EGuideFailed("xz: damaged data (" + std::to_string(status) + ")");
    }
    return produced;
  }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

}  // namespace

TDecodedInput::TDecodedInput(TGuideInput& raw, int64_t max_size) : raw_(raw), max_size_(max_size) {}

TDecodedInput::~TDecodedInput() = default;

// Drops the consumed bytes, then appends up to kChunk more. For example, with 10 buffered bytes
// and in_at_ at 4, the remaining 6 move to the front and up to 262144 bytes are read after them.
bool TDecodedInput::Refill() {
  if (raw_ended_) return false;
  in_.erase(0, in_at_);
  in_at_ = 0;
  const size_t kept = in_.size();
  in_.resize(kept + kChunk);
  const size_t read = raw_.Read(in_.data() + kept, kChunk);
  in_.resize(kept + read);
  if (read == 0) raw_ended_ = true;
  return read > 0;
}

size_t TDecodedInput::Read(char* buffer, size_t size) {
  if (!started_) {
    // Reads until there are at least as many bytes as the longest magic or the raw input ends;
    // shorter input matches neither format and is passed through as plain text.
    while (in_.size() < kXzMagic.size() && Refill()) {
    }
    started_ = true;
    const std::string_view head = in_;
    if (head.substr(0, 2) == kGzipMagic) {
      decoder_ = std::make_unique<TGzipDecoder>();
    } else if (head.substr(0, kXzMagic.size()) == kXzMagic) {
      decoder_ = std::make_unique<TXzDecoder>();
    }
  }
  if (!decoder_) {
    if (in_at_ < in_.size()) {
      const size_t count = std::min(size, in_.size() - in_at_);
      std::memcpy(buffer, in_.data() + in_at_, count);
      in_at_ += count;
      return count;
    }
    // Once the buffered head is used up, reads bypass in_ and go straight to the raw input.
    return raw_ended_ ? 0 : raw_.Read(buffer, size);
  }
  for (;;) {
    if (ended_) return 0;
    // If Refill finds the raw input ended, raw_ended_ is passed below as `finish`, so the decoder
    // can report truncation.
    if (in_at_ == in_.size()) Refill();
    std::string_view in(in_.data() + in_at_, in_.size() - in_at_);
    const size_t before = in.size();
    const size_t produced = decoder_->Decode(in, buffer, size, raw_ended_, ended_);
    in_at_ += before - in.size();
    produced_ += static_cast<int64_t>(produced);
    // Checked after every decoded chunk, so a small compressed input that expands endlessly fails
    // as soon as it passes the limit (16 GiB by default).
    if (produced_ > max_size_) throw EGuideFailed("The guide decompresses to too many bytes");
    // Returns as soon as any bytes are decoded; a return of 0 happens only after the stream has
    // ended.
    if (produced > 0 || ended_) return produced;
    // When the decoder neither consumed nor produced anything, it needs more bytes; if none can
    // come, the stream was cut short.
    if (before == in.size()) {
      // Nothing taken: the decoder waits for bytes.
      if (raw_ended_) throw EGuideFailed("The compressed guide ends early");
      Refill();
    }
  }
}

}  // namespace qelvu

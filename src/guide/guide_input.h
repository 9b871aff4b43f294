// The bytes of a programme guide, as read from a file or memory and as decoded: gzip (zlib) or
// xz (liblzma), recognised by their magic bytes whatever the name says, else plain text.
//
// A `TGuideInput` is used by one thread at a time. Failures throw EGuideFailed with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qelvu {

// A guide that cannot be read: its text says why (for XML, with the line and column).
class EGuideFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TGuideInput {
 public:
  virtual ~TGuideInput() = default;
  // Fills `buffer` with up to `size` next bytes; 0 only at the end.
  virtual size_t Read(char* buffer, size_t size) = 0;
  // How many bytes of the underlying file or memory were consumed so far, and how many there
  // are (0 when unknown): the progress of a long import.
  virtual int64_t Consumed() const = 0;
  virtual int64_t Total() const = 0;
};

// The bytes of a regular file, which is open for the input's life. Anything else (a FIFO, a
// device, a directory) fails at once, without waiting for a writer.
class TFileInput final : public TGuideInput {
 public:
  explicit TFileInput(const std::string& path);
  ~TFileInput() override;
  TFileInput(const TFileInput&) = delete;
  TFileInput& operator=(const TFileInput&) = delete;

  size_t Read(char* buffer, size_t size) override;
  int64_t Consumed() const override { return consumed_; }
  int64_t Total() const override { return total_; }

 private:
  std::FILE* file_ = nullptr;
  int64_t consumed_ = 0;
  int64_t total_ = 0;
};

// Bytes in memory, which must outlive the input.
class TMemoryInput final : public TGuideInput {
 public:
  explicit TMemoryInput(std::string_view bytes) : bytes_(bytes) {}
  size_t Read(char* buffer, size_t size) override;
  int64_t Consumed() const override { return static_cast<int64_t>(at_); }
  int64_t Total() const override { return static_cast<int64_t>(bytes_.size()); }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

// Decodes `raw` by its first bytes: gzip (several members in a row are one text) or xz, or
// passes plain bytes through. A compressed stream that ends early or is damaged fails; so does
// one that decodes to more than `max_size` bytes (a decompression bomb).
class TDecodedInput final : public TGuideInput {
 public:
  static constexpr int64_t kDefaultMaxSize = int64_t{16} << 30;

  explicit TDecodedInput(TGuideInput& raw, int64_t max_size = kDefaultMaxSize);
  ~TDecodedInput() override;
  TDecodedInput(const TDecodedInput&) = delete;
  TDecodedInput& operator=(const TDecodedInput&) = delete;

  size_t Read(char* buffer, size_t size) override;
  int64_t Consumed() const override { return raw_.Consumed(); }
  int64_t Total() const override { return raw_.Total(); }

 public:
  class TDecoder;

 private:
  // Fills in_ from raw_; false at the raw end.
  bool Refill();

  TGuideInput& raw_;
  const int64_t max_size_;
  int64_t produced_ = 0;
  std::unique_ptr<TDecoder> decoder_;
  std::string in_;
  size_t in_at_ = 0;
  bool started_ = false;
  bool raw_ended_ = false;
  bool ended_ = false;
};

}  // namespace qelvu

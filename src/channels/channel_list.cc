#include "channels/channel_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/user_dirs.h"

namespace qelvu {
namespace {

std::string_view UpToNul(std::string_view text) {
  const size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

bool IsLeadByte(uint8_t byte) { return byte >= 0x81 && byte <= 0xFE; }

bool IsDigitByte(uint8_t byte) { return byte >= 0x30 && byte <= 0x39; }

// The length of the character that starts at `at`, as GetField reads characters. A lead byte
// that forms no character stands alone, so a damaged character costs only its own byte.
size_t CharacterLength(std::string_view text, size_t at) {
  const auto byte = [text, at](size_t k) -> uint8_t {
    return at + k < text.size() ? static_cast<uint8_t>(text[at + k]) : 0;
  };
  if (!IsLeadByte(byte(0))) return 1;
  const uint8_t second = byte(1);
  if (second >= 0x40 && second <= 0xFE && second != 0x7F) return 2;
  if (IsDigitByte(second) && IsLeadByte(byte(2)) && IsDigitByte(byte(3))) return 4;
  return 1;
}

// Where the field that starts at `scan` ends: the next separator where a character starts, or
// npos.
size_t FieldEnd(std::string_view text, std::string_view separator, size_t scan) {
  const char first = separator.front();
  for (size_t i = scan; i < text.size();) {
    if (text[i] == first && text.compare(i, separator.size(), separator) == 0) return i;
    // Most bytes of a list are ASCII: asked about before anything else.
    i += static_cast<uint8_t>(text[i]) < 0x81 ? 1 : CharacterLength(text, i);
  }
  return std::string_view::npos;
}

// Closes a descriptor on every path out of the reader.
struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

}  // namespace

std::string GetField(std::string_view text, std::string_view separator, int index) {
  text = UpToNul(text);
  separator = UpToNul(separator);
  // An empty separator or an index below 1 would never reach its field.
  if (separator.empty() || index < 1) return {};
  size_t scan = 0;
  for (int counter = 1;; ++counter) {
    const size_t found = FieldEnd(text, separator, scan);
    const size_t end = found == std::string_view::npos ? text.size() : found;
    if (counter == index) return std::string(text.substr(scan, end - scan));
    if (found == std::string_view::npos) return {};
    scan = found + separator.size();
  }
}

std::string ExpandEnvPath(std::string_view path_template) {
  std::string result;
  size_t pos = 0;
  while (pos < path_template.size()) {
    const size_t open = path_template.find('%', pos);
    if (open == std::string_view::npos) break;
    const size_t close = path_template.find('%', open + 1);
    if (close == std::string_view::npos) break;
    result.append(path_template.substr(pos, open - pos));
    const std::string name(path_template.substr(open + 1, close - open - 1));
    if (name.empty()) {
      result.append("%%");
    } else {
      const char* value = std::getenv(name.c_str());
      if (value == nullptr) return {};
      result.append(value);
    }
    pos = close + 1;
  }
  result.append(path_template.substr(pos));
  return result;
}

std::string GetCacheFileName() { return QelvuFile(QelvuCacheDir(), "QoviList.dat"); }

std::vector<std::string_view> SplitCacheLines(std::string_view text) {
  text = UpToNul(text);
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

std::string JoinCacheLines(const std::vector<std::string_view>& lines) {
  size_t size = 0;
  for (std::string_view line : lines) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (std::string_view line : lines) {
    text.append(line);
    text.append("\r\n");
  }
  return text;
}

bool AppendCacheLine(std::string& text, std::string_view category, std::string_view name,
                     std::string_view suffix, std::string_view options) {
  const size_t start = text.size();
  text.append(category).append("|").append(name).append("|").append(suffix).append("|");
  if (!options.empty()) text.append(options).append("|");
  // Read back as the cache's reader reads it: a line that would come back as other fields is
  // not written, since it would turn into channels nobody listed.
  const std::string_view line = std::string_view(text).substr(start);
  // Byte by byte: find_first_of would search the three bytes once for every byte of the line.
  bool reads_back = std::none_of(line.begin(), line.end(),
                                 [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
  const std::string_view fields[] = {category, name, suffix, options};
  size_t scan = 0;
  for (size_t k = 0; reads_back && k < (options.empty() ? 3 : 4); ++k) {
    const size_t end = FieldEnd(line, "|", scan);
    reads_back = end != std::string_view::npos && line.substr(scan, end - scan) == fields[k];
    scan = end + 1;
  }
  if (!reads_back) {
    text.resize(start);
    return false;
  }
  text.append("\r\n");
  return true;
}

std::optional<std::string> ComposeCacheLine(std::string_view category, std::string_view name,
                                            std::string_view suffix, std::string_view options) {
  std::string line;
  line.reserve(category.size() + name.size() + suffix.size() + options.size() + 6);
  if (!AppendCacheLine(line, category, name, suffix, options)) return std::nullopt;
  line.resize(line.size() - 2);
  return line;
}

std::string ReadFileBytes(const std::string& path, size_t max_size) {
  const auto fail = [&path](const char* what, const char* reason) {
    return std::runtime_error(std::string(what) + " \"" + path + "\". " + reason);
  };
  // Non-blocking: opening a FIFO to read would otherwise wait for a writer, forever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw fail("Cannot open file", std::strerror(errno));
  const FileCloser closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw fail("Cannot read file", std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw fail("Cannot read file", "It is not a regular file.");
  const bool megabytes = max_size % (size_t{1} << 20) == 0;
  const std::string too_large =
      "It is larger than " +
      (megabytes ? std::to_string(max_size >> 20) + " MB." : std::to_string(max_size) + " bytes.");
  if (static_cast<uintmax_t>(info.st_size) > max_size) {
    throw fail("Cannot read file", too_large.c_str());
  }
  std::string bytes;
  // One allocation for the whole file: growing a string of many megabytes step by step costs
  // more than reading it.
  if (info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw fail("Cannot read file", std::strerror(errno));
    }
    // The file may be growing while it is read.
    if (static_cast<size_t>(got) > max_size - bytes.size()) {
      throw fail("Cannot read file", too_large.c_str());
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

}  // namespace qelvu

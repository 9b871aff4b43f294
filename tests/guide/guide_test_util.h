// What the guide tests share: guides written as XMLTV text, their gzip and xz forms, and a
// child process that shows the peak memory of one step.
#pragma once

#include <lzma.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <exception>
#include <fstream>
#include <functional>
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

// Memory figures are fair only with the plain allocator: AddressSanitizer's quarantine keeps
// freed blocks.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPlainAllocator = false;
#else
inline constexpr bool kPlainAllocator = true;
#endif

// A `/proc/self/status` figure in kilobytes ("VmHWM", "VmRSS").
inline long StatusKilobytes(std::string_view name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
      return std::stol(line.substr(name.size() + 1));
    }
  }
  return -1;
}

struct TBoundedRun {
  // What the run returned, or the text of what it threw; how much the peak memory rose while it
  // ran, in megabytes.
  std::string result;
  long peak_megabytes = -1;
};

// Runs `prepare`, then `run`, in a child process, which alone shows the peak memory of `run`. A
// child gone haywire is stopped by a time limit and, with the plain allocator, by a bound on its
// address space.
inline TBoundedRun RunBounded(const std::function<void()>& prepare,
                              const std::function<std::string()>& run) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    ::alarm(60);
    if (kPlainAllocator) {
      const rlimit bound{rlim_t{2} << 30, rlim_t{2} << 30};
      ::setrlimit(RLIMIT_AS, &bound);
    }
    prepare();
    // Memory the parent freed but kept is given back, so that the run cannot reuse it unseen;
    // writing 5 starts the peak anew at the present size.
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKilobytes("VmRSS");
    std::string result;
    try {
      result = run();
    } catch (const std::exception& caught) {
      result = caught.what();
    }
    const std::string report =
        std::to_string((StatusKilobytes("VmHWM") - before) / 1024) + "\n" + result;
    [[maybe_unused]] const ssize_t written = ::write(pipe_ends[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t read; (read = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    report.append(buffer, static_cast<size_t>(read));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  const size_t line = report.find('\n');
  if (line == std::string::npos) return {"the child ended without a report", -1};
  return {report.substr(line + 1), std::stol(report.substr(0, line))};
}

}  // namespace qelvu::test

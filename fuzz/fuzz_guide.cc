// Guide bytes, plain or gzip-compressed, through the reader into a store in memory: whatever a
// guide holds, the import ends (read or refused), memory stays bounded, and every programme
// stored has start < stop and belongs to a channel the list may show.
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "guide/guide_store.h"

namespace {

const std::vector<qelvu::TMatchKey> kList = {
    {"CCTV1", "", "CCTV-1"}, {"", "湖南卫视", "湖南卫视 高清"}, {"", "", "CCTV-5+ 体育"}};

// The input as the second member of a gzip file, so the decoder sees hostile deflate data too.
std::string Gzipped(std::string_view bytes) {
  z_stream stream{};
  deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, bytes.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

long PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

void Import(std::string_view bytes) {
  qelvu::TGuideStore store(":memory:");
  qelvu::TMemoryInput input(bytes);
  try {
    store.Import("g", input, kList);
  } catch (const qelvu::EGuideFailed&) {
    return;
  }
  const qelvu::TMatchCandidates candidates(kList);
  const std::vector<qelvu::TGuideChannel> channels = store.Channels();
  for (const std::string& id : store.ProgrammeChannels()) {
    // A channel of the guide that a channel of the list may show.
    const auto channel = std::find_if(channels.begin(), channels.end(),
                                      [&](const qelvu::TGuideChannel& c) { return c.id == id; });
    if (channel == channels.end() || !candidates.Wanted(*channel)) __builtin_trap();
    for (const qelvu::TProgramme& p : store.Programmes(id, INT64_MIN / 4, INT64_MAX / 4)) {
      if (p.start >= p.stop || p.channel != id) __builtin_trap();
      if (p.title.size() > qelvu::kMaxTitleSize) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Import(bytes);
  Import(Gzipped(bytes));
  // A guide of 64 KB never needs hundreds of megabytes.
  if (PeakMegabytes() > 1024) __builtin_trap();
  return 0;
}

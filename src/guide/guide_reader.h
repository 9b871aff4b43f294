// The XMLTV reader: streams a guide's XML (expat, fed a chunk at a time, never a document tree)
// and hands every channel and programme to a sink as it is read. Expat reads guides several
// times faster than QXmlStreamReader (the guide benchmark prints the figure), and hands UTF-8
// over as it is, where the stream reader converts every text to UTF-16 and back.
//
// Hostile guides are bounded: entity expansion is capped (and external entities are never
// fetched or read), every kept text is cut to a fixed size as it arrives, so memory stays
// within the chunk size whatever the guide holds, a 10 MB line included. A guide whose shape no
// real one has fails instead of being read: elements nested deeper than kMaxDepth, a tag or
// other token that goes on past kMaxTokenSize, more channels than kMaxChannels, a channel with
// more display names than kMaxDisplayNames. Runs on the calling thread, keeps nothing between
// calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "guide/guide_input.h"

namespace qelvu {

// A guide's `<channel>`: its id, its display names in order, its first icon's address.
struct TGuideChannel {
  std::string id;
  std::vector<std::string> names;
  std::string icon;

  friend bool operator==(const TGuideChannel&, const TGuideChannel&) = default;
};

// A guide's `<programme>` with the texts the program shows. Times are UTC Unix seconds; `stop`
// is 0 when the guide gives none (or one it cannot read).
struct TProgramme {
  std::string channel;
  int64_t start = 0;
  int64_t stop = 0;
  // The one in the preferred language where there are several, else the first.
  std::string title;
  std::string sub_title;
  std::string description;
  std::vector<std::string> categories;
  std::string catchup_id;

  friend bool operator==(const TProgramme&, const TProgramme&) = default;
};

// The most of each text that is kept, in bytes (cut at a character's boundary).
inline constexpr size_t kMaxIdSize = 256;
inline constexpr size_t kMaxNameSize = 256;
inline constexpr size_t kMaxNames = 16;
inline constexpr size_t kMaxTitleSize = 1024;
inline constexpr size_t kMaxDescriptionSize = 4096;
inline constexpr size_t kMaxCategories = 8;
inline constexpr size_t kMaxAddressSize = 2048;

// XMLTV nests four deep (tv, programme, title or credits, actor); the rest is slack.
inline constexpr int kMaxDepth = 8;
// The most bytes one token may take (a start tag with its attributes, a comment): expat keeps an
// unfinished token whole and scans it again with every chunk.
inline constexpr size_t kMaxTokenSize = size_t{1} << 20;
// Far more channels, and display names per channel, than any published guide lists.
inline constexpr int kMaxChannels = 100000;
inline constexpr int kMaxDisplayNames = 32;

class TGuideSink {
 public:
  virtual ~TGuideSink() = default;
  virtual void AddChannel(TGuideChannel channel) = 0;
  // False when no programme of guide channel `channel` is wanted: the reader passes over them
  // without reading their times and texts.
  virtual bool WantsProgrammesOf(const std::string& /*channel*/) { return true; }
  // A programme whose start could be read (others are passed over).
  virtual void AddProgramme(TProgramme programme) = 0;
};

struct TGuideReadOptions {
  // The language whose titles and texts win ("zh" takes "zh", "zh-CN", "zh_TW", ...).
  std::string language = "zh";
  // Called now and then with the input's progress (TGuideInput::Consumed and Total).
  std::function<void(int64_t consumed, int64_t total)> progress;
};

// Reads the guide `input` gives (compressed or not: see TDecodedInput) into `sink`. Throws
// EGuideFailed when it is not a whole, well-formed XML document (with the line and column of
// the fault) or the input fails; the sink has what came before.
void ReadGuide(TGuideInput& input, TGuideSink& sink, const TGuideReadOptions& options = {});

// Cuts `text` to at most `size` bytes without splitting a UTF-8 sequence.
void CutUtf8(std::string& text, size_t size);

}  // namespace qelvu

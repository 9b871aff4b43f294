// The TXT live-source list reader, and the one place that tells it from an M3U playlist.
//
// A TXT list is lines of two fields split at the first `,` or full-width `，`:
//   央视频道,#genre#                 starts the category 央视频道
//   地方,#group#                     an outer heading: its channels are category 地方, and the
//                                    `#genre#` headings after it name "地方 · genre"
//   CCTV-1,http://a/1.m3u8           a channel; addresses joined by `#` are its lines, in order
//   ua=… / referer=… / origin=…      request options of the channels after them, until the
//                                    next heading
// An address may end in `$label` (the line's name, never part of the address) and in
// `|User-Agent=…&Referer=…&Origin=…&Cookie=…` (its own request options). Channels before any
// heading, or under an empty one, are uncategorised (under an outer heading, an empty `#genre#` is
// the outer heading's own category). Blank lines, `#` and `//` comments, and lines whose second
// field holds no `://` (notes) are skipped; so is any address that is not absolute.
//
// The text is UTF-8 (with or without a byte-order mark), else GB18030; lines end in LF, CR LF
// or CR. Raw non-ASCII bytes of an address are percent-encoded, as a request must send them.
// The bounds are the playlist reader's (kMaxPlaylistChannels, kMaxPlaylistText, kMaxChannelUrl,
// no control byte in an address), each address counting as one channel.
//
// Everything here is pure, keeps no state and may be called from any thread. No Qt here (a
// configuration is told by tvbox_config's JSON reading).
#pragma once

#include <string_view>

#include "channels/playlist.h"

namespace qelvu {

// What a source's text is, by its content alone.
enum class TChannelTextKind {
  // Starts with `#EXTM3U` (a byte-order mark aside).
  M3u,
  // Its first meaningful line is a `#genre#`/`#group#` heading or a `name,address` line.
  Txt,
  // A live-source configuration naming lists of its own (IsTvboxConfig).
  Config,
  // Neither: an HTML page, or M3U entries without the header.
  Other,
};

TChannelTextKind SniffChannelText(std::string_view bytes);

// Reads `bytes` as a TXT list, each channel address handed to `sink` as ReadPlaylist hands an
// entry, through AddLabelledChannel when it has a label (the sink's AddGuide is never called).
// Throws EPlaylistTooLarge as soon as a bound is passed.
TPlaylistSummary ReadTxtList(std::string_view bytes, TPlaylistSink& sink);

// A source's channels, read as TXT when SniffChannelText says so, else as a playlist found at
// `base_url` (ReadPlaylist).
TPlaylistSummary ReadChannelText(std::string_view bytes, std::string_view base_url,
                                 TPlaylistSink& sink);

}  // namespace qelvu

// Catch-up: the address that plays a past stretch of a channel, formed from its stream address,
// its catch-up attributes and a programme's times, and whether a programme can be caught up.
//
// Pure but for the local time zone (`${(b)...}` forms are local time), keeps no state, any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "channels/playlist.h"

namespace qelvu {

// The programme to play: its span as the guide gives it (Unix seconds) and its `catchup-id`.
struct TCatchupProgramme {
  int64_t start = 0;
  int64_t stop = 0;
  std::string catchup_id{};
};

// The times an address template is filled with; programme times already corrected.
struct TCatchupTimes {
  int64_t start = 0;
  int64_t end = 0;
  int64_t now = 0;
  std::string catchup_id{};
};

// Whether `tags` switch catch-up on with a mode this program knows and what that mode needs
// (`default`, `append` and `vod` need a `catchup-source`).
bool HasCatchup(const TChannelTags& tags);

// `catchup-days` in seconds: 1 day when unset or unreadable, at most 31 days.
int64_t CatchupWindow(const TChannelTags& tags);

// `catchup-correction` in seconds (hours, maybe signed and fractional); 0 when unreadable.
int64_t CatchupCorrection(const TChannelTags& tags);

// Whether the programme starting at `start` can be caught up at `now`: the channel has
// catch-up, the programme has started and started within the window.
bool CanCatchUp(const TChannelTags& tags, int64_t start, int64_t now);

// Fills every placeholder of `text` this program knows from `times`; others stay as written.
std::string ExpandCatchupPlaceholders(std::string_view text, const TCatchupTimes& times);

// The address that plays `programme` of the channel at `stream_url` from its start, at `now`;
// nullopt when the channel has no catch-up, the programme is outside its window, or the
// stream address is not of the form the mode needs.
std::optional<std::string> CatchupUrl(std::string_view stream_url, const TChannelTags& tags,
                                      const TCatchupProgramme& programme, int64_t now);

}  // namespace qelvu

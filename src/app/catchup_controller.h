// `TCatchupController`: catch-up in the window - what the programme list says beside a programme
// ("回看" for a past one within the channel's window, "从头播放" for the one on now), playing a
// programme from its start at its catch-up address, telling a refusal in the status pane, and
// "返回直播" back to the live stream, and the programme after it once it ended. A catch-up play
// hands the player an entry of its own: the channel's address stays what it is in the list, the
// favourites and the recently watched.
//
// Owns only the way back to the live stream of the channel a catch-up plays and the way on to its
// next programme; owned by TMain, which forwards the window's events. Window thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/main_view.h"
#include "channels/playlist.h"
#include "guide/guide_reader.h"

namespace qelvu {

// What Enter or a double-click on a programme of the list does.
enum class EProgrammeAction {
  kNone,
  // The programme on now: the channel plays live.
  kLive,
  // A past programme within the channel's window: it plays from its start.
  kCatchup,
};

class TCatchupController {
 public:
  // `clock` gives the time (Unix seconds); the system's when empty.
  TCatchupController(TPanePort& pane, TStatusLine& status, std::function<int64_t()> clock = {});

  EProgrammeAction ActionFor(const TChannelTags& tags, const TProgramme& programme) const;
  // The mark beside `programme` in the list: "回看", "从头播放", or empty.
  std::string Mark(const TChannelTags& tags, const TProgramme& programme) const;

  // The programme after `programme` in the guide of the channel a catch-up plays, if any.
  using TAfter = std::function<std::optional<TProgramme>(const TProgramme& programme)>;

  // Plays `programme` from its start at its catch-up address, `live` being the channel as it
  // plays live and `play_live` what plays it live again; the player's caption reads
  // "回看：<title> <date time>", and at its end the player offers the programme `after` names
  // when that can be caught up too. False, and nothing played, when the programme cannot be
  // caught up.
  bool Play(const TPlaylistEntry& live, const TChannelTags& tags, const TProgramme& programme,
            std::function<void()> play_live, TAfter after = {});
  // "返回直播": the channel a catch-up plays, live again; false when no catch-up plays.
  bool BackToLive();
  // The programme after the one a catch-up plays, from its start; false when none was offered.
  bool PlayNext();
  // The player failed with `reason`: while a catch-up plays the status pane says "回看不可用：…"
  // and true comes back (the channel's other lines are no answer to the archive's refusal).
  bool Refused(const std::string& reason);
  // The player was given something else.
  void Forget() {
    play_live_ = nullptr;
    next_.reset();
  }
  bool Playing() const { return static_cast<bool>(play_live_); }

 private:
  int64_t Now() const;

  TPanePort& pane_;
  TStatusLine& status_;
  const std::function<int64_t()> clock_;
  // Set while a catch-up plays; with the channel live, its tags and its guide's order, for the
  // programme offered after it.
  std::function<void()> play_live_;
  TPlaylistEntry live_;
  TChannelTags tags_;
  TAfter after_;
  std::optional<TProgramme> next_;
};

}  // namespace qelvu

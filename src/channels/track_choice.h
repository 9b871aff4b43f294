// The sound and subtitle tracks chosen for each channel: what the user chose is kept by the
// channel's normalised name (NormalizeChannelName) and chosen again when the channel plays
// again and its stream shows its tracks. `TTrackChoice` follows the player's tracks for the
// channel that plays; the page is asked to play a track only through `Choose`.
//
// The file holds one line per channel: "name\taudio index\taudio name\tsubtitle index\tsubtitle
// name" (UTF-8; an index of -1: nothing chosen, or subtitles off). A track is found again by its
// name, else by its place: names are shown in the interface's language, which may change.
// Window thread only; no Qt.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qelvu {

// The tracks a stream offers, by the names the player shows, and the ones playing (-1: none).
struct TStreamTracks {
  std::vector<std::string> audio;
  int audio_index = -1;
  std::vector<std::string> subtitles;
  int subtitle_index = -1;
};

class TTrackChoice {
 public:
  enum class TKind { Audio, Subtitle };

  // Keeps the choices in the file at `path`, read now (a missing or unreadable file: none).
  explicit TTrackChoice(std::string path);

  // The channel `name` starts playing: its tracks are not known yet.
  void Played(std::string_view name);
  // The tracks the player shows now. The first time a kind of track shows for this play, the
  // one remembered for the channel is chosen.
  void Read(const TStreamTracks& tracks);
  // The user's choice of the `index`th track (-1: subtitles off): played and remembered. A choice
  // the page shows made otherwise (its own menu) is remembered as it is read.
  void Choose(TKind kind, int index);
  // The next sound track after the one playing, round; false with fewer than two.
  bool CycleAudio();

  const TStreamTracks& tracks() const { return tracks_; }

  // Asks the player to play the `index`th track of `kind`. Unset: nothing is asked.
  std::function<void(TKind kind, int index)> OnChoose;

 private:
  struct TRemembered {
    int audio_index = -1;
    std::string audio;
    int subtitle_index = -1;
    std::string subtitle;
    bool subtitle_chosen = false;
  };
  // Keeps the `index`th track of `kind` as the channel's choice.
  void Remember(TKind kind, int index);
  void Load();
  void Save() const;

  std::string path_;
  std::map<std::string, TRemembered> remembered_;
  std::string channel_;
  // The tracks as shown (a choice made here at once) and as the player last told them.
  TStreamTracks tracks_;
  TStreamTracks read_;
  bool audio_applied_ = false;
  bool subtitle_applied_ = false;
};

}  // namespace qelvu

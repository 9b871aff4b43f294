/*
 * Remembers, per normalised channel name, the sound and subtitle track chosen, keeps them in a
 * tab-separated file and asks for them again when the channel plays. Played starts a play and
 * forgets the tracks known so far; each Read compares the player's report with the previous one to
 * catch choices made in the page, and the first report of a kind of track sends the remembered one
 * through OnChoose. Choose and CycleAudio go through Remember, which rewrites the whole file on
 * each change.
 */
#include "channels/track_choice.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <utility>

#include "channels/atomic_file.h"
#include "channels/channel_names.h"

namespace qelvu {

namespace {

// The track named `name`, else the one at `index`, among `names`; -1 for none.
int Find(const std::vector<std::string>& names, const std::string& name, int index) {
  // A non-empty name wins wherever it sits; an empty name, as saved for a track without one, falls
  // back to the index, kept only when it is in range.
  for (size_t i = 0; i < names.size(); ++i) {
    if (!name.empty() && names[i] == name) return static_cast<int>(i);
  }
  return index >= 0 && index < static_cast<int>(names.size()) ? index : -1;
}

int ToIndex(std::string_view text) {
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number of at least -1: "2" gives 2, while "2x", "" and "-3" all give
  // -1, read as nothing chosen.
  return error == std::errc() && end == text.data() + text.size() && value >= -1 ? value : -1;
}

// Tabs and line ends would break the file's lines.
std::string Field(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

TTrackChoice::TTrackChoice(std::string path) : path_(std::move(path)) { Load(); }

void TTrackChoice::Load() {
  std::ifstream in(path_);
  for (std::string line; std::getline(in, line);) {
    // Every field, the empty last one included (a track without a name).
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
      const size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    // A line with fewer than three fields or no name is skipped; a name that comes again takes the
    // later line's audio, and its subtitles only when that line has five fields.
    if (fields.size() < 3 || fields[0].empty()) continue;
    TRemembered& choice = remembered_[fields[0]];
    choice.audio_index = ToIndex(fields[1]);
    choice.audio = fields[2];
    if (fields.size() >= 5) {
      choice.subtitle_chosen = true;
      choice.subtitle_index = ToIndex(fields[3]);
      choice.subtitle = fields[4];
    }
  }
}

void TTrackChoice::Save() const {
  std::string text;
  for (const auto& [channel, choice] : remembered_) {
    // The key needs no Field: Played already blanked its tabs and line ends, and keys Load read
    // were split at tabs.
    text += channel + '\t' + std::to_string(choice.audio_index) + '\t' + Field(choice.audio);
    if (choice.subtitle_chosen) {
      text += '\t' + std::to_string(choice.subtitle_index) + '\t' + Field(choice.subtitle);
    }
    text += '\n';
  }
  try {
    WriteFileReplacing(path_, text);
  } catch (const std::exception&) {
    // A choice that cannot be kept still plays; the next play asks again.
  }
}

void TTrackChoice::Played(std::string_view name) {
  channel_ = Field(NormalizeChannelName(name));
  tracks_ = {};
  read_ = {};
  // Both kinds start unapplied, so the next Read that shows them applies the remembered choice.
  audio_applied_ = false;
  subtitle_applied_ = false;
}

void TTrackChoice::Read(const TStreamTracks& tracks) {
  // A track the page changed to between two readings of the same tracks is the user's choice
  // too (the page's own menu), or one asked for here, which is kept again.
  const TStreamTracks before = std::exchange(read_, tracks);
  tracks_ = tracks;
  // A new index counts as a choice only after the remembered one was applied and only while the
  // track list is the same as last time; a changed list is not taken as a choice.
  if (audio_applied_ && tracks.audio == before.audio && tracks.audio_index >= 0 &&
      tracks.audio_index != before.audio_index) {
    Remember(TKind::Audio, tracks.audio_index);
  }
  if (subtitle_applied_ && tracks.subtitles == before.subtitles &&
      tracks.subtitle_index != before.subtitle_index) {
    Remember(TKind::Subtitle, tracks.subtitle_index);
  }
  const auto found = remembered_.find(channel_);
  // One sound track leaves nothing to choose, so audio stays unapplied until two or more show.
  if (!audio_applied_ && tracks.audio.size() > 1) {
    audio_applied_ = true;
    if (found != remembered_.end()) {
      const int index = Find(tracks.audio, found->second.audio, found->second.audio_index);
      if (index >= 0 && index != tracks.audio_index && OnChoose) OnChoose(TKind::Audio, index);
    }
  }
  if (!subtitle_applied_ && !tracks.subtitles.empty()) {
    subtitle_applied_ = true;
    if (found != remembered_.end() && found->second.subtitle_chosen) {
      const TRemembered& choice = found->second;
      // A remembered -1 asks for subtitles off; a remembered track that Find cannot place gives -1
      // too, which asks for them off when one is playing.
      const int index = choice.subtitle_index < 0
                            ? -1
                            : Find(tracks.subtitles, choice.subtitle, choice.subtitle_index);
      if (index != tracks.subtitle_index && OnChoose) OnChoose(TKind::Subtitle, index);
    }
  }
}

void TTrackChoice::Choose(TKind kind, int index) {
  const std::vector<std::string>& names = kind == TKind::Audio ? tracks_.audio : tracks_.subtitles;
  // Audio accepts 0 to count-1 and subtitles also -1 (off); anything else, including any index
  // before tracks are read, is ignored.
  if (index >= static_cast<int>(names.size()) || index < (kind == TKind::Audio ? 0 : -1)) return;
  if (OnChoose) OnChoose(kind, index);
  Remember(kind, index);
}

void TTrackChoice::Remember(TKind kind, int index) {
  if (channel_.empty()) return;
  const std::vector<std::string>& names = kind == TKind::Audio ? tracks_.audio : tracks_.subtitles;
  TRemembered& choice = remembered_[channel_];
  // An index outside the list, such as -1 for off, is kept with an empty name, so Find later goes
  // by the index.
  const std::string name =
      index >= 0 && index < static_cast<int>(names.size()) ? names[index] : std::string();
  if (kind == TKind::Audio) {
    tracks_.audio_index = index;
    choice.audio_index = index;
    choice.audio = name;
  } else {
    tracks_.subtitle_index = index;
    choice.subtitle_chosen = true;
    choice.subtitle_index = index;
    choice.subtitle = name;
  }
  Save();
}

bool TTrackChoice::CycleAudio() {
  const int count = static_cast<int>(tracks_.audio.size());
  if (count < 2) return false;
  // With three tracks and the third playing, (2 + 1) % 3 gives 0; with none playing, -1 counts as
  // 0 and index 1 is chosen.
  Choose(TKind::Audio, (std::max(tracks_.audio_index, 0) + 1) % count);
  return true;
}

}  // namespace qelvu

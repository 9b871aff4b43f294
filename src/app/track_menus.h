// The sound and subtitle tracks of the stream that plays in the window's channel menu: "声音" and
// "字幕" submenus listing the tracks by the names the player shows, the one playing checked.
// Window thread only.
#pragma once

#include <functional>

#include "channels/track_choice.h"

class QMenu;

namespace qelvu {

// Adds the submenus for `tracks` to `menu` (none when the stream offers no choice); an item
// chosen calls `choose` with its kind and place (-1: subtitles off).
void AddTrackMenus(QMenu& menu, const TStreamTracks& tracks,
                   const std::function<void(TTrackChoice::TKind, int)>& choose);

}  // namespace qelvu

// "优先线路": the submenu that chooses the order a channel's lines are tried in - the fastest or
// the best picture first, and where a source's IPv6 lines go. Its items show the ranking of the
// moment each time it opens. Window thread only.
#pragma once

#include <functional>

#include "check/line_rank.h"

class QMenu;

namespace qelvu {

// Adds the submenu to `menu`: `ranking` gives the ranking in force, `choose` takes the one
// chosen.
void AddLineOrderMenu(QMenu& menu, std::function<TLineRanking()> ranking,
                      std::function<void(const TLineRanking&)> choose);

}  // namespace qelvu

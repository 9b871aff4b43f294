// Which guide channel a channel of the list shows. In this order, the first rule that finds one
// wins:
//   1. the channel's `tvg-id` equals a guide channel's id, then the same ignoring ASCII case;
//   2. its `tvg-name`, then its name, equals one of a guide channel's display names or its id,
//      both normalised (NormalizeChannelName);
//   3. its name's leading code (LeadingCode) equals one of them the same way.
// A name or id that several guide channels share belongs to the first of them.
//
// Built once per set of guide channels; Match is const and may run on any thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "guide/guide_reader.h"

namespace qelvu {

// A channel of the list as matching sees it, UTF-8.
struct TMatchKey {
  std::string tvg_id;
  std::string tvg_name;
  std::string name;
};

class TGuideMatcher {
 public:
  explicit TGuideMatcher(const std::vector<TGuideChannel>& channels);

  // The id of the guide channel `channel` shows, or "" when none.
  std::string Match(const TMatchKey& channel) const;

 private:
  std::unordered_map<std::string, std::string> ids_;
  std::unordered_map<std::string, std::string> folded_ids_;
  std::unordered_map<std::string, std::string> names_;
};

// Tells, as a guide is read channel by channel, which guide channels some channel of the list
// may show by any of the rules (not only the first that finds one): the channels whose
// programmes are worth keeping. Built once per list, normalising its names once.
class TMatchCandidates {
 public:
  explicit TMatchCandidates(const std::vector<TMatchKey>& list);

  bool Wanted(const TGuideChannel& channel) const;

 private:
  std::unordered_set<std::string> ids_;
  std::unordered_set<std::string> folded_ids_;
  std::unordered_set<std::string> names_;
};

}  // namespace qelvu

/*
 * Resolves a list channel's tvg-id, names or leading code to a guide channel id, and tells which
 * guide channels some list channel could resolve to. TGuideMatcher maps exact ids,
 * ASCII-lowercased ids and normalised names to ids. Because emplace keeps the first entry for a
 * key, earlier guide channels win ties. TMatchCandidates gathers the same kinds of keys from the
 * list side, so Wanted tries a guide channel against all of them at once.
 */
#include "guide/guide_match.h"

#include "channels/channel_names.h"

namespace qelvu {
namespace {

std::string AsciiLower(std::string_view text) {
  // Only A to Z change; UTF-8 bytes above 0x7F stay as they are, so "CCTV1" becomes "cctv1".
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

TGuideMatcher::TGuideMatcher(const std::vector<TGuideChannel>& channels) {
  for (const TGuideChannel& channel : channels) {
    // A guide channel without an id is left out, since a match result of "" already means none.
    if (channel.id.empty()) continue;
    ids_.emplace(channel.id, channel.id);
    folded_ids_.emplace(AsciiLower(channel.id), channel.id);
    for (const std::string& name : channel.names) {
      std::string normalized = NormalizeChannelName(name);
      if (!normalized.empty()) names_.emplace(std::move(normalized), channel.id);
    }
  }
  // An id counts as a name after every display name: "C" named "Channel[V]" by another
  // channel's id must not take that channel's place.
  for (const TGuideChannel& channel : channels) {
    std::string normalized = NormalizeChannelName(channel.id);
    if (!normalized.empty()) names_.emplace(std::move(normalized), channel.id);
  }
}

std::string TGuideMatcher::Match(const TMatchKey& channel) const {
  if (!channel.tvg_id.empty()) {
    if (const auto found = ids_.find(channel.tvg_id); found != ids_.end()) return found->second;
    const auto folded = folded_ids_.find(AsciiLower(channel.tvg_id));
    if (folded != folded_ids_.end()) return folded->second;
  }
  for (const std::string* name : {&channel.tvg_name, &channel.name}) {
    if (name->empty()) continue;
    const auto found = names_.find(NormalizeChannelName(*name));
    if (found != names_.end()) return found->second;
  }
  const std::string code = LeadingCode(channel.name);
  if (!code.empty()) {
    if (const auto found = names_.find(code); found != names_.end()) return found->second;
  }
  return {};
}

TMatchCandidates::TMatchCandidates(const std::vector<TMatchKey>& list) {
  for (const TMatchKey& key : list) {
    if (!key.tvg_id.empty()) {
      ids_.insert(key.tvg_id);
      folded_ids_.insert(AsciiLower(key.tvg_id));
    }
    // The leading code is taken from the name only, as in Match's third rule.
    for (std::string name : {NormalizeChannelName(key.tvg_name), NormalizeChannelName(key.name),
                             LeadingCode(key.name)}) {
      if (!name.empty()) names_.insert(std::move(name));
    }
  }
}

bool TMatchCandidates::Wanted(const TGuideChannel& channel) const {
  // A channel is wanted if any rule could pick it, not only the one Match would settle on.
  if (ids_.contains(channel.id) || folded_ids_.contains(AsciiLower(channel.id))) return true;
  if (names_.contains(NormalizeChannelName(channel.id))) return true;
  for (const std::string& name : channel.names) {
    if (names_.contains(NormalizeChannelName(name))) return true;
  }
  return false;
}

}  // namespace qelvu

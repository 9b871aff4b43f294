// `TChannelLayout`: how the user arranged the channel list - categories and channels hidden, per
// source, and the order of the categories and of each category's channels.
//
// Everything is kept by name, normalised as the line merging normalises a channel's name
// (NormalizeChannelName), so that the arrangement holds across refreshes, a list reordering itself
// and restarts: the rows of one channel (its lines) hide and move together, a renamed category
// only loses its own entries, and a channel the layout does not know yet appears where the list
// puts it, after the channel that comes before it in the list. Names are GB18030 bytes, as the
// list holds them; keys are UTF-8. A value type without Qt; any thread, one at a time per object.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "channels/source_list.h"

namespace qelvu {

// One channel of a category as the layout shows it for editing: its rows taken together.
struct TLayoutChannel {
  // The name of its first row.
  std::string name;
  bool shown = true;

  friend bool operator==(const TLayoutChannel&, const TLayoutChannel&) = default;
};

// One category for editing: the list's categories of one key taken together.
struct TLayoutCategory {
  std::string name;
  bool shown = true;
  std::vector<TLayoutChannel> channels;

  friend bool operator==(const TLayoutCategory&, const TLayoutCategory&) = default;
};

// The whole list as the layout arranges it, hidden categories and channels included.
using TLayoutOutline = std::vector<TLayoutCategory>;

class TChannelLayout {
 public:
  // The key of a category's or a channel's name.
  static std::string KeyOf(std::string_view name);
  // The source a channel records (its options' source; "" for the directory site's).
  static std::string SourceOf(const TListChannel& channel);

  // True when the layout changes no list.
  bool Empty() const;

  // `whole` (the list as its sources give it) ordered as the layout says, without what it
  // hides; a category left without channels by hiding goes too.
  TChannelList Apply(const TChannelList& whole) const;
  // `whole` ordered and marked for editing.
  TLayoutOutline Outline(const TChannelList& whole) const;
  // Makes the layout give `outline` for `whole`: its order, and hidden what it does not show
  // (for every source with channels there). What the layout holds for names `whole` lacks stays.
  void Take(const TChannelList& whole, const TLayoutOutline& outline);
  // Hides the category named `category`, or with `channel` its channel of that name, for every
  // source with channels there.
  void Hide(const TChannelList& whole, std::string_view category, std::string_view channel = {});
  // Moves the category, or with `channel` its channel, past the next one shown before it
  // (`step` < 0) or after it; false when there is none.
  bool Move(const TChannelList& whole, std::string_view category, std::string_view channel,
            int step);
  // Moves the category, or with `channel` its channel, into the place of the shown one named
  // `target` (a category, or a channel of the same category): before it when it comes from
  // further down, after it otherwise. False when there is no such place or it is its own.
  bool MoveTo(const TChannelList& whole, std::string_view category, std::string_view channel,
              std::string_view target);
  // Nothing hidden any more; the order stays.
  void ShowAll();

  // The layout file's text, and the layout such a text describes. Lines the reader does not
  // know are kept and written back, so that a later program's entries survive.
  std::string Compose() const;
  static TChannelLayout Parse(std::string_view text);
  // $XDG_DATA_HOME/qelvu/layout.txt. Load gives an empty layout for a missing file and throws
  // std::runtime_error for one that cannot be read; Save replaces the file atomically.
  static std::string FileName();
  static TChannelLayout Load(const std::string& path);
  void Save(const std::string& path) const;

  friend bool operator==(const TChannelLayout&, const TChannelLayout&) = default;

 private:
  // Move and MoveTo: by `step` without a `target`.
  bool Place(const TChannelList& whole, std::string_view category, std::string_view channel,
             int step, std::optional<std::string_view> target);
  // Take, the categories' order left alone without `categories`.
  void Take(const TChannelList& whole, const TLayoutOutline& outline, bool categories);
  // What of `whole` an edit of `category` needs: with `channels`, the categories of its key
  // alone; without, every category, with its channels only where some are hidden whole (whether
  // it shows then depends on their sources).
  TChannelList Part(const TChannelList& whole, std::string_view category, bool channels) const;

  // The categories' order, by key; empty: the list's.
  std::vector<std::string> categories_;
  // Per category key, its channels' order; none: the list's.
  std::map<std::string, std::vector<std::string>> channels_;
  // Per category key, the sources whose channels in it are hidden whole.
  std::map<std::string, std::set<std::string>> hidden_categories_;
  // Per category key and channel key, the sources whose rows of that channel are hidden.
  std::map<std::string, std::map<std::string, std::set<std::string>>> hidden_channels_;
  std::vector<std::string> unknown_;
};

}  // namespace qelvu

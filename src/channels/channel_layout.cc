/*
 * Applies a user's saved arrangement to a channel list and turns edits of that arrangement back
 * into stored state, all keyed by normalised names. Apply and Outline both run category and
 * channel keys through Ordered, so the shown list and the editable tree agree on order. Hide, Move
 * and MoveTo build an outline from the slice Part picks, change it, and hand it to Take. Take
 * records the order and the hidden sources, and drops any order that equals the list's own.
 * Compose and Parse convert that state to and from tab-separated, backslash-escaped lines, and
 * Load and Save wrap them in file reads and writes.
 */
#include "channels/channel_layout.h"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "channels/atomic_file.h"
#include "channels/channel_list.h"
#include "channels/channel_names.h"
#include "channels/gbk.h"
#include "channels/watch_lists.h"
#include "common/text_lines.h"

namespace qelvu {
namespace {

// The first field of each layout line names its kind. The header line is written first with a "1"
// field, and Parse skips it whatever that field holds.
constexpr std::string_view kHeader = "qelvu-layout";
constexpr std::string_view kCategoryOrder = "category-order";
constexpr std::string_view kChannelOrder = "channel-order";
constexpr std::string_view kHiddenCategory = "hidden-category";
constexpr std::string_view kHiddenChannel = "hidden-channel";

// The places of `keys` (one per item in list order; a key may repeat) once arranged by `order`:
// the items of one key together at the first one's place, the keys `order` names in its order,
// and each key it does not name right after the item that comes before it in the list, so that
// something new turns up beside its neighbours.
std::vector<size_t> Ordered(const std::vector<std::string>& keys,
                            const std::vector<std::string>& order) {
  std::vector<size_t> places(keys.size());
  std::iota(places.begin(), places.end(), 0);
  // With no stored order, every item keeps its list place.
  if (order.empty()) return places;
  std::unordered_map<std::string_view, size_t> rank;
  // A key repeated in `order` keeps its first rank, because emplace leaves the existing entry.
  for (size_t i = 0; i < order.size(); ++i) rank.emplace(order[i], i);
  // `rank` stays SIZE_MAX for a key `order` does not name. `followers` are the unranked groups
  // found after this ranked group and before the next one in list order.
  struct Group {
    std::vector<size_t> items;
    size_t rank = SIZE_MAX;
    std::vector<size_t> followers;
  };
  std::vector<Group> groups;
  std::unordered_map<std::string_view, size_t> group_of;
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto [found, added] = group_of.emplace(keys[i], groups.size());
    if (added) {
      Group& group = groups.emplace_back();
      if (const auto known = rank.find(keys[i]); known != rank.end()) group.rank = known->second;
    }
    groups[found->second].items.push_back(i);
  }
  std::vector<size_t> front;
  std::vector<size_t> known;
  // `anchor` is the last ranked group seen so far. Unranked groups met before any ranked one go to
  // `front` and stay at the top.
  size_t anchor = SIZE_MAX;
  for (size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].rank != SIZE_MAX) {
      anchor = g;
      known.push_back(g);
    } else {
      (anchor == SIZE_MAX ? front : groups[anchor].followers).push_back(g);
    }
  }
  // Ranks are distinct because groups have distinct keys, so an unstable sort is enough. Example:
  // keys [A,X,B,Y] with order [B,A] give known [B,A], X following A and Y following B, so places
  // come out [2,3,0,1].
  std::sort(known.begin(), known.end(),
            [&groups](size_t a, size_t b) { return groups[a].rank < groups[b].rank; });
  // `places` is reused for the result. Every group lands exactly once: in `front`, in `known`, or
  // as a follower of a known group.
  places.clear();
  const auto put = [&](size_t g) {
    places.insert(places.end(), groups[g].items.begin(), groups[g].items.end());
  };
  for (const size_t g : front) put(g);
  for (const size_t g : known) {
    put(g);
    for (const size_t follower : groups[g].followers) put(follower);
  }
  return places;
}

// The keys in order of their first appearance.
std::vector<std::string> FirstAppearances(const std::vector<std::string>& keys) {
  std::vector<std::string> unique;
  std::unordered_set<std::string_view> seen;
  for (const std::string& key : keys) {
    if (seen.insert(key).second) unique.push_back(key);
  }
  return unique;
}

// `order` as the user left it, with what `before` held for keys the list now lacks put back
// after the key they followed there, so that their place is known when they return.
std::vector<std::string> KeepAbsent(std::vector<std::string> order,
                                    const std::vector<std::string>& before) {
  // `present` holds only the user's keys, so each absent key of `before` is inserted once.
  // Example: before [A,B,C] and order [C,A] give [C,A,B], with B after A. An absent key whose
  // predecessor cannot be found goes to the front.
  const std::unordered_set<std::string> present(order.begin(), order.end());
  for (size_t i = 0; i < before.size(); ++i) {
    if (present.contains(before[i])) continue;
    auto place = order.begin();
    if (i > 0) {
      const auto previous = std::find(order.begin(), order.end(), before[i - 1]);
      if (previous != order.end()) place = previous + 1;
    }
    order.insert(place, before[i]);
  }
  return order;
}

// Where an edit puts items[index]: in the place of items[other], the next shown item before it
// (`step` < 0) or after it, or with a `target` the shown item of that key. Moving past a hidden
// one would change nothing the tree shows. -1 for nowhere, itself included.
template <typename T>
ptrdiff_t PlaceOf(const std::vector<T>& items, ptrdiff_t index, int step,
                  const std::optional<std::string>& target) {
  // The target must be a shown item. Asking for the item's own place gives -1, just as a missing
  // target does.
  if (target) {
    const auto found = std::find_if(items.begin(), items.end(), [&target](const T& item) {
      return item.shown && TChannelLayout::KeyOf(item.name) == *target;
    });
    const ptrdiff_t other = found - items.begin();
    return found == items.end() || other == index ? -1 : other;
  }
  ptrdiff_t other = index;
  // This walks one step at a time and skips hidden items. A `step` of 0 counts as forward, and
  // running off either end gives -1.
  do {
    other += step < 0 ? -1 : 1;
    if (other < 0 || other >= std::ssize(items)) return -1;
  } while (!items[static_cast<size_t>(other)].shown);
  return other;
}

// Puts items[index] in the place of items[other]: before it when it came from further down,
// after it otherwise. False for no place.
template <typename T>
bool TakePlace(std::vector<T>& items, ptrdiff_t index, ptrdiff_t other) {
  // Erasing before inserting shifts later items down one. So inserting at `other` lands after the
  // old items[other] when it lay further down, and before it otherwise. Example: [a,b,c] with
  // index 0 and other 2 gives [b,c,a].
  if (other < 0) return false;
  T taken = std::move(items[static_cast<size_t>(index)]);
  items.erase(items.begin() + index);
  items.insert(items.begin() + other, std::move(taken));
  return true;
}

// Only the backslash and the line and field separators are escaped, so a name can never split a
// line or a field of the file.
std::string Escape(std::string_view field) {
  std::string escaped;
  for (const char c : field) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// An unknown escape yields the escaped character itself, and a trailing lone backslash is kept as
// it stands.
std::string Unescape(std::string_view field) {
  std::string plain;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      plain += field[i];
      continue;
    }
    const char next = field[++i];
    plain += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return plain;
}

std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> fields;
  // Splitting on raw tabs comes before unescaping, so an escaped tab stays inside its field.
  for (const std::string_view field : SplitTabs(line)) fields.push_back(Unescape(field));
  return fields;
}

void AppendLine(std::string& text, const std::vector<std::string_view>& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) text += '\t';
    text += Escape(fields[i]);
  }
  text += '\n';
}

// The rows of `whole`'s categories of one key, in list order.
struct TRows {
  std::string name;
  std::vector<const TListChannel*> rows;
  std::vector<std::string> keys;
};

// `whole`'s categories grouped by key, in list order of the first of each key.
std::vector<std::pair<std::string, TRows>> GroupCategories(const TChannelList& whole) {
  std::vector<std::pair<std::string, TRows>> groups;
  std::unordered_map<std::string, size_t> group_of;
  for (const TListCategory& category : whole) {
    std::string key = TChannelLayout::KeyOf(category.name);
    const auto [found, added] = group_of.emplace(key, groups.size());
    // A later category with the same key adds its rows to the first one's group instead of
    // starting a new group.
    if (added) groups.push_back({std::move(key), TRows{category.name, {}, {}}});
    TRows& rows = groups[found->second].second;
    for (const TListChannel& channel : category.channels) {
      rows.rows.push_back(&channel);
      rows.keys.push_back(TChannelLayout::KeyOf(channel.name));
    }
  }
  return groups;
}

}  // namespace

std::string TChannelLayout::KeyOf(std::string_view name) {
  // Names are converted from GB bytes to UTF-8 before normalising, so a key compares equal for
  // names that differ only in what normalisation removes.
  return NormalizeChannelName(GbkToUtf8(name));
}

std::string TChannelLayout::SourceOf(const TListChannel& channel) {
  // A channel without options is given the empty source without decoding anything.
  return channel.options.empty() ? std::string() : DecodeChannelOptions(channel.options).source;
}

bool TChannelLayout::Empty() const {
  return categories_.empty() && channels_.empty() && hidden_categories_.empty() &&
         hidden_channels_.empty();
}

TChannelList TChannelLayout::Apply(const TChannelList& whole) const {
  // An empty layout returns a copy of the list unchanged.
  if (Empty()) return whole;
  std::vector<std::string> category_keys;
  category_keys.reserve(whole.size());
  for (const TListCategory& category : whole) category_keys.push_back(KeyOf(category.name));
  TChannelList arranged;
  arranged.reserve(whole.size());
  // Categories sharing a key are placed together but stay separate entries here; only Outline
  // merges them.
  for (const size_t place : Ordered(category_keys, categories_)) {
    const TListCategory& category = whole[place];
    const std::string& key = category_keys[place];
    const auto hidden = hidden_categories_.find(key);
    const auto hidden_rows = hidden_channels_.find(key);
    const auto order = channels_.find(key);
    // A category the layout says nothing about is copied as it is.
    if (hidden == hidden_categories_.end() && hidden_rows == hidden_channels_.end() &&
        order == channels_.end()) {
      arranged.push_back(category);
      continue;
    }
    // A channelless category has no source to check, so any hidden-category entry for its key
    // removes it.
    if (category.channels.empty()) {
      if (hidden == hidden_categories_.end()) arranged.push_back(category);
      continue;
    }
    std::vector<std::string> keys;
    // Channel keys are computed only when a channel order or a hidden-channel entry needs them.
    if (hidden_rows != hidden_channels_.end() || order != channels_.end()) {
      keys.reserve(category.channels.size());
      for (const TListChannel& channel : category.channels) keys.push_back(KeyOf(channel.name));
    }
    std::vector<size_t> rows(category.channels.size());
    if (order != channels_.end()) {
      rows = Ordered(keys, order->second);
    } else {
      std::iota(rows.begin(), rows.end(), 0);
    }
    TListCategory kept{category.name, {}};
    kept.channels.reserve(rows.size());
    for (const size_t row : rows) {
      const TListChannel& channel = category.channels[row];
      if (hidden != hidden_categories_.end() || hidden_rows != hidden_channels_.end()) {
        const std::string source = SourceOf(channel);
        // A row is dropped when its source is hidden for the whole category, or hidden for that
        // channel's key.
        if (hidden != hidden_categories_.end() && hidden->second.contains(source)) continue;
        if (hidden_rows != hidden_channels_.end()) {
          const auto sources = hidden_rows->second.find(keys[row]);
          if (sources != hidden_rows->second.end() && sources->second.contains(source)) continue;
        }
      }
      kept.channels.push_back(channel);
    }
    // A category left with no channels after hiding is dropped.
    if (!kept.channels.empty()) arranged.push_back(std::move(kept));
  }
  return arranged;
}

TLayoutOutline TChannelLayout::Outline(const TChannelList& whole) const {
  const std::vector<std::pair<std::string, TRows>> groups = GroupCategories(whole);
  std::vector<std::string> category_keys;
  for (const auto& group : groups) category_keys.push_back(group.first);
  TLayoutOutline outline;
  for (const size_t place : Ordered(category_keys, categories_)) {
    const auto& [key, rows] = groups[place];
    const auto hidden = hidden_categories_.find(key);
    const auto hidden_rows = hidden_channels_.find(key);
    const auto order = channels_.find(key);
    TLayoutCategory& category = outline.emplace_back();
    category.name = rows.name;
    // A category with a hidden entry starts out hidden, and the loop below shows it again if any
    // row's source escapes that entry.
    category.shown = hidden == hidden_categories_.end();
    std::vector<size_t> ordered =
        Ordered(rows.keys, order == channels_.end() ? std::vector<std::string>() : order->second);
    std::unordered_map<std::string_view, size_t> channel_of;
    for (const size_t row : ordered) {
      const std::string source = SourceOf(*rows.rows[row]);
      const bool row_shown = hidden_rows == hidden_channels_.end() ||
                             !hidden_rows->second.contains(rows.keys[row]) ||
                             !hidden_rows->second.at(rows.keys[row]).contains(source);
      // The category shows while any of its channels' sources is not hidden there.
      if (hidden != hidden_categories_.end() && !hidden->second.contains(source)) {
        category.shown = true;
      }
      // Rows sharing a channel key merge into one entry named after the first in order, and that
      // entry is shown if any of its rows is shown.
      const auto [found, added] = channel_of.emplace(rows.keys[row], category.channels.size());
      if (added) {
        category.channels.push_back({rows.rows[row]->name, row_shown});
      } else if (row_shown) {
        category.channels[found->second].shown = true;
      }
    }
  }
  return outline;
}

void TChannelLayout::Take(const TChannelList& whole, const TLayoutOutline& outline) {
  Take(whole, outline, true);
}

void TChannelLayout::Take(const TChannelList& whole, const TLayoutOutline& outline,
                          bool categories) {
  const std::vector<std::pair<std::string, TRows>> groups = GroupCategories(whole);
  std::unordered_map<std::string_view, const TRows*> rows_of;
  std::vector<std::string> natural;
  for (const auto& [key, rows] : groups) {
    rows_of.emplace(key, &rows);
    natural.push_back(key);
  }
  std::vector<std::string> order;
  for (const TLayoutCategory& category : outline) order.push_back(KeyOf(category.name));
  // Without `categories`, the stored category order is left as it was.
  if (categories) {
    order = FirstAppearances(order);
    categories_ = KeepAbsent(std::move(order), categories_);
    // An order equal to the list's own is cleared, so that later reorderings of the list are
    // followed.
    if (categories_ == natural) categories_.clear();
  }

  for (const TLayoutCategory& category : outline) {
    const std::string key = KeyOf(category.name);
    const auto found = rows_of.find(key);
    // Outline categories whose key the list lacks change nothing.
    if (found == rows_of.end()) continue;
    const TRows& rows = *found->second;
    std::vector<std::string> channel_order;
    for (const TLayoutChannel& channel : category.channels) {
      channel_order.push_back(KeyOf(channel.name));
    }
    channel_order = FirstAppearances(channel_order);
    const std::vector<std::string> channel_natural = FirstAppearances(rows.keys);
    const auto before = channels_.find(key);
    // For a category passed with no rows, as Part strips most of them, KeepAbsent rebuilds the
    // stored order whole, so that order survives the edit.
    if (before != channels_.end()) channel_order = KeepAbsent(channel_order, before->second);
    if (channel_order == channel_natural) {
      channels_.erase(key);
    } else {
      channels_[key] = std::move(channel_order);
    }

    // `sources_of` collects, per channel key, the sources of that channel's rows in this category.
    std::map<std::string, std::set<std::string>> sources_of;
    for (size_t row = 0; row < rows.rows.size(); ++row) {
      sources_of[rows.keys[row]].insert(SourceOf(*rows.rows[row]));
    }
    if (category.shown) {
      hidden_categories_.erase(key);
    } else {
      std::set<std::string>& hidden = hidden_categories_[key];
      for (const auto& [channel, sources] : sources_of)
        hidden.insert(sources.begin(), sources.end());
    }
    for (const TLayoutChannel& channel : category.channels) {
      const std::string channel_key = KeyOf(channel.name);
      // Showing a channel removes its entry, and the category's entry goes too once it is empty.
      if (channel.shown) {
        const auto hidden = hidden_channels_.find(key);
        if (hidden == hidden_channels_.end()) continue;
        hidden->second.erase(channel_key);
        if (hidden->second.empty()) hidden_channels_.erase(hidden);
      } else if (const auto sources = sources_of.find(channel_key); sources != sources_of.end()) {
        hidden_channels_[key][channel_key].insert(sources->second.begin(), sources->second.end());
      }
    }
  }
}

TChannelList TChannelLayout::Part(const TChannelList& whole, std::string_view category,
                                  bool channels) const {
  const std::string key = KeyOf(category);
  TChannelList part;
  for (const TListCategory& shown : whole) {
    const std::string shown_key = KeyOf(shown.name);
    // With `channels`, only the categories of the edited key are kept, together with their rows.
    if (channels) {
      if (shown_key == key) part.push_back(shown);
    } else if (hidden_categories_.contains(shown_key)) {
      // Whether it shows depends on its channels' sources.
      part.push_back(shown);
    } else {
      // Every other category is kept with no rows, which is enough for ordering. Take then leaves
      // its channel order and hidden state as they were.
      part.push_back({shown.name, {}});
    }
  }
  return part;
}

void TChannelLayout::Hide(const TChannelList& whole, std::string_view category,
                          std::string_view channel) {
  // The category's own rows are all the edit needs: the names of a large list are not
  // normalised again for one click.
  const TChannelList part = Part(whole, category, true);
  // Outline merges rows by key, so one entry stands for every row of the channel being hidden.
  TLayoutOutline outline = Outline(part);
  const std::string channel_key = KeyOf(channel);
  for (TLayoutCategory& shown : outline) {
    if (channel.empty()) shown.shown = false;
    for (TLayoutChannel& row : shown.channels) {
      if (!channel.empty() && KeyOf(row.name) == channel_key) row.shown = false;
    }
  }
  // The category order is not touched by hiding.
  Take(part, outline, false);
}

bool TChannelLayout::Move(const TChannelList& whole, std::string_view category,
                          std::string_view channel, int step) {
  return Place(whole, category, channel, step, std::nullopt);
}

bool TChannelLayout::MoveTo(const TChannelList& whole, std::string_view category,
                            std::string_view channel, std::string_view target) {
  return Place(whole, category, channel, 0, target);
}

bool TChannelLayout::Place(const TChannelList& whole, std::string_view category,
                           std::string_view channel, int step,
                           std::optional<std::string_view> target) {
  // A category move needs every category. A channel move needs only its own category's rows.
  const TChannelList part = Part(whole, category, !channel.empty());
  TLayoutOutline outline = Outline(part);
  const std::string key = KeyOf(category);
  const std::optional<std::string> target_key =
      target ? std::optional(KeyOf(*target)) : std::nullopt;
  const auto moved = std::find_if(outline.begin(), outline.end(),
                                  [&key](const auto& shown) { return KeyOf(shown.name) == key; });
  // An edit naming a category or channel that Outline does not produce returns false and changes
  // nothing.
  if (moved == outline.end()) return false;
  if (channel.empty()) {
    const ptrdiff_t index = moved - outline.begin();
    if (!TakePlace(outline, index, PlaceOf(outline, index, step, target_key))) return false;
  } else {
    const std::string channel_key = KeyOf(channel);
    auto& channels = moved->channels;
    const auto row = std::find_if(channels.begin(), channels.end(), [&channel_key](const auto& c) {
      return KeyOf(c.name) == channel_key;
    });
    if (row == channels.end()) return false;
    const ptrdiff_t index = row - channels.begin();
    if (!TakePlace(channels, index, PlaceOf(channels, index, step, target_key))) return false;
  }
  // The category order is rewritten only when a category moved. A channel move leaves it alone.
  Take(part, outline, channel.empty());
  return true;
}

void TChannelLayout::ShowAll() {
  hidden_categories_.clear();
  hidden_channels_.clear();
}

std::string TChannelLayout::Compose() const {
  std::string text;
  AppendLine(text, {kHeader, "1"});
  // A category order line is written only when one is stored.
  if (!categories_.empty()) {
    std::vector<std::string_view> fields{kCategoryOrder};
    fields.insert(fields.end(), categories_.begin(), categories_.end());
    AppendLine(text, fields);
  }
  // Map and set iteration is sorted, so equal layouts compose to the same text.
  for (const auto& [category, order] : channels_) {
    std::vector<std::string_view> fields{kChannelOrder, category};
    fields.insert(fields.end(), order.begin(), order.end());
    AppendLine(text, fields);
  }
  for (const auto& [category, sources] : hidden_categories_) {
    for (const std::string& source : sources) AppendLine(text, {kHiddenCategory, category, source});
  }
  for (const auto& [category, channels] : hidden_channels_) {
    for (const auto& [channel, sources] : channels) {
      for (const std::string& source : sources) {
        AppendLine(text, {kHiddenChannel, category, channel, source});
      }
    }
  }
  // Unknown lines are written back as raw text, exactly as Parse stored them.
  for (const std::string& line : unknown_) text.append(line).append("\n");
  return text;
}

TChannelLayout TChannelLayout::Parse(std::string_view text) {
  TChannelLayout layout;
  while (!text.empty()) {
    const std::string_view line = TakeLine(text);
    // Blank lines are skipped and kept nowhere.
    if (line.empty()) continue;
    std::vector<std::string> fields = SplitFields(line);
    const std::string& kind = fields.front();
    if (kind == kHeader) continue;
    // A repeated order line replaces the earlier one for its category or list, while hidden lines
    // add up. A line of a known kind with the wrong field count is kept as unknown.
    if (kind == kCategoryOrder && fields.size() >= 2) {
      layout.categories_.assign(fields.begin() + 1, fields.end());
    } else if (kind == kChannelOrder && fields.size() >= 3) {
      layout.channels_[fields[1]].assign(fields.begin() + 2, fields.end());
    } else if (kind == kHiddenCategory && fields.size() == 3) {
      layout.hidden_categories_[fields[1]].insert(fields[2]);
    } else if (kind == kHiddenChannel && fields.size() == 4) {
      layout.hidden_channels_[fields[1]][fields[2]].insert(fields[3]);
    } else {
      layout.unknown_.emplace_back(line);
    }
  }
  return layout;
}

std::string TChannelLayout::FileName() { return GetDataFileName("layout.txt"); }

TChannelLayout TChannelLayout::Load(const std::string& path) {
  std::error_code ignored;
  // An error while checking whether the file exists counts as a missing file and gives an empty
  // layout.
  if (!std::filesystem::exists(path, ignored)) return {};
  return Parse(ReadFileBytes(path));
}

void TChannelLayout::Save(const std::string& path) const { WriteFileReplacing(path, Compose()); }

}  // namespace qelvu

#include "channels/channel_sources.h"

#include <QSettings>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "channels/channel_list.h"
#include "channels/dropped_failure.h"
#include "channels/gbk.h"
#include "channels/txt_list.h"
#include "http/net_exceptions.h"

namespace qelvu {
namespace {

namespace fs = std::filesystem;

constexpr char kSourcesArray[] = "sources";
constexpr char kKindKey[] = "kind";
constexpr char kLocationKey[] = "location";
constexpr char kDirectoryKind[] = "directory";
constexpr char kPlaylistKind[] = "playlist";
constexpr char kGuidesArray[] = "guides";

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// A '|' would end the cache field early; in a URL it is no delimiter, so its escaped form names
// the same resource.
std::string CacheSafeUrl(std::string url) {
  if (url.find('|') == std::string::npos) return url;
  std::string safe;
  safe.reserve(url.size() + 8);
  for (const char c : url) {
    if (c == '|') {
      safe += "%7C";
    } else {
      safe += c;
    }
  }
  return safe;
}

// An ASCII address moves instead of being copied.
std::string ToGbk(std::string text) {
  if (IsAscii(text)) return text;
  return Utf8ToGbk(text);
}

// A playlist's channels straight into list records.
class TListChannels final : public TPlaylistSink {
 public:
  explicit TListChannels(std::string_view source_key)
      : options_{std::string(source_key), {}}, source_only_(EncodeChannelOptions(options_)) {}

  void AddCategory(std::string_view name) override {
    list_.push_back(TListCategory{Utf8ToGbk(name), {}});
  }

  void AddChannel(size_t category, std::string_view name, std::string url,
                  const TRequestOptions& request, const TChannelTags& tags) override {
    AddLabelledChannel(category, name, std::move(url), request, tags, {});
  }

  void AddLabelledChannel(size_t category, std::string_view name, std::string url,
                          const TRequestOptions& request, const TChannelTags& tags,
                          std::string_view label) override {
    list_[category].channels.push_back(
        {Utf8ToGbk(name), ToGbk(CacheSafeUrl(std::move(url))), OptionsField(request, tags, label)});
  }

  void AddGuide(std::string url) override { guides_.push_back(std::move(url)); }

  TChannelList Take() { return std::move(list_); }
  std::vector<std::string> TakeGuides() { return std::move(guides_); }

 private:
  std::string OptionsField(const TRequestOptions& request, const TChannelTags& tags,
                           std::string_view label) {
    if (request == TRequestOptions() && tags.empty() && label.empty()) return source_only_;
    // Channels whose fields are alike come in runs.
    if (request != options_.request || tags != options_.tags || label != options_.label ||
        options_field_.empty()) {
      options_.request = request;
      options_.tags = tags;
      options_.label = label;
      options_field_ = EncodeChannelOptions(options_);
    }
    return options_field_;
  }

  TChannelOptions options_;
  // Most channels need no request options: their field is the source's alone.
  const std::string source_only_;
  // The field of the last channel with request options, which are options_.request.
  std::string options_field_;
  TChannelList list_;
  std::vector<std::string> guides_;
};

}  // namespace

bool IsWebAddress(std::string_view text) {
  return StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://");
}

TChannelSource TChannelSource::Playlist(std::string_view given) {
  if (qelvu::IsWebAddress(given)) return {TKind::Playlist, std::string(given)};
  return {TKind::Playlist, fs::absolute(fs::path(given)).lexically_normal().string()};
}

bool TChannelSource::IsWebAddress() const { return qelvu::IsWebAddress(location); }

TSources TSources::Load(const std::string& settings_file) {
  std::error_code ignored;
  if (!fs::exists(settings_file, ignored)) return {};
  QSettings settings(Q(settings_file), QSettings::IniFormat);
  TSources sources;
  if (settings.contains(QStringLiteral("%1/size").arg(QLatin1String(kSourcesArray)))) {
    sources.items_.clear();
    const int size = settings.beginReadArray(QLatin1String(kSourcesArray));
    for (int i = 0; i < size; ++i) {
      settings.setArrayIndex(i);
      const QString kind = settings.value(QLatin1String(kKindKey)).toString();
      const std::string location =
          settings.value(QLatin1String(kLocationKey)).toString().toStdString();
      if (kind == QLatin1String(kDirectoryKind)) {
        sources.Add(TChannelSource::Directory());
      } else if (kind == QLatin1String(kPlaylistKind) && !location.empty()) {
        sources.Add(TChannelSource::Playlist(location));
      }
    }
    settings.endArray();
  }
  const int guides = settings.beginReadArray(QLatin1String(kGuidesArray));
  for (int i = 0; i < guides; ++i) {
    settings.setArrayIndex(i);
    const std::string location =
        settings.value(QLatin1String(kLocationKey)).toString().toStdString();
    if (!location.empty()) sources.AddGuide(location);
  }
  settings.endArray();
  return sources;
}

void TSources::Save(const std::string& settings_file) const {
  std::error_code ignored;
  fs::create_directories(fs::path(settings_file).parent_path(), ignored);
  QSettings settings(Q(settings_file), QSettings::IniFormat);
  settings.remove(QLatin1String(kSourcesArray));
  settings.beginWriteArray(QLatin1String(kSourcesArray), static_cast<int>(items_.size()));
  for (size_t i = 0; i < items_.size(); ++i) {
    settings.setArrayIndex(static_cast<int>(i));
    const TChannelSource& source = items_[i];
    settings.setValue(QLatin1String(kKindKey),
                      QLatin1String(source.IsDirectory() ? kDirectoryKind : kPlaylistKind));
    if (!source.IsDirectory()) settings.setValue(QLatin1String(kLocationKey), Q(source.location));
  }
  settings.endArray();
  settings.remove(QLatin1String(kGuidesArray));
  if (!guides_.empty()) {
    settings.beginWriteArray(QLatin1String(kGuidesArray), static_cast<int>(guides_.size()));
    for (size_t i = 0; i < guides_.size(); ++i) {
      settings.setArrayIndex(static_cast<int>(i));
      settings.setValue(QLatin1String(kLocationKey), Q(guides_[i]));
    }
    settings.endArray();
  }
  settings.sync();
  if (settings.status() != QSettings::NoError) {
    throw std::runtime_error("Cannot write the settings file \"" + settings_file + "\".");
  }
}

bool TSources::Contains(const TChannelSource& source) const {
  return std::find(items_.begin(), items_.end(), source) != items_.end();
}

bool TSources::Add(const TChannelSource& source) {
  if (Contains(source)) return false;
  items_.push_back(source);
  return true;
}

void TSources::Remove(size_t index) {
  if (index < items_.size()) items_.erase(items_.begin() + static_cast<ptrdiff_t>(index));
}

void TSources::Move(size_t from, size_t to) {
  if (from >= items_.size() || to >= items_.size()) return;
  const auto first = items_.begin();
  if (from < to) {
    std::rotate(first + static_cast<ptrdiff_t>(from), first + static_cast<ptrdiff_t>(from) + 1,
                first + static_cast<ptrdiff_t>(to) + 1);
  } else {
    std::rotate(first + static_cast<ptrdiff_t>(to), first + static_cast<ptrdiff_t>(from),
                first + static_cast<ptrdiff_t>(from) + 1);
  }
}

bool TSources::AddGuide(std::string_view given) {
  if (given.empty()) return false;
  std::string location = GuideLocation(given);
  if (std::find(guides_.begin(), guides_.end(), location) != guides_.end()) return false;
  guides_.push_back(std::move(location));
  return true;
}

void TSources::RemoveGuide(size_t index) {
  if (index < guides_.size()) guides_.erase(guides_.begin() + static_cast<ptrdiff_t>(index));
}

std::string GuideLocation(std::string_view given) {
  return TChannelSource::Playlist(given).location;
}

std::string GetSettingsFileName() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') return std::string(xdg) + "/qelvu/qelvu.conf";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/qelvu/qelvu.conf";
}

std::string DescribeFailure(const std::exception& failure) {
  if (const auto* net = dynamic_cast<const ENetException*>(&failure)) {
    return std::string(net->ClassName()) + ": " + net->what();
  }
  return failure.what();
}

std::string ReadPlaylistFile(const std::string& path) {
  return ReadFileBytes(path, kMaxPlaylistFile);
}

TChannelList PlaylistChannels(std::string_view bytes, std::string_view base_url,
                              std::string_view source_key, std::vector<std::string>* guides) {
  TListChannels channels(source_key);
  const TPlaylistSummary summary = ReadChannelText(bytes, base_url, channels);
  if (guides != nullptr) *guides = channels.TakeGuides();
  if (summary.refused > 0) {
    const std::string text = std::string(source_key) + ": " + std::to_string(summary.refused) +
                             " entries skipped: their addresses hold control bytes or are longer "
                             "than " +
                             std::to_string(kMaxChannelUrl) + " bytes";
    qCInfo(lcRefresh).noquote() << QString::fromStdString(text);
  }
  return channels.Take();
}

TChannelList ReadChannelSource(const TChannelSource& source, const std::string& directory_base_url,
                               TPageSource& pages, std::vector<std::string>* guides) {
  const std::string& name = source.IsDirectory() ? directory_base_url : source.location;
  if (guides != nullptr) guides->clear();
  TChannelList list;
  try {
    if (source.IsDirectory()) {
      pages.SetFollowRedirects(false);
      TChannelBatch batch;
      ScrapeDirectoryPages(pages, directory_base_url, batch);
      list = batch.TakeList();
    } else if (!source.IsWebAddress()) {
      list = PlaylistChannels(ReadPlaylistFile(source.location), FileUrl(source.location),
                              source.Key(), guides);
    } else {
      pages.SetFollowRedirects(true);
      pages.GetDocument(source.location);
      list = PlaylistChannels(pages.TakePageText(), pages.DocumentUrl(), source.Key(), guides);
    }
  } catch (const std::exception& failure) {
    // The next source reads through the same pages: nothing of this one may stay in them.
    pages.TakePageText();
    // A file's own failures name it already.
    const bool named = !source.IsDirectory() && !source.IsWebAddress() &&
                       dynamic_cast<const EPlaylistTooLarge*>(&failure) == nullptr;
    if (named) throw ESourceFailed(failure.what(), std::current_exception());
    throw ESourceFailed(name + ": " + DescribeFailure(failure), std::current_exception());
  }
  RequireChannels(list, name);
  return list;
}

void RequireChannels(const TChannelList& list, const std::string& source_name) {
  const bool any = std::any_of(list.begin(), list.end(), [](const TListCategory& category) {
    return !category.channels.empty();
  });
  if (!any) throw ESourceFailed(source_name + ": no channel in it");
}

}  // namespace qelvu

/*
 * Keeps the window's parental lock. It loads and saves, through QSettings in the settings file,
 * the PIN's record, the adult words and the user's locked and unlocked names, and it asks the port
 * for a PIN or a list's code before a closed category opens or a closed channel plays. Node texts
 * are converted from GBK to UTF-8 before TChannelLock sees them, and a category's list code is
 * read from the tags of its first channel. Each change to PIN, adult words or locks is saved and
 * then reported through the port's LocksChanged.
 */
#include "app/lock_controller.h"

#include <QSettings>
#include <QStringList>
#include <filesystem>
#include <stdexcept>

#include "app/settings_file.h"
#include "app/ui_text.h"
#include "channels/gbk.h"

namespace qelvu {
namespace {

// In the settings file: the PIN's record (never the PIN), the adult words, and the user's locks.
constexpr char kPinKey[] = "lock/pin";
constexpr char kAdultWordsKey[] = "lock/adult_words";
constexpr char kCategoriesKey[] = "lock/categories";
constexpr char kUnlockedKey[] = "lock/unlocked_categories";
constexpr char kChannelsKey[] = "lock/channels";

// Duplicates in the stored list collapse into one entry.
std::set<std::string> ToSet(const QStringList& list) {
  std::set<std::string> set;
  for (const QString& item : list) set.insert(item.toStdString());
  return set;
}

// Takes any range of std::string, such as a set or a vector, and keeps its order.
QStringList ToList(const auto& items) {
  QStringList list;
  for (const std::string& item : items) list.append(QString::fromStdString(item));
  return list;
}

}  // namespace

TLockController::TLockController(TLockPort& port, TTreeChannels& channels,
                                 std::string settings_file)
    : port_(port), channels_(channels), settings_file_(std::move(settings_file)) {}

void TLockController::Load() {
  const QSettings settings(QString::fromStdString(settings_file_), QSettings::IniFormat);
  lock_.SetPinRecord(settings.value(QLatin1String(kPinKey)).toString().toStdString());
  // Only a stored key replaces the lock's adult words; a file without it leaves whatever the lock
  // already holds.
  if (settings.contains(QLatin1String(kAdultWordsKey))) {
    std::vector<std::string> words;
    for (const QString& word : settings.value(QLatin1String(kAdultWordsKey)).toStringList())
      words.push_back(word.toStdString());
    lock_.SetAdultWords(std::move(words));
  }
  lock_.SetKept(ToSet(settings.value(QLatin1String(kCategoriesKey)).toStringList()),
                ToSet(settings.value(QLatin1String(kUnlockedKey)).toStringList()),
                ToSet(settings.value(QLatin1String(kChannelsKey)).toStringList()));
}

void TLockController::Save() const {
  WriteSettings(settings_file_, [this](QSettings& settings) {
    settings.setValue(QLatin1String(kPinKey), QString::fromStdString(lock_.pin_record()));
    settings.setValue(QLatin1String(kAdultWordsKey), ToList(lock_.adult_words()));
    settings.setValue(QLatin1String(kCategoriesKey), ToList(lock_.locked_categories()));
    settings.setValue(QLatin1String(kUnlockedKey), ToList(lock_.unlocked_categories()));
    settings.setValue(QLatin1String(kChannelsKey), ToList(lock_.locked_channels()));
  });
}

std::string TLockController::ListCode(TreeNode category) const {
  const TChannelTree& tree = channels_.tree();
  // A pinned category, or one without channels, has no list code; empty means none.
  if (category.IsPinned() || tree.ChannelCount(category) == 0) return {};
  return channels_.TagsOf(TreeNode::Channel(category.CategoryRow(), 0)).list_pin;
}

bool TLockController::CategoryClosed(TreeNode category) const {
  if (!category || category.IsChannel() || category.IsPinned()) return false;
  return lock_.CategoryClosed(GbkToUtf8(channels_.tree().NodeText(category)), ListCode(category)) !=
         TLockKind::kOpen;
}

bool TLockController::AskAndOpen(TLockKind kind, const std::string& code) {
  // A category the list itself locked asks for the list's code; any other kind asks for the PIN.
  const std::optional<std::string> typed = port_.AskPin(
      kind == TLockKind::kListCode ? Utf8(tr("此分类已由列表加锁，请输入列表给的密码："))
                                   : Utf8(tr("已加锁，请输入密码：")));
  if (!typed) return false;
  // Open checks the typed text against the PIN record or the code; a wrong one is only noted, and
  // nothing is saved either way.
  if (!lock_.Open(*typed, code)) {
    if (Note) Note(Utf8(tr("密码不对")));
    return false;
  }
  port_.LocksChanged();
  return true;
}

bool TLockController::OpenCategory(TreeNode category) {
  if (!CategoryClosed(category)) return true;
  const std::string code = ListCode(category);
  return AskAndOpen(lock_.CategoryClosed(GbkToUtf8(channels_.tree().NodeText(category)), code),
                    code);
}

bool TLockController::MayPlay(TreeNode channel) {
  // A node that cannot play needs no check.
  if (!channels_.IsPlayable(channel)) return true;
  // A pinned channel is as closed as the list's channel it keeps.
  const std::vector<TreeNode> lines = channels_.LinesFor(channel);
  // When LinesFor gives lines, the first one stands for the channel, so its category and its name
  // decide the lock.
  const TreeNode node = lines.empty() ? channel : lines.front();
  const TreeNode category = channels_.tree().NodeParent(node);
  // A pinned node has no list code to check.
  const std::string code = node.IsPinned() ? std::string() : ListCode(category);
  const TLockKind kind = lock_.ChannelClosed(GbkToUtf8(channels_.tree().NodeText(node)),
                                             channels_.CategoryOf(node), code);
  return kind == TLockKind::kOpen || AskAndOpen(kind, code);
}

bool TLockController::Locked(TreeNode node) const {
  if (!node || node.IsPinned()) return false;
  if (!node.IsChannel()) return lock_.CategoryLocked(GbkToUtf8(channels_.tree().NodeText(node)));
  return lock_.ChannelLocked(GbkToUtf8(channels_.tree().NodeText(node)));
}

void TLockController::ToggleLock(TreeNode node) {
  if (!node || node.IsPinned()) return;
  if (!lock_.HasPin()) {
    if (Note) Note(Utf8(tr("请先在“设置…”中设置密码")));
    return;
  }
  const bool locked = Locked(node);
  // Only the PIN's owner takes a lock off.
  if (locked && !AskPinIfSet()) return;
  const std::string name = GbkToUtf8(channels_.tree().NodeText(node));
  if (node.IsChannel()) {
    lock_.LockChannel(name, !locked);
  } else {
    lock_.LockCategory(name, !locked);
  }
  Save();
  port_.LocksChanged();
}

bool TLockController::AskPinIfSet() {
  if (!lock_.HasPin()) return true;
  const std::optional<std::string> typed = port_.AskPin(Utf8(tr("请输入密码：")));
  if (!typed) return false;
  if (PinMatches(lock_.pin_record(), *typed)) return true;
  if (Note) Note(Utf8(tr("密码不对")));
  return false;
}

void TLockController::SetPin(const std::string& pin) {
  // An empty PIN stores an empty record rather than one made from an empty string.
  lock_.SetPinRecord(pin.empty() ? std::string() : PinRecord(pin));
  Save();
  port_.LocksChanged();
}

void TLockController::SetAdultWords(std::vector<std::string> words) {
  lock_.SetAdultWords(std::move(words));
  Save();
  port_.LocksChanged();
}

}  // namespace qelvu

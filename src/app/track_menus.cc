/*
 * Adds a "声音" submenu only when there is more than one audio track, and a "字幕" submenu when there
 * is any subtitle, led by an off item that reports -1. Each submenu has its own exclusive action
 * group, and each item captures its kind and index by value, passing them to `choose` when it is
 * triggered.
 */
#include "app/track_menus.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QMenu>

namespace qelvu {

namespace {

void AddItem(QMenu& menu, QActionGroup& group, const QString& text, bool current,
             const std::function<void()>& chosen) {
  QAction* item = menu.addAction(text);
  item->setCheckable(true);
  item->setChecked(current);
  group.addAction(item);
  // The menu is the connection's context, so the connection ends when the menu is destroyed.
  QObject::connect(item, &QAction::triggered, &menu, chosen);
}

}  // namespace

void AddTrackMenus(QMenu& menu, const TStreamTracks& tracks,
                   const std::function<void(TTrackChoice::TKind, int)>& choose) {
  using TKind = TTrackChoice::TKind;
  if (tracks.audio.size() > 1) {
    QMenu* sound = menu.addMenu(QCoreApplication::translate("TrackMenus", "声音"));
    // Owned by the submenu; grouping makes its checkable items exclusive.
    auto* group = new QActionGroup(sound);
    for (size_t i = 0; i < tracks.audio.size(); ++i) {
      const int index = static_cast<int>(i);
      AddItem(*sound, *group, QString::fromStdString(tracks.audio[i]), index == tracks.audio_index,
              [choose, index] { choose(TKind::Audio, index); });
    }
  }
  if (!tracks.subtitles.empty()) {
    QMenu* subtitles = menu.addMenu(QCoreApplication::translate("TrackMenus", "字幕"));
    auto* group = new QActionGroup(subtitles);
    AddItem(*subtitles, *group, QCoreApplication::translate("TrackMenus", "关闭"),
            tracks.subtitle_index < 0, [choose] { choose(TKind::Subtitle, -1); });
    for (size_t i = 0; i < tracks.subtitles.size(); ++i) {
      const int index = static_cast<int>(i);
      AddItem(*subtitles, *group, QString::fromStdString(tracks.subtitles[i]),
              index == tracks.subtitle_index, [choose, index] { choose(TKind::Subtitle, index); });
    }
  }
}

}  // namespace qelvu

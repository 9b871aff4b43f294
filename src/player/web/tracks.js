// The stream's sound and subtitle tracks: their names as the viewer reads them, the page's own
// menu of them, and what the program reads and chooses through window.qelvuPlayer. A source that
// has tracks answers tracks() with {audio: [{name, lang}], audioIndex, subtitles: [...],
// subtitleIndex} (an index of -1: none) and takes chooseAudio(i) and chooseSubtitle(i).
import {t} from './i18n.js';
import {NO_TRACKS, labels} from './track_names.js';

// The menu over the picture: a button in the corner, shown while there is a choice to make.
const button = document.createElement('button');
button.id = 'tracks';
button.type = 'button';
button.hidden = true;
button.textContent = t('声音与字幕');
const menu = document.createElement('div');
menu.id = 'track-menu';
menu.hidden = true;
document.body.append(button, menu);
button.addEventListener('click', function () { menu.hidden = !menu.hidden; });

let shown = '';

function entry(text, current, choose) {
  const item = document.createElement('button');
  item.type = 'button';
  item.className = current ? 'track current' : 'track';
  item.textContent = text;
  item.addEventListener('click', function () {
    choose();
    menu.hidden = true;
  });
  return item;
}

function heading(text) {
  const line = document.createElement('div');
  line.className = 'heading';
  line.textContent = text;
  return line;
}

// Shows the tracks `now` of `source` in the menu (unchanged tracks leave it as it is).
export function showMenu(now, source) {
  const key = JSON.stringify(now);
  if (key === shown) return;
  shown = key;
  menu.replaceChildren();
  const offered = now.audio.length > 1 || now.subtitles.length > 0;
  button.hidden = !offered;
  if (!offered) {
    menu.hidden = true;
    return;
  }
  if (now.audio.length > 1) {
    menu.append(heading(t('声音')));
    labels(now.audio).forEach(function (text, i) {
      menu.append(entry(text, i === now.audioIndex, () => source.chooseAudio(i)));
    });
  }
  if (now.subtitles.length) {
    menu.append(heading(t('字幕')));
    menu.append(entry(t('关闭'), now.subtitleIndex < 0, () => source.chooseSubtitle(-1)));
    labels(now.subtitles).forEach(function (text, i) {
      menu.append(entry(text, i === now.subtitleIndex, () => source.chooseSubtitle(i)));
    });
  }
}

// The tracks of `source` (null, or one without tracks: none).
export function of(source) {
  if (!source || !source.tracks) return NO_TRACKS;
  try {
    return source.tracks() || NO_TRACKS;
  } catch (e) {
    return NO_TRACKS;
  }
}

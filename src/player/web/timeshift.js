// Pause and rewind a live HLS channel. While it plays, the program keeps its segments on disk
// (asked once per play at /timeshift/start); the page goes on playing the live stream itself
// until the viewer pauses or goes back, and from then on plays the program's copy
// (/timeshift/index.m3u8), whose every kept segment may be sought. A bar then spans what was
// kept with the live edge marked, the caption says how far behind live it plays ("时移 -05:12"),
// and "回到直播" (or End) goes to the live edge; playing on to it is live again. Left/Right go
// 10 s back or on, with Shift a minute.
import {t} from './i18n.js';
import {channel, token} from './channel.js';
import {requestItems} from './request_items.js';

const STEP = 10;
const BIG_STEP = 60;
// Within this of the live point the copy plays as live does.
const LIVE_SLACK = 2;

// The text `address` of this origin answers, to `done` (empty for a failure). The engine's
// Fetch API does not reach this page's own scheme.
export function get(address, done) {
  const xhr = new XMLHttpRequest();
  xhr.onload = () => done(xhr.status === 200 ? xhr.responseText : '');
  xhr.onerror = () => done('');
  xhr.open('GET', address);
  xhr.send();
}

export function startUrl(url) {
  return new URL('/timeshift/start?' + requestItems(url, channel, channel.url, token).toString(),
                 location.href).href;
}

export function playlistUrl() {
  return new URL('/timeshift/index.m3u8?token=' + encodeURIComponent(token), location.href).href;
}

// The seconds a media playlist `text` spans.
export function playlistSeconds(text) {
  let seconds = 0;
  for (const match of text.matchAll(/^#EXTINF:([0-9.]+)/gm)) seconds += parseFloat(match[1]);
  return seconds;
}

// "-05:12", "-1:02:03" for `seconds` behind live.
export function behindText(seconds) {
  const s = Math.max(0, Math.round(seconds));
  const two = (n) => String(n).padStart(2, '0');
  const hours = Math.floor(s / 3600);
  return '-' + (hours ? hours + ':' : '') + two(Math.floor(s / 60) % 60) + ':' + two(s % 60);
}

let bar = null;
let label = null;
let position = null;
let edge = null;

function makeBar(source) {
  bar = document.createElement('div');
  bar.id = 'timeshift';
  bar.hidden = true;
  label = document.createElement('span');
  label.id = 'timeshift-behind';
  position = document.createElement('input');
  position.type = 'range';
  position.id = 'timeshift-position';
  position.min = 0;
  position.step = 1;
  // The live edge, at the bar's end.
  edge = document.createElement('span');
  edge.id = 'timeshift-edge';
  const live = document.createElement('button');
  live.id = 'timeshift-live';
  live.type = 'button';
  live.textContent = t('回到直播');
  live.addEventListener('click', () => source.toLive());
  const track = document.createElement('span');
  track.id = 'timeshift-track';
  track.append(position, edge);
  bar.append(label, track, live);
  document.body.appendChild(bar);
  let dragging = false;
  position.addEventListener('input', () => { dragging = true; });
  position.addEventListener('change', function () {
    dragging = false;
    source.seekTo(Number(position.value));
  });
  return () => dragging;
}

// Shows where `state` ({shifted, start, end, at}) stands.
export function show(state, dragging) {
  if (!bar) return;
  bar.hidden = !state.shifted;
  if (!state.shifted) return;
  label.textContent = t('时移 %1', behindText(state.end - state.at));
  position.min = state.start;
  position.max = Math.max(state.end, state.start + 1);
  if (!dragging) position.value = state.at;
}

// Hands the page's keys and bar to `source`: {state(), seekBy(seconds), seekTo(time), toLive()}.
export function attach(video, source) {
  const dragging = makeBar(source);
  const update = () => show(source.state(), dragging());
  video.addEventListener('timeupdate', update);
  setInterval(update, 500);
  document.addEventListener('keydown', function (event) {
    if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
      const step = event.shiftKey ? BIG_STEP : STEP;
      source.seekBy(event.key === 'ArrowLeft' ? -step : step);
    } else if (event.key === 'End') {
      source.toLive();
    } else {
      return;
    }
    event.preventDefault();
    update();
  });
}

export {LIVE_SLACK};

// A past stretch of a channel (catch-up). The page's query adds `live`, the channel's live
// address, `span`, the programme's length in seconds, and `next`, the title of the programme
// after it. This script adds a bar with what plays ("回看：…"), a position bar over the span
// (seeking where the stream allows it) and "返回直播" (the button, or Escape), which has the
// program that hosts the page play the channel live, or plays the live stream in this page's
// place. At the programme's end the page offers the next programme (from its host) and the live
// stream. A refusal by the archive shows in the caption, not only as the status line over a
// black picture.
import {t} from './i18n.js';

// Adds the bar, the offers and the caption's refusal to the page of `player` (its
// window.qelvuPlayer) when the page plays a programme of the past.
export function showCatchup(player) {
  const query = new URLSearchParams(location.search);
  const live = query.get('live');
  if (!live) return;
  const span = parseFloat(query.get('span')) || 0;
  const next = query.get('next') || '';
  const video = document.getElementById('video');
  const statusLine = document.getElementById('status');
  const caption = document.getElementById('caption');

  const bar = document.createElement('div');
  bar.id = 'catchup';
  const title = document.createElement('span');
  title.id = 'catchup-title';
  title.textContent = query.get('programme') || '';
  const position = document.createElement('input');
  position.type = 'range';
  position.id = 'position';
  position.min = 0;
  position.step = 1;
  position.max = span || 1;
  position.value = 0;
  const clock = document.createElement('span');
  clock.id = 'clock';
  const button = document.createElement('button');
  button.id = 'live';
  button.type = 'button';
  button.textContent = t('返回直播');
  bar.append(title, position, clock, button);
  document.body.appendChild(bar);

  // The stream's own length once it tells one (an archive playlist with its end), else the span.
  function length() {
    return isFinite(video.duration) && video.duration > 0 ? video.duration : span;
  }

  function clockText(seconds) {
    const s = Math.max(0, Math.floor(seconds));
    const two = function (n) { return String(n).padStart(2, '0'); };
    return Math.floor(s / 3600) + ':' + two(Math.floor(s / 60) % 60) + ':' + two(s % 60);
  }

  let dragging = false;
  function update() {
    position.max = length() || 1;
    if (!dragging) position.value = video.currentTime;
    clock.textContent = clockText(video.currentTime) + ' / ' + clockText(length());
  }
  video.addEventListener('timeupdate', update);
  video.addEventListener('durationchange', update);
  position.addEventListener('input', function () { dragging = true; });
  position.addEventListener('change', function () {
    dragging = false;
    const to = Number(position.value);
    // An archive that cannot seek keeps playing where it is.
    for (let i = 0; i < video.seekable.length; ++i) {
      if (to >= video.seekable.start(i) && to <= video.seekable.end(i)) {
        video.currentTime = to;
        break;
      }
    }
    update();
  });
  update();

  // In the program's window the page may not load another player page: it asks the window,
  // which plays the channel live. Elsewhere (a pane that lets it) the page goes itself.
  function backToLive() {
    if (player.hosted) return player.ask('live');
    const items = new URLSearchParams(location.search);
    items.set('url', live);
    for (const key of ['live', 'span', 'programme']) items.delete(key);
    location.replace(location.pathname + '?' + items.toString() + location.hash);
  }
  button.addEventListener('click', backToLive);

  // At the programme's end: what comes next, under the player's "播放结束".
  const offers = document.createElement('div');
  offers.id = 'offers';
  offers.hidden = true;
  if (next && player.hosted) {
    const nextButton = document.createElement('button');
    nextButton.id = 'next';
    nextButton.type = 'button';
    nextButton.textContent = t('下一个节目：%1', next);
    nextButton.title = nextButton.textContent;
    nextButton.addEventListener('click', function () { player.ask('next'); });
    offers.appendChild(nextButton);
  }
  const liveButton = document.createElement('button');
  liveButton.id = 'ended-live';
  liveButton.type = 'button';
  liveButton.textContent = t('返回直播');
  liveButton.addEventListener('click', backToLive);
  offers.appendChild(liveButton);
  document.getElementById('message').appendChild(offers);
  video.addEventListener('ended', function () {
    if (player.state().ended) offers.hidden = false;
  });
  document.addEventListener('keydown', function (event) {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    backToLive();
  });

  // The caption fades after a while; a refusal stays in view until "重试" starts over.
  let refused = false;
  new MutationObserver(function () {
    const now = statusLine.textContent.startsWith(t('回看不可用：%1', ''));
    if (now === refused) return;
    refused = now;
    if (refused) caption.textContent = statusLine.textContent;
    caption.classList.toggle('hidden', !refused);
  }).observe(statusLine, {childList: true, characterData: true, subtree: true});
  new MutationObserver(function () {
    if (refused && caption.classList.contains('hidden')) caption.classList.remove('hidden');
  }).observe(caption, {attributes: true, attributeFilter: ['class']});
}

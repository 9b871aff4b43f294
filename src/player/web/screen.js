// What the page shows over the picture: the status line with the engine's or the client's own
// words below it, the retry button, the channel's caption and the sign of a pause.
import {t} from './i18n.js';

const CAPTION_MS = 4000;

const statusLine = document.getElementById('status');
const detailLine = document.getElementById('detail');
const retryButton = document.getElementById('retry');
const caption = document.getElementById('caption');
statusLine.textContent = t('正在连接…');
retryButton.textContent = t('重试');
// Over the picture while the user paused it.
const pausedSign = document.createElement('div');
pausedSign.id = 'paused';
pausedSign.hidden = true;
pausedSign.textContent = t('已暂停');
document.body.appendChild(pausedSign);

export function status() {
  return statusLine.textContent;
}

export function showStatus(text) {
  statusLine.textContent = text;
  statusLine.classList.toggle('hidden', text === '');
}

export function showDetail(text) {
  detailLine.textContent = text;
  detailLine.hidden = text === '';
}

// The button that starts over, under `label`.
export function offerRetry(label) {
  if (label) retryButton.textContent = label;
  retryButton.hidden = false;
}

export function withdrawRetry() {
  retryButton.hidden = true;
  retryButton.textContent = t('重试');
}

export function canRetry() {
  return !retryButton.hidden;
}

export function onRetry(restart) {
  retryButton.addEventListener('click', restart);
}

export function showPaused(shown) {
  pausedSign.hidden = !shown;
}

// The channel's name, the programme and the logo, for a while at the start.
// The channel's logo as an image, or null: only the picture the program drew itself, as the page
// loads nothing a playlist names.
export function logoImage(channel) {
  if (!channel.logo.startsWith('data:image/png;base64,')) return null;
  const logo = document.createElement('img');
  logo.className = 'logo';
  logo.src = channel.logo;
  logo.alt = '';
  return logo;
}

export function showCaption(channel) {
  document.title = channel.name || 'Qelvu';
  if (!channel.name) return;
  caption.textContent = channel.name;
  if (channel.programme) {
    const programme = document.createElement('div');
    programme.className = 'programme';
    programme.textContent = channel.programme;
    caption.appendChild(programme);
  }
  const logo = logoImage(channel);
  if (logo) caption.prepend(logo);
  caption.classList.remove('hidden');
  setTimeout(function () { caption.classList.add('hidden'); }, CAPTION_MS);
}

// What the built-in player cannot play, said plainly: addresses of schemes a browser engine does
// not open, and HEVC video, which the engine has no decoder for. Each offers to hand the address
// to an external player, and does so only when the user clicks.
import {t} from './i18n.js';

const SCHEMES = {'rtmp:': 'RTMP', 'rtsp:': 'RTSP', 'udp:': 'UDP', 'rtp:': 'RTP'};
const HEVC = /\b(hvc1|hev1)(\.[0-9A-Za-z]+)*/g;

export const HEVC_TEXT = t('此频道为 H.265/HEVC 视频，内置播放器无法解码');

// What the page says of an address of the scheme named `name`.
export function schemeText(name) {
  return t('%1 地址无法在内置播放器中播放', name);
}

// The name of `url`'s scheme when it is one only an external player opens, else ''.
export function foreignScheme(url) {
  try {
    return SCHEMES[new URL(url).protocol.toLowerCase()] || '';
  } catch (e) {
    return '';
  }
}

// Whether `text` (a playlist's CODECS, a media type, an error message) names HEVC the engine
// cannot decode.
export function undecodableHevc(text) {
  const hevc = (text || '').match(HEVC) || [];
  if (!hevc.length) return false;
  return !window.MediaSource || hevc.some(function (codec) {
    return !MediaSource.isTypeSupported('video/mp4; codecs="' + codec + '"');
  });
}

// Reads the head of a media file at `streamUrl` (this origin's stream request) and tells
// `done` whether its sample descriptions name HEVC the engine cannot decode.
export function sniffHevc(streamUrl, done) {
  const xhr = new XMLHttpRequest();
  xhr.open('GET', streamUrl);
  xhr.setRequestHeader('Range', 'bytes=0-262143');
  xhr.overrideMimeType('text/plain; charset=x-user-defined');
  xhr.onloadend = function () {
    const head = xhr.status >= 200 && xhr.status < 300 ? xhr.responseText.slice(0, 262144) : '';
    const entry = /hvc1|hev1/.exec(head);
    done(!!entry && undecodableHevc(entry[0]));
  };
  xhr.send();
}

// Shows `text` with the button that hands the channel to an external player. `openUrl` asks
// the program (through the page's own origin) to open it.
export function offer(text, openUrl) {
  const message = document.getElementById('message');
  let button = document.getElementById('external');
  if (!button) {
    button = document.createElement('button');
    button.id = 'external';
    button.type = 'button';
    button.textContent = t('用外部播放器打开');
    message.appendChild(button);
    button.addEventListener('click', function (event) {
      // A click of the user's, never the page's own doing.
      if (!event.isTrusted) return;
      const xhr = new XMLHttpRequest();
      xhr.open('GET', button.dataset.target);
      xhr.send();
    });
  }
  button.dataset.target = openUrl;
  button.hidden = false;
  document.getElementById('status').textContent = text;
  document.getElementById('status').classList.remove('hidden');
}

export function withdraw() {
  const button = document.getElementById('external');
  if (button) button.hidden = true;
}

// Whether the button is there to be clicked.
export function offered() {
  const button = document.getElementById('external');
  return !!button && !button.hidden;
}

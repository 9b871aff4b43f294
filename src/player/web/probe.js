// Asks for the channel once to learn what it is: a failure, a web page, an HLS playlist or a DASH
// manifest, a station's endless sound, a continuous stream, or media for the <video> element.
// Only the head and first bytes are read.
import {t} from './i18n.js';
import {FAILURE_TEXTS, FAILURE_TYPE, UNSUPPORTED, failureReason, notPlayable, readFailure} from
  './failures.js';
import * as live from './live.js';
import * as radio from './radio.js';

const HLS_TYPES = new Set([
  'application/vnd.apple.mpegurl', 'application/x-mpegurl', 'audio/mpegurl',
  'audio/x-mpegurl', 'application/mpegurl',
]);
const HTML_TYPES = new Set(['text/html', 'application/xhtml+xml']);
const DASH_TYPE = 'application/dash+xml';

// Only http and https addresses are played or navigated to: anything else named by a playlist
// or a redirect would run in this page.
export function isHttpUrl(url) {
  try {
    const protocol = new URL(url).protocol;
    return protocol === 'http:' || protocol === 'https:';
  } catch (e) {
    return false;
  }
}

// The bytes of a text read with the x-user-defined charset, as UTF-8 text again.
function bytesOf(text) {
  return Uint8Array.from(text, function (c) { return c.charCodeAt(0) & 0xff; });
}

// What to do with an answer so far: `type` its media type, `url` the address it came from,
// `bytes` its first bytes (a character each, as the x-user-defined charset reads them), `done`
// whether more come, `status` its HTTP status and `length` its Content-Length header. Null while
// more must come to tell; else {action, url, type}, where action is 'hls', 'dash', 'radio',
// 'progressive', 'page' (the page goes there) or 'live' (with its `kind`), or 'fail' with the
// `reason` and the `detail` to show.
export function decide(answer) {
  const type = answer.type;
  const url = answer.url;
  const play = function (action, kind) {
    return {action: action, url: url, type: type, kind: kind};
  };
  const fail = function (reason, detail) {
    return {action: 'fail', type: type, reason: reason, detail: detail || ''};
  };
  if (type === FAILURE_TYPE) {
    if (!answer.done) return null;
    const failure = readFailure(bytesOf(answer.bytes));
    return {action: 'fail', type: '', reason: failureReason(failure), detail: failure.text};
  }
  if (HTML_TYPES.has(type)) return isHttpUrl(url) ? play('page') : fail(UNSUPPORTED);
  const path = new URL(url).pathname.toLowerCase();
  if (type === DASH_TYPE || path.endsWith('.mpd')) return play('dash');
  if (HLS_TYPES.has(type) || path.endsWith('.m3u8')) return play('hls');
  // Sound with no length is a station's endless stream.
  if (radio.mediaType(type) && !answer.length) return play('radio');
  // Neither type nor name tells: the first bytes do.
  const text = answer.bytes;
  const continuous = live.kind(type, url, text, answer.done);
  if (continuous === null) return null;
  if (continuous) return play('live', continuous);
  if (text.length < 16 && !answer.done) return null;
  if (/^(\ufeff|\uf7ef\uf7bb\uf7bf)?\s*#EXTM3U/.test(text)) return play('hls');
  if (answer.status === 200 && text.length === 0) return fail(t('空的响应'));
  if (type.startsWith('text/')) return fail(notPlayable(type));
  return play('progressive');
}

function contentType(xhr) {
  return (xhr.getResponseHeader('Content-Type') || '').split(';')[0].trim().toLowerCase();
}

// Asks `request` (this origin's stream request for the channel's `address`) and tells `decided`
// once what the answer is, as decide() does; `realUrl` maps the address the answer came from
// back. What is decided is read no further.
export function ask(request, address, realUrl, decided) {
  const xhr = new XMLHttpRequest();
  let over = false;
  const conclude = function (decision) {
    over = true;
    if (xhr.readyState !== XMLHttpRequest.DONE) xhr.abort();
    decided(decision);
  };
  xhr.onreadystatechange = function () {
    if (over || xhr.readyState < XMLHttpRequest.HEADERS_RECEIVED) return;
    const decision = decide({
      type: contentType(xhr),
      url: realUrl(xhr.responseURL) || address,
      bytes: xhr.readyState >= XMLHttpRequest.LOADING ? xhr.responseText : '',
      done: xhr.readyState === XMLHttpRequest.DONE,
      status: xhr.status,
      length: xhr.getResponseHeader('Content-Length'),
    });
    if (decision) conclude(decision);
  };
  // Every byte is one character, so the first bytes can be told apart.
  xhr.overrideMimeType('text/plain; charset=x-user-defined');
  xhr.onprogress = xhr.onreadystatechange;
  xhr.onerror = function () {
    if (!over) conclude({action: 'fail', type: '', reason: FAILURE_TEXTS.network, detail: ''});
  };
  xhr.open('GET', request);
  xhr.send();
}

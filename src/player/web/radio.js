// Internet radio: an endless MP3 or AAC answer (Icecast, SHOUTcast) played for as long as the
// user listens. The stream is read as it arrives with the Fetch API through the program's
// loopback endpoint (the page's `relay`), which asks the station for its titles
// (Icy-MetaData: 1) and passes on how many audio bytes come between two title blocks
// (Icy-Metaint). The blocks are cut out here, their StreamTitle shown, and the sound goes into
// Media Source Extensions.
import {t} from './i18n.js';
import {FAILURE_TYPE, failureReason, readFailure} from './failures.js';
import {requestItems} from './request_items.js';

const TYPES = {
  'audio/mpeg': 'audio/mpeg', 'audio/mp3': 'audio/mpeg', 'audio/mpeg3': 'audio/mpeg',
  'audio/aac': 'audio/aac', 'audio/aacp': 'audio/aac', 'audio/x-aac': 'audio/aac',
};
// Sound kept behind the playing position.
const KEEP_SECONDS = 20;
// A stream that broke off after it played is asked for again this many times in a row.
const RECONNECTS = 5;

// The media type MSE plays an answer of `type` as; '' for one that is no radio.
export function mediaType(type) {
  return TYPES[type] || '';
}

// The title in one metadata block ("StreamTitle='Artist - Song';StreamUrl='';"), or null
// when the block names none.
export function streamTitle(block) {
  const text = new TextDecoder('utf-8').decode(block).replace(/\0+$/, '');
  const match = /StreamTitle='(.*?)';/s.exec(text) || /StreamTitle='(.*)'/s.exec(text);
  return match ? match[1].replace(/[\u0000-\u001f\u007f]/g, '').trim() : null;
}

// Splits the body of a stream with title blocks every `interval` audio bytes into sound and
// titles, across chunk boundaries.
function IcyReader(interval, onAudio, onTitle) {
  let audioLeft = interval;
  let blockLength = -1;  // -1: the length byte is next when audioLeft is 0
  let block = null;
  let blockFilled = 0;
  this.push = function (chunk) {
    if (!interval) return onAudio(chunk);
    let at = 0;
    while (at < chunk.length) {
      if (audioLeft > 0) {
        const take = Math.min(audioLeft, chunk.length - at);
        onAudio(chunk.subarray(at, at + take));
        audioLeft -= take;
        at += take;
      } else if (blockLength < 0) {
        blockLength = chunk[at++] * 16;
        block = new Uint8Array(blockLength);
        blockFilled = 0;
        if (blockLength === 0) {
          blockLength = -1;
          audioLeft = interval;
        }
      } else {
        const take = Math.min(blockLength - blockFilled, chunk.length - at);
        block.set(chunk.subarray(at, at + take), blockFilled);
        blockFilled += take;
        at += take;
        if (blockFilled === blockLength) {
          const title = streamTitle(block);
          if (title !== null) onTitle(title);
          blockLength = -1;
          audioLeft = interval;
        }
      }
    }
  };
}

// Plays `url` in `media`. `options`: relay, token, ua, referer, origin, cookie, channelUrl and
// the callbacks onFailure(reason, detail), onTitle(title), onReconnect(). Returns what recovers it
// from a stall and what stops it.
export function start(media, url, options) {
  let stopped = false;
  let played = false;
  let reconnects = 0;
  let abort = null;
  let source = null;
  let buffer = null;
  let queue = [];
  const onPlaying = function () {
    played = true;
    reconnects = 0;
  };
  media.addEventListener('playing', onPlaying);

  function relayUrl() {
    const items = requestItems(url, options, options.channelUrl, options.token);
    items.set('icy', '1');
    return options.relay + '/stream?' + items.toString();
  }

  // Appends what waits, one piece at a time, and lets go of sound long played.
  function feed() {
    if (!buffer || buffer.updating || stopped) return;
    const ranges = buffer.buffered;
    if (ranges.length && media.currentTime - ranges.start(0) > 2 * KEEP_SECONDS) {
      buffer.remove(ranges.start(0), media.currentTime - KEEP_SECONDS);
      return;
    }
    if (!queue.length) return;
    let size = 0;
    for (const piece of queue) size += piece.length;
    const joined = new Uint8Array(size);
    let at = 0;
    for (const piece of queue) {
      joined.set(piece, at);
      at += piece.length;
    }
    queue = [];
    try {
      buffer.appendBuffer(joined);
    } catch (e) {
      fail(t('无法解码'), e.message);
    }
  }

  function fail(reason, detail) {
    if (stopped) return;
    stop();
    options.onFailure(reason, detail);
  }

  function broke(detail) {
    if (stopped) return;
    if (played && reconnects < RECONNECTS) {
      ++reconnects;
      options.onReconnect();
      setTimeout(function () { if (!stopped) read(); }, 1000);
      return;
    }
    fail(t('网络错误'), detail);
  }

  async function read() {
    const controller = new AbortController();
    abort = controller;
    let response;
    try {
      response = await fetch(relayUrl(), {signal: controller.signal, credentials: 'omit'});
    } catch (e) {
      return broke(e.message);
    }
    const type = (response.headers.get('Content-Type') || '').split(';')[0].trim().toLowerCase();
    if (type === FAILURE_TYPE) {
      const failure = readFailure(new Uint8Array(await response.arrayBuffer()));
      return fail(failureReason(failure), failure.text);
    }
    if (!buffer) {
      const kind = mediaType(type) || 'audio/mpeg';
      if (!MediaSource.isTypeSupported(kind)) return fail(t('不支持的格式'), kind);
      buffer = source.addSourceBuffer(kind);
      buffer.mode = 'sequence';
      buffer.addEventListener('updateend', feed);
    }
    const interval = parseInt(response.headers.get('Icy-Metaint') || '0', 10) || 0;
    const icy = new IcyReader(interval, function (audio) {
      queue.push(audio.slice());
      feed();
    }, options.onTitle);
    const reader = response.body.getReader();
    try {
      for (;;) {
        const {done, value} = await reader.read();
        if (stopped || abort !== controller) return;
        if (done) break;
        icy.push(value);
      }
    } catch (e) {
      if (stopped || abort !== controller) return;
      return broke(e.message);
    }
    broke(t('电台连接已断开'));
  }

  function stop() {
    if (stopped) return;
    stopped = true;
    media.removeEventListener('playing', onPlaying);
    if (abort) abort.abort();
    queue = [];
  }

  if (!window.MediaSource) {
    options.onFailure(t('不支持的格式'), t('没有 Media Source Extensions'));
  } else if (!options.relay) {
    options.onFailure(t('不支持的格式'), t('没有本机中转'));
  } else {
    source = new MediaSource();
    media.src = URL.createObjectURL(source);
    source.addEventListener('sourceopen', function () {
      read();
    }, {once: true});
    const started = media.play();
    if (started) started.catch(function () { /* autoplay settings or a replaced source */ });
  }
  return {
    // A break of the stream reconnects on its own; a stall asks nothing more of it.
    recover: function () { return true; },
    stop: stop,
  };
}


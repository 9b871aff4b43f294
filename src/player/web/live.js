// Continuous streams: MPEG-TS as multicast-to-HTTP gateways send it and FLV as live sites do,
// one endless answer each, played through mpegts.js. Its loader reads the answer as it arrives
// with the Fetch API, which the engine offers only to http(s) addresses: its requests go to the
// program's loopback endpoint (the page's `relay`), which fetches them with the channel's
// options under the same token as this origin's /stream.
import {t} from './i18n.js';
import {requestItems} from './request_items.js';
import {NO_TRACKS} from './track_names.js';
import {TsAudio} from './ts_audio.js';

const TS_TYPES = new Set(['video/mp2t', 'video/mp2ts', 'video/mpeg2-ts', 'video/m2ts']);
const FLV_TYPES = new Set(['video/x-flv', 'video/flv']);
const TS_PACKET = 188;
// A stream that broke off after it played is asked for again this many times in a row.
const RECONNECTS = 5;

if (globalThis.mpegts && mpegts.LoggingControl) mpegts.LoggingControl.enableAll = false;

// Three sync bytes a packet apart, as a transport stream starts.
function looksLikeTs(bytes) {
  return bytes.length > 2 * TS_PACKET &&
      [0, TS_PACKET, 2 * TS_PACKET].every(function (at) { return bytes.charCodeAt(at) === 0x47; });
}

// 'mpegts', 'flv' or '' for an answer of `type` from `url` whose first bytes are `bytes` (a
// string of one character per byte, as the x-user-defined charset reads them); null while too
// few have come to tell. `done` says no more come.
export function kind(type, url, bytes, done) {
  if (TS_TYPES.has(type)) return 'mpegts';
  if (FLV_TYPES.has(type)) return 'flv';
  const waiting = bytes.length < 16 ||
      (bytes.charCodeAt(0) === 0x47 && bytes.length <= 2 * TS_PACKET);
  if (waiting && !done) return null;
  if (bytes.startsWith('FLV\u0001')) return 'flv';
  if (looksLikeTs(bytes)) return 'mpegts';
  // A playlist or a text by its content, whatever its address says.
  if (bytes.includes('#EXTM3U') || type.startsWith('text/')) return '';
  return addressKind(url);
}

// 'mpegts' or 'flv' when the address alone names a continuous stream (a gateway's /rtp/ or
// /udp/, a .ts that is no playlist, a .flv), else ''.
export function addressKind(url) {
  let path = '';
  try {
    path = new URL(url).pathname.toLowerCase();
  } catch (e) {
    return '';
  }
  if (path.endsWith('.flv')) return 'flv';
  if (/\/(rtp|udp)\//.test(path) || (path.endsWith('.ts') && !path.includes('.m3u8'))) {
    return 'mpegts';
  }
  return '';
}

// The endpoint's address for `url`, with the channel's options and the page's token.
function relayUrl(options, url) {
  const items = requestItems(url, options, options.channelUrl, options.token);
  return options.relay + '/stream?' + items.toString();
}

// Reads a transport stream as it arrives, as mpegts.js's own loader does, through `audio` (a
// TsAudio), which chooses the stream's sound track on the way.
function tsLoader(audio) {
  const Status = mpegts.LoaderStatus;
  const Errors = mpegts.LoaderErrors;
  return class extends mpegts.BaseLoader {
    constructor(seekHandler, config) {
      super('qelvu-ts-loader');
      this._seekHandler = seekHandler;
      this._needStash = true;
      this._abort = new AbortController();
      this._sent = 0;
    }

    destroy() {
      if (this.isWorking()) this.abort();
      super.destroy();
    }

    open(dataSource, range) {
      this._range = range;
      const target = this._seekHandler.getConfig(dataSource.url, range);
      this._status = Status.kConnecting;
      fetch(target.url, {mode: 'cors', credentials: 'omit', signal: this._abort.signal})
          .then((answer) => {
            if (!answer.ok) {
              return this._failed(Errors.HTTP_STATUS_CODE_INVALID,
                                  {code: answer.status, msg: answer.statusText});
            }
            this._pump(answer.body.getReader());
          })
          .catch((e) => this._failed(Errors.EXCEPTION, {code: -1, msg: e.message}));
    }

    _failed(type, info) {
      // Stopped on purpose: no failure.
      if (this._abort.signal.aborted) return;
      this._status = Status.kError;
      if (this._onError) this._onError(type, info);
    }

    // Each read asks for the next without waiting on it: an endless stream builds no chain.
    _pump(reader) {
      reader.read().then((result) => {
        if (this._abort.signal.aborted) return;
        if (result.done) {
          this._status = Status.kComplete;
          const last = this._range.from + this._sent - 1;
          if (this._onComplete) this._onComplete(this._range.from, last);
          return;
        }
        this._status = Status.kBuffering;
        const bytes = audio.pass(result.value);
        if (bytes.length) {
          const start = this._range.from + this._sent;
          this._sent += bytes.length;
          if (this._onDataArrival) this._onDataArrival(bytes.buffer, start, this._sent);
        }
        this._pump(reader);
      }).catch((e) => this._failed(Errors.EARLY_EOF, {code: -1, msg: e.message}));
    }

    abort() {
      this._abort.abort();
      this._status = Status.kComplete;
    }
  };
}

// Plays `url` (options.kind 'mpegts' or 'flv') in `video`. `options` holds relay, token, ua,
// referer, origin, cookie, channelUrl and the callbacks: onFailure(reason, detail) when it cannot
// play or could not come back, onEnded() when the stream that ended on its own has stood still on
// its last picture, onReconnect() for each new try after a break. Returns what recovers it from a
// stall, one step harder each time (false when it has no step left), and what stops it.
export function start(video, url, options) {
  let player = null;
  let played = false;
  let reconnects = 0;
  let stopped = false;
  // The stream came to its end: standing still is the broadcast's end.
  let complete = false;
  const onPlaying = function () {
    played = true;
    reconnects = 0;
  };
  video.addEventListener('playing', onPlaying);

  function destroy() {
    if (!player) return;
    const old = player;
    player = null;
    try {
      old.pause();
      old.unload();
      old.detachMediaElement();
    } finally {
      old.destroy();
    }
  }

  // The sound track chosen and the tracks the stream's map names: a transport stream only.
  let audio = new TsAudio(0);

  function open() {
    destroy();
    if (stopped) return;
    const before = audio;
    audio = new TsAudio(before.pid);
    audio.tracks = before.tracks;
    player = mpegts.createPlayer(
        {type: options.kind, isLive: true, url: relayUrl(options, url), cors: true,
         withCredentials: false},
        {
          customLoader: options.kind === 'mpegts' ? tsLoader(audio) : undefined,
          isLive: true,
          enableWorker: false,
          // Bytes go to the demuxer as they come: a stream of low rate would otherwise wait
          // seconds for a first picture while a buffer fills.
          enableStashBuffer: false,
          lazyLoad: false,
          autoCleanupSourceBuffer: true,
          autoCleanupMaxBackwardDuration: 30,
          autoCleanupMinBackwardDuration: 15,
          liveBufferLatencyChasing: true,
          liveBufferLatencyMaxLatency: 4,
          liveBufferLatencyMinRemain: 1,
        });
    const current = player;
    current.on(mpegts.Events.ERROR, function (type, detail, info) {
      if (current !== player) return;
      const message = [detail, info && (info.msg || info.code)].filter(Boolean).join(' ');
      if (type === mpegts.ErrorTypes.NETWORK_ERROR && played && reconnects < RECONNECTS) {
        ++reconnects;
        options.onReconnect();
        setTimeout(open, 1000);
        return;
      }
      if (type === mpegts.ErrorTypes.MEDIA_ERROR) {
        return options.onFailure(detail === mpegts.ErrorDetails.MEDIA_CODEC_UNSUPPORTED ?
          t('不支持的格式') : t('无法解码'), message);
      }
      options.onFailure(t('网络错误'), message);
    });
    current.on(mpegts.Events.LOADING_COMPLETE, function () {
      if (current !== player) return;
      // An answer that ended before a picture was no stream (a failure's body among them).
      if (!played) return options.onFailure(t('网络错误'), t('数据流在播放前结束'));
      complete = true;
    });
    current.attachMediaElement(video);
    current.load();
    const started = current.play();
    if (started) started.catch(function () { /* autoplay settings or a replaced source */ });
  }

  if (!globalThis.mpegts || !mpegts.isSupported()) {
    options.onFailure(t('不支持的格式'), t('没有 Media Source Extensions'));
  } else if (!options.relay) {
    options.onFailure(t('不支持的格式'), t('没有本机中转'));
  } else {
    open();
  }
  return {
    recover: function (step) {
      if (complete) {
        options.onEnded();
        return true;
      }
      if (step > 3) return false;
      open();
      return true;
    },
    stop: function () {
      stopped = true;
      video.removeEventListener('playing', onPlaying);
      destroy();
    },
    tracks: function () {
      if (audio.tracks.length < 2) return NO_TRACKS;
      const chosen = audio.tracks.findIndex((track) => track.pid === audio.pid);
      return {
        audio: audio.tracks.map((track) => ({name: '', lang: track.lang})),
        audioIndex: Math.max(chosen, 0),
        subtitles: [],
        subtitleIndex: -1,
      };
    },
    // mpegts.js plays the first sound it finds and keeps to it: the stream starts over with the
    // chosen one first.
    chooseAudio: function (index) {
      const track = audio.tracks[index];
      if (!track || track.pid === (audio.pid || audio.tracks[0].pid)) return;
      audio.pid = track.pid;
      open();
    },
    chooseSubtitle: function () {},
  };
}


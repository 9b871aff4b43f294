// HLS through hls.js. The playlist's requests, fragments' and keys' alike, go through this
// page's own origin; hls.js sees the real addresses, so relative references in a playlist
// resolve against the real one.
import {t} from './i18n.js';
import {liveUrl, realUrl, streamUrl} from './channel.js';
import {FAILURE_TEXTS, FAILURE_TYPE, failureReason, notPlayable, readFailure} from
  './failures.js';
import {undecodableHevc, HEVC_TEXT} from './external.js';
import {NO_TRACKS, captionTracks, showCaptionTrack} from './track_names.js';
import * as timeshift from './timeshift.js';

const NETWORK_RETRIES = 4;
const MEDIA_RETRIES = 2;

// The time-shift control of the HLS stream that plays; the page's keys and bar reach it.
let shiftControl = null;
let shiftAttached = false;

function makeLoader() {
  const Base = Hls.DefaultConfig.loader;
  return class StreamLoader extends Base {
    load(context, config, callbacks) {
      const real = context.url;
      context.url = streamUrl(real);
      const restore = function (response) {
        context.url = real;
        if (response) response.url = realUrl(response.url) || real;
      };
      const loader = this;
      super.load(context, config, {
        onSuccess: function (response, stats, ctx, details) {
          restore(response);
          if ((loader.getResponseHeader('Content-Type') || '').startsWith(FAILURE_TYPE)) {
            const failure = readFailure(response.data);
            callbacks.onError({code: failure.code, text: failureReason(failure),
                               detail: failure.text}, ctx, details, stats);
            return;
          }
          callbacks.onSuccess(response, stats, ctx, details);
        },
        onError: function (error, ctx, details, stats) {
          restore(null);
          callbacks.onError(error, ctx, details, stats);
        },
        onTimeout: function (stats, ctx, details) {
          restore(null);
          callbacks.onTimeout(stats, ctx, details);
        },
        onAbort: callbacks.onAbort && function (stats, ctx, details) {
          restore(null);
          callbacks.onAbort(stats, ctx, details);
        },
        onProgress: callbacks.onProgress,
      });
    }
  };
}

// An answer that says no (a 4xx status) is not asked again.
function retryUnlessRefused(retryConfig, retryCount, isTimeout, response, retry) {
  if (response && response.code >= 400 && response.code < 500) return false;
  return retry;
}

// What went wrong under hls.js, and its own words for it, for an answer of `type`.
function hlsFailure(data, type) {
  const response = data.response;
  if (response && response.text) return [response.text, response.detail || ''];
  if (response && response.code > 0) {
    return [failureReason({kind: 'status', code: response.code}), ''];
  }
  if (/TIMEOUT/.test(data.details || '')) return [FAILURE_TEXTS.timeout, data.details];
  if (data.type === Hls.ErrorTypes.MEDIA_ERROR) return [t('无法解码'), data.details];
  if (data.details === Hls.ErrorDetails.MANIFEST_PARSING_ERROR) {
    return [notPlayable(type), t('不是 HLS 播放列表')];
  }
  if (data.type === Hls.ErrorTypes.NETWORK_ERROR) return [FAILURE_TEXTS.network, data.details];
  return [t('未知错误'), data.details || ''];
}

// Plays the playlist at `url` in `video`. `options`: the answer's `type`; played() and live(),
// whether the page showed a picture and whether the stream is live; and the outcomes
// onFailure(reason, detail), onElsewhere(text) for what only an external player plays, onLive(),
// onEnded() for a live stream that ended, onReconnect() for each recovery of its own. Returns
// what recovers it from a stall, one step harder each time (false when it has no step left),
// and what stops it.
export function start(video, url, options) {
  let hls = null;
  let networkRetries = 0;
  let mediaRetries = 0;
  // The program keeps the live stream (a catch-up programme is the archive's to seek), and the
  // page plays the program's copy instead of the stream itself.
  let kept = false;
  let shifted = false;
  let gone = false;
  // A pause of the live stream itself: when, and how far behind live it stood.
  let pausedAt = 0;
  let behindAtPause = 0;

  function keep() {
    if (kept || liveUrl) return;
    kept = true;
    timeshift.get(timeshift.startUrl(url), function (answer) { kept = answer === 'ok'; });
  }

  // Plays the program's copy `behind` seconds behind its end, when it has any.
  function shiftBehind(behind) {
    timeshift.get(timeshift.playlistUrl(), function (text) {
      // Nothing kept: the live stream plays on.
      const length = timeshift.playlistSeconds(text);
      if (!length || !hls || gone) return;
      stop();
      shifted = true;
      networkRetries = 0;
      mediaRetries = 0;
      open(Math.max(0, length - behind));
    });
  }

  video.addEventListener('pause', function () {
    if (gone || !hls || !kept || shifted || video.ended) return;
    pausedAt = performance.now();
    behindAtPause = hls.latency || 0;
  });
  video.addEventListener('play', function () {
    if (gone || !pausedAt) return;
    const behind = behindAtPause + (performance.now() - pausedAt) / 1000;
    pausedAt = 0;
    shiftBehind(behind);
  });

  function range() {
    const seekable = video.seekable;
    if (!seekable.length) return null;
    const end = seekable.end(seekable.length - 1);
    // The point live play keeps to, the live edge as the viewer knows it.
    const live = hls && hls.liveSyncPosition ? Math.min(hls.liveSyncPosition, end) : end;
    return {start: seekable.start(0), live: live};
  }

  const control = {
    state: function () {
      const now = shifted && hls ? range() : null;
      if (!now) return {shifted: false};
      const behind = Math.max(0, now.live - video.currentTime);
      return {
        shifted: video.paused || behind > timeshift.LIVE_SLACK,
        start: now.start,
        end: now.live,
        at: video.currentTime,
        behind: behind,
      };
    },
    seekBy: function (seconds) {
      if (!hls) return;
      if (!shifted) {
        if (seconds < 0 && kept) shiftBehind((hls.latency || 0) - seconds);
        return;
      }
      control.seekTo(video.currentTime + seconds);
    },
    seekTo: function (time) {
      const now = shifted && hls ? range() : null;
      if (now) video.currentTime = Math.min(Math.max(time, now.start), now.live);
    },
    toLive: function () {
      const now = shifted && hls ? range() : null;
      if (!now) return;
      video.currentTime = now.live;
      if (video.paused) video.play().catch(function () { /* a replaced source */ });
    },
  };
  shiftControl = control;
  if (!shiftAttached) {
    shiftAttached = true;
    timeshift.attach(video, {
      state: () => shiftControl ? shiftControl.state() : {shifted: false},
      seekBy: (seconds) => shiftControl && shiftControl.seekBy(seconds),
      seekTo: (time) => shiftControl && shiftControl.seekTo(time),
      toLive: () => shiftControl && shiftControl.toLive(),
    });
  }

  function open(startPosition) {
    hls = new Hls({
      // The program's copy is this origin's own.
      loader: shifted ? Hls.DefaultConfig.loader : makeLoader(),
      startPosition: startPosition === undefined ? -1 : startPosition,
      // A live stream starts near its edge and keeps only a short history.
      liveSyncDurationCount: 3,
      backBufferLength: 30,
      manifestLoadPolicy: {
        default: {
          maxTimeToFirstByteMs: 10000,
          maxLoadTimeMs: 20000,
          timeoutRetry: {maxNumRetry: 2, retryDelayMs: 0, maxRetryDelayMs: 0},
          errorRetry: {maxNumRetry: 1, retryDelayMs: 1000, maxRetryDelayMs: 4000,
                       shouldRetry: retryUnlessRefused},
        },
      },
      fragLoadPolicy: {
        default: {
          maxTimeToFirstByteMs: 5000,
          maxLoadTimeMs: 60000,
          timeoutRetry: {maxNumRetry: 4, retryDelayMs: 0, maxRetryDelayMs: 0},
          errorRetry: {maxNumRetry: 4, retryDelayMs: 500, maxRetryDelayMs: 4000},
        },
      },
    });
    hls.on(Hls.Events.ERROR, function (event, data) {
      if (!hls) return;
      // The engine refused the codecs the playlist or the stream names (hls.js says which in
      // its words or in the media type it tried).
      if (/codec/i.test(data.details || '') &&
          undecodableHevc((data.mimeType || '') + ' ' + ((data.error || {}).message || ''))) {
        return options.onElsewhere(HEVC_TEXT);
      }
      if (!data.fatal) return;
      // Before the first frame a refusal is the answer; afterwards a live stream gets its
      // chances to come back.
      if (data.type === Hls.ErrorTypes.MEDIA_ERROR && mediaRetries < MEDIA_RETRIES) {
        ++mediaRetries;
        options.onReconnect();
        if (mediaRetries === MEDIA_RETRIES) hls.swapAudioCodec();
        hls.recoverMediaError();
        return;
      }
      if (data.type === Hls.ErrorTypes.NETWORK_ERROR && options.played() &&
          networkRetries < NETWORK_RETRIES) {
        ++networkRetries;
        options.onReconnect();
        setTimeout(function () { if (hls) hls.startLoad(video.currentTime); }, 1000);
        return;
      }
      // A live stream whose playlist is gone after it played has ended.
      const code = data.response ? data.response.code : 0;
      if (options.live() && options.played() && (code === 404 || code === 410)) {
        return options.onEnded();
      }
      options.onFailure(...hlsFailure(data, options.type));
    });
    hls.on(Hls.Events.LEVEL_LOADED, function (event, data) {
      if (data.details && data.details.live) {
        options.onLive();
        keep();
      }
    });
    hls.on(Hls.Events.MANIFEST_PARSED, function (event, data) {
      // Every picture the playlist offers is HEVC: nothing here would show.
      const levels = (data && data.levels) || [];
      if (levels.length && levels.every(function (level) {
        return undecodableHevc(level.videoCodec);
      })) {
        return options.onElsewhere(HEVC_TEXT);
      }
      const started = video.play();
      if (started) started.catch(function () { /* autoplay settings or a replaced source */ });
    });
    hls.attachMedia(video);
    hls.loadSource(shifted ? timeshift.playlistUrl() : url);
  }

  function stop() {
    if (!hls) return;
    hls.destroy();
    hls = null;
  }

  if (!Hls.isSupported()) {
    options.onFailure(t('不支持的格式'), t('没有 Media Source Extensions'));
  } else {
    open();
  }
  return {
    recover: function (step) {
      if (!hls) return true;
      if (step === 1) {
        // Reload the playlist and pick the fragments up again where playback stands.
        hls.stopLoad();
        hls.startLoad(video.currentTime);
      } else if (step === 2) {
        hls.recoverMediaError();
      } else if (step === 3) {
        // Over again, with fresh chances.
        stop();
        mediaRetries = 0;
        networkRetries = 0;
        open();
      } else {
        return false;
      }
      return true;
    },
    stop: function () {
      gone = true;
      if (shiftControl === control) shiftControl = null;
      stop();
    },
    timeshift: control.state,
    seekTimeshift: function (position) {
      const now = control.state();
      if (now.start !== undefined) control.seekTo(now.start + position);
    },
    // The playlist's sound renditions and subtitle playlists, then the captions the picture
    // carries (CEA-608), which hls.js hands the engine as text tracks of their own.
    tracks: function () {
      if (!hls) return NO_TRACKS;
      const named = (track) => ({name: track.name || '', lang: track.lang || ''});
      const captions = captionTracks(video).map((track) => ({name: track.label,
                                                             lang: track.language}));
      const subtitles = hls.subtitleTracks.map(named).concat(captions);
      const caption = captionTracks(video).findIndex((track) => track.mode === 'showing');
      return {
        audio: hls.audioTracks.map(named),
        audioIndex: hls.audioTrack,
        subtitles: subtitles,
        subtitleIndex: hls.subtitleTrack >= 0 ? hls.subtitleTrack :
          caption >= 0 ? hls.subtitleTracks.length + caption : -1,
      };
    },
    chooseAudio: function (index) {
      if (hls && index >= 0 && index < hls.audioTracks.length) hls.audioTrack = index;
    },
    chooseSubtitle: function (index) {
      if (!hls) return;
      const playlists = hls.subtitleTracks.length;
      hls.subtitleTrack = index < playlists ? index : -1;
      hls.subtitleDisplay = index >= 0 && index < playlists;
      showCaptionTrack(video, index >= playlists ? index - playlists : -1);
    },
  };
}

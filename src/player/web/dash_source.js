// DASH through dash.js. As with hls.js, dash.js sees the stream's real addresses (so relative
// segment references resolve against the manifest's) while every request it sends goes to this
// page's own origin, whose handler fetches it with the channel's options. A failure the handler
// answers in place of the body reads to dash.js as the HTTP status it carries.
import {t} from './i18n.js';
import {realUrl, streamUrl} from './channel.js';
import {FAILURE_TYPE, failureReason, notPlayable, readFailure} from './failures.js';
import {undecodableHevc, HEVC_TEXT} from './external.js';
import {NO_TRACKS} from './track_names.js';

const responseUrlOf = Object.getOwnPropertyDescriptor(XMLHttpRequest.prototype, 'responseURL').get;
const statusOf = Object.getOwnPropertyDescriptor(XMLHttpRequest.prototype, 'status').get;

function isFailure(xhr) {
  const type = (xhr.getResponseHeader('Content-Type') || '').split(';')[0].trim().toLowerCase();
  return type === FAILURE_TYPE;
}

// Whether every picture a DASH manifest offers is HEVC the engine cannot decode.
function pictureUndecodable(manifest) {
  const codecs = (manifest.match(/codecs="[^"]*"/g) || []).map(function (c) {
    return c.slice(8, -1);
  });
  const pictures = codecs.filter(function (c) { return /^(avc|hvc1|hev1|vp0|vp9|av01)/.test(c); });
  return pictures.length > 0 && pictures.every(undecodableHevc);
}

// Plays the DASH manifest at `url` in `video`. `options`: the answer's `type`, and the outcomes
// onFailure(reason, detail), onElsewhere(text) for what only an external player plays, and
// onLive() for a live manifest. Returns what recovers it from a stall and what stops it.
export function start(video, url, options) {
  const idle = {recover: function () { return true; }, stop: function () {}};
  if (!window.MediaSource) {
    options.onFailure(t('不支持的格式'), t('没有 Media Source Extensions'));
    return idle;
  }
  let manifest = '';
  let failure = null;
  const player = dashjs.MediaPlayer().create();
  player.updateSettings({
    debug: {logLevel: dashjs.Debug.LOG_LEVEL_NONE},
    streaming: {delay: {liveDelayFragmentCount: 3}},
  });
  player.extend('RequestModifier', function () {
    return {
      modifyRequestURL: function (real) { return streamUrl(real); },
      modifyRequestHeader: function (xhr) {
        Object.defineProperty(xhr, 'responseURL', {
          get: function () {
            const answered = responseUrlOf.call(xhr);
            return realUrl(answered) || answered;
          },
        });
        Object.defineProperty(xhr, 'status', {
          get: function () {
            const status = statusOf.call(xhr);
            if (xhr.readyState !== XMLHttpRequest.DONE || !isFailure(xhr)) return status;
            return readFailure(xhr.response).code || 502;
          },
        });
        xhr.addEventListener('load', function () {
          if (isFailure(xhr)) {
            failure = failure || readFailure(xhr.response);
          } else if (!manifest && typeof xhr.response === 'string' &&
                     /<MPD[\s>]/.test(xhr.response)) {
            manifest = xhr.response;
          }
        });
        return xhr;
      },
    };
  }, true);
  player.on(dashjs.MediaPlayer.events.MANIFEST_LOADED, function (event) {
    if (event.data && event.data.type === 'dynamic') options.onLive();
    // dash.js leaves out what the engine cannot decode and would play the sound alone.
    if (pictureUndecodable(manifest)) options.onElsewhere(HEVC_TEXT);
  });
  player.on(dashjs.MediaPlayer.events.ERROR, function (event) {
    if (failure) return options.onFailure(failureReason(failure), failure.text);
    if (pictureUndecodable(manifest)) return options.onElsewhere(HEVC_TEXT);
    const error = event.error || {};
    options.onFailure(
        /manifest|parse/i.test(error.message || '') ? notPlayable(options.type) : t('无法解码'),
        error.message || String(error.code || ''));
  });
  player.initialize(video, url, true);
  return {
    // dash.js keeps its own stream going; a stall asks nothing more of it.
    recover: function () { return true; },
    stop: function () { player.reset(); },
    // The manifest's sound adaptation sets and its text tracks, named by their labels and
    // languages.
    tracks: function () {
      try {
        const named = (info) => ({name: ((info.labels || [])[0] || {}).text || '',
                                  lang: info.lang || ''});
        const audio = player.getTracksFor('audio');
        const current = player.getCurrentTrackFor('audio');
        return {
          audio: audio.map(named),
          audioIndex: audio.indexOf(current),
          subtitles: player.getTracksFor('text').map(named),
          subtitleIndex: player.isTextEnabled() ? player.getCurrentTextTrackIndex() : -1,
        };
      } catch (e) {
        // Before the stream is set up dash.js has no tracks to tell.
        return NO_TRACKS;
      }
    },
    chooseAudio: function (index) {
      const audio = player.getTracksFor('audio');
      if (index >= 0 && index < audio.length) player.setCurrentTrack(audio[index]);
    },
    chooseSubtitle: function (index) {
      player.enableText(index >= 0);
      if (index >= 0) player.setTextTrack(index);
    },
  };
}

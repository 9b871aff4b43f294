// Media the <video> element plays itself (MP4, WebM, MP3, AAC, a file or a stream of a type it
// knows), fetched through this page's own origin.
import {streamUrl} from './channel.js';
import {mediaFailure} from './failures.js';
import {sniffHevc, HEVC_TEXT} from './external.js';

// A decoder that gives up is given the same stream afresh this many times.
const MEDIA_RETRIES = 2;

// Plays `url` in `video`. `options`: the answer's `type` and the outcomes onFailure(reason,
// detail), onElsewhere(text) for what only an external player plays, onReconnect() for each
// fresh start of its own. Returns what recovers it from a stall, one step harder each time
// (false when it has no step left), what tells a picture the engine left out from sound alone,
// and what stops it.
export function start(video, url, options) {
  const request = streamUrl(url);
  let retries = 0;
  const play = function () {
    const started = video.play();
    if (started) started.catch(function () { /* autoplay settings or a replaced source */ });
  };
  const fail = function (error) { options.onFailure(...mediaFailure(error, options.type)); };
  const onError = function () {
    const error = video.error;
    // A decoder that gives up once may well take the same stream on a fresh start.
    if (error && error.code === MediaError.MEDIA_ERR_DECODE && retries < MEDIA_RETRIES) {
      ++retries;
      options.onReconnect();
      video.load();
      play();
      return;
    }
    if (error && error.code === MediaError.MEDIA_ERR_SRC_NOT_SUPPORTED) {
      return sniffHevc(request, function (hevc) {
        if (hevc) return options.onElsewhere(HEVC_TEXT);
        fail(error);
      });
    }
    fail(error);
  };
  video.addEventListener('error', onError);
  video.src = request;
  play();
  return {
    recover: function (step) {
      if (step > 3) return false;
      const position = video.currentTime;
      video.load();
      video.currentTime = position;
      play();
      return true;
    },
    // A file may hold HEVC pictures the engine leaves out, playing the sound alone: its first
    // bytes tell before the face says so (`show`).
    soundAlone: function (show) {
      sniffHevc(request, function (hevc) {
        if (hevc) return options.onElsewhere(HEVC_TEXT);
        show();
      });
    },
    stop: function () { video.removeEventListener('error', onError); },
  };
}

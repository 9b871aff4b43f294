// Where the playback stands, what the program (and its tests) read of it through
// window.qelvuPlayer, and the ways it ends: a failure, what only an external player plays, the
// end of the stream. With `host=1` the program plays what the page asks for (back to live, the
// next programme): it reads the asks here.
import {t} from './i18n.js';
import {externalUrl, hosted, liveUrl} from './channel.js';
import * as screen from './screen.js';
import * as face from './audio_face.js';
import * as external from './external.js';
import * as tracks from './tracks.js';
import {NO_TRACKS, labels} from './track_names.js';

const video = document.getElementById('video');
export const state = {
  mode: 'probe',
  failure: '',
  detail: '',
  type: '',
  // The stream was live once: its end is the broadcast's end.
  live: false,
  firstFrameAt: 0,
  presentedFrames: 0,
  recoveries: 0,
};
// What the page asked of its host last, and how many times it asked: each ask counts once.
const asked = {what: '', count: 0};
// The source that plays (hls_source.js and its kin).
let source = null;

window.qelvuPlayer = {
  state: function () {
    const quality = video.getVideoPlaybackQuality ? video.getVideoPlaybackQuality() : null;
    return {
      mode: state.mode,
      failure: state.failure,
      detail: state.detail,
      status: screen.status(),
      canRetry: screen.canRetry(),
      decodedFrames: quality ? quality.totalVideoFrames : 0,
      presentedFrames: state.presentedFrames,
      currentTime: video.currentTime,
      // Milliseconds since the epoch, like Date.now().
      firstFrameAt: state.firstFrameAt,
      recoveries: state.recoveries,
      audioOnly: face.shown(),
      level: face.currentLevel(),
      title: face.currentTitle(),
      canOpenExternally: external.offered(),
      ended: state.mode === 'ended',
      asked: asked.what,
      asks: asked.count,
      // Behind live on the program's copy of a live stream: {shifted, start, end, at, behind}.
      timeshift: source && source.timeshift ? source.timeshift() : {shifted: false},
      ...trackState(),
    };
  },
  // Plays the `index`th sound track of those state() names; the subtitles likewise, -1 for none.
  chooseAudio: function (index) {
    if (source && source.chooseAudio) source.chooseAudio(index);
  },
  chooseSubtitle: function (index) {
    if (source && source.chooseSubtitle) source.chooseSubtitle(index);
  },
  // Plays the copy of a live stream from `position` seconds of it.
  seekTimeshift: function (position) {
    if (source && source.seekTimeshift) source.seekTimeshift(position);
  },
  hosted: hosted,
  // Asks the host for `what` ('live', 'next'); only a hosted page asks.
  ask: function (what) {
    asked.what = what;
    ++asked.count;
  },
};

// The tracks as the program reads them: their names, and which plays.
function trackState() {
  const now = tracks.of(source);
  return {
    audioTracks: labels(now.audio),
    audioTrack: now.audioIndex,
    subtitleTracks: labels(now.subtitles),
    subtitleTrack: now.subtitleIndex,
  };
}

// The page's menu follows the tracks as the stream reveals them.
setInterval(function () {
  tracks.showMenu(source && !state.failure ? tracks.of(source) : NO_TRACKS, source);
}, 500);

export function currentSource() {
  return source;
}

export function setSource(playing) {
  source = playing;
}

export function stopPlayback() {
  if (source) source.stop();
  source = null;
  face.hide();
  video.removeAttribute('src');
  video.load();
}

// `reason` says what happened; `detail`, shown below it, is the client's or the engine's own
// message.
export function fail(reason, detail) {
  if (state.failure) return;
  // A catch-up address (the page knows the live one) that fails is the archive refusing.
  state.failure = liveUrl ? t('回看不可用：%1', reason) : t('无法播放：%1', reason);
  state.detail = (detail || '').replace(/\s+/g, ' ').trim();
  state.mode = 'failed';
  screen.showStatus(state.failure);
  screen.showDetail(state.detail);
  screen.offerRetry();
  stopPlayback();
}

// What only an external player plays: said as it is, with the button that hands it on.
export function playsOnlyElsewhere(text) {
  if (state.failure) return;
  state.failure = text;
  state.mode = 'external';
  stopPlayback();
  screen.showDetail('');
  external.offer(text, externalUrl());
}

// A stream that ends says so instead of standing on its last picture: a live one may be tried
// again, a file played again, a programme offers what comes after it (catchup.js).
function end(text, retry, label) {
  if (state.failure || state.mode === 'ended') return;
  state.mode = 'ended';
  screen.showStatus(text);
  screen.showDetail('');
  if (retry) screen.offerRetry(label);
  stopPlayback();
}

export function liveEnded() {
  end(t('直播已结束'), true);
}

export function playbackEnded() {
  end(t('播放结束'), !liveUrl, t('重新播放'));
}

export function firstFrame() {
  if (state.firstFrameAt || state.failure) return;
  state.firstFrameAt = performance.timeOrigin + performance.now();
  screen.showStatus('');
}

// As at the page's load, before the probe asks again.
export function reset() {
  stopPlayback();
  Object.assign(state, {
    mode: 'probe', failure: '', detail: '', type: '', live: false, firstFrameAt: 0,
  });
  screen.withdrawRetry();
  external.withdraw();
  screen.showDetail('');
  screen.showStatus(t('正在连接…'));
}

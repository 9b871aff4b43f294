// Plays one channel, the one the page's query names (channel.js). Only http and https addresses
// are played or navigated to: anything else named by a playlist or a redirect would run in this
// page. An RTMP, RTSP, UDP or RTP address is never fetched: the page says what it is and offers
// an external player. The probe tells what the channel is and a source plays it (HLS, DASH, a
// station, a continuous stream, or media for the <video> element itself); the watchdog asks the
// source to come back from a stall. playback.js keeps where it stands.
import {t} from './i18n.js';
import {channel, realUrl, relay, relayOptions, streamUrl} from './channel.js';
import {UNSUPPORTED} from './failures.js';
import * as probe from './probe.js';
import * as screen from './screen.js';
import * as face from './audio_face.js';
import * as external from './external.js';
import * as live from './live.js';
import * as radio from './radio.js';
import * as dash from './dash_source.js';
import * as hls from './hls_source.js';
import * as progressive from './progressive_source.js';
import * as playback from './playback.js';
import {watch} from './watchdog.js';
import {showCatchup} from './catchup.js';

const SOURCES = {hls: hls, dash: dash, radio: radio, live: live, progressive: progressive};
const video = document.getElementById('video');
const state = playback.state;
const {fail, playsOnlyElsewhere, liveEnded, firstFrame} = playback;
// The address alone chose the stream that plays: no probe has asked the server yet.
let unasked = false;
let pictureChecked = false;

// A stream the address alone chose that has not played: the probe tells what the address really
// is, and words what its server said. False when the probe asked already.
function askServer() {
  if (!unasked || state.firstFrameAt) return false;
  unasked = false;
  playback.stopPlayback();
  state.mode = 'probe';
  probeChannel(true);
  return true;
}

// Plays what the probe (or the address alone, `guessed`) decided.
function play(decision) {
  if (decision.action === 'fail') return fail(decision.reason, decision.detail);
  state.type = decision.type;
  state.mode = decision.action;
  if (decision.action === 'page') return location.replace(decision.url);
  if (decision.action === 'radio') face.setTitle('');
  if (decision.action === 'radio' || decision.action === 'live') state.live = true;
  unasked = decision.action === 'live' && Boolean(decision.guessed);
  playback.setSource(SOURCES[decision.action].start(video, decision.url, {
    ...relayOptions,
    type: decision.type,
    kind: decision.kind,
    played: () => state.firstFrameAt > 0,
    live: () => state.live,
    onFailure: (reason, detail) => askServer() || fail(reason, detail),
    onElsewhere: playsOnlyElsewhere,
    onEnded: liveEnded,
    onLive: () => { state.live = true; },
    onReconnect: () => { ++state.recoveries; },
    onTitle: face.setTitle,
  }));
}

// An address that names a continuous stream plays at once (`asked`: not again): the engine hands
// this origin an answer's head only once some kilobytes of its body came, which a stream of low
// rate takes a while to send.
function probeChannel(asked) {
  const guess = !asked && relay ? live.addressKind(channel.url) : '';
  if (guess) return play({action: 'live', url: channel.url, type: '', kind: guess, guessed: true});
  probe.ask(streamUrl(channel.url), channel.url, realUrl, play);
}

const watchdog = watch(video, {
  resting: () => Boolean(state.failure) || state.mode === 'probe',
  played: () => state.firstFrameAt > 0,
  onStall: function (step) {
    ++state.recoveries;
    if (state.mode === 'live' && askServer()) return;
    const source = playback.currentSource();
    if (source && !source.recover(step)) fail(t('信号中断'));
  },
});

// Starts over from the probe, as at the page's load: the page itself is not loaded again.
screen.onRetry(function () {
  playback.reset();
  pictureChecked = false;
  watchdog.reset();
  probeChannel();
});

video.addEventListener('durationchange', function () {
  if (video.duration === Infinity) state.live = true;
});
video.addEventListener('ended', () => state.live ? liveEnded() : playback.playbackEnded());
// Paused by the user (the desktop's controls, Space): said over the picture and on the face
// of a stream of sound alone. A video waiting for its first data is paused in name only.
for (const event of ['pause', 'play', 'playing', 'emptied']) {
  video.addEventListener(event, function () {
    const paused = video.paused && !video.ended && state.firstFrameAt > 0 && !state.failure &&
        state.mode !== 'ended';
    screen.showPaused(paused && !face.shown());
    face.setPaused(paused);
  });
}
video.addEventListener('timeupdate', function () {
  const quality = video.getVideoPlaybackQuality ? video.getVideoPlaybackQuality() : null;
  if (video.currentTime > 0 && !video.videoWidth && !state.failure && !face.shown() &&
      !pictureChecked) {
    // Sound alone, or pictures the engine left out (the source may tell which).
    pictureChecked = true;
    const show = () => state.failure || face.show(channel, video);
    const source = playback.currentSource();
    if (!source || !source.soundAlone) return show();
    source.soundAlone(show);
  }
  // A picture, or time passing on a stream of sound alone.
  if ((quality && quality.totalVideoFrames > 0) || (video.currentTime > 0 && !video.videoWidth)) {
    firstFrame();
  }
});
if (video.requestVideoFrameCallback) {
  video.requestVideoFrameCallback(function onFrame() {
    ++state.presentedFrames;
    firstFrame();
    video.requestVideoFrameCallback(onFrame);
  });
}

screen.showCaption(channel);
if (!channel.url) {
  fail(t('频道没有地址'));
} else if (external.foreignScheme(channel.url) && window.top === window) {
  playsOnlyElsewhere(external.schemeText(external.foreignScheme(channel.url)));
} else if (!probe.isHttpUrl(channel.url) || window.top !== window) {
  // A frame of this page was put there by another page, which may have chosen its query.
  fail(UNSUPPORTED);
} else {
  probeChannel();
}
showCatchup(window.qelvuPlayer);

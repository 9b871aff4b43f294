// The face of a stream of sound alone: the channel's name and logo, that it plays, the station's
// current title when it sends one, and a level display fed by the sound itself, so a listener
// sees that something plays where a picture would be.
import {t} from './i18n.js';
import {logoImage} from './screen.js';

const BARS = 16;
const SAMPLE_MS = 100;

let face = null;
let titleLine = null;
let playingLine = null;
let paused = false;
let bars = [];
let analyser = null;
let samples = null;
let spectrum = null;
let level = 0;
let timer = 0;
let title = '';

function build(channel) {
  face = document.createElement('div');
  face.id = 'audio-face';
  const name = document.createElement('div');
  name.className = 'name';
  const logo = logoImage(channel);
  if (logo) name.appendChild(logo);
  name.appendChild(document.createTextNode(channel.name));
  const playing = document.createElement('div');
  playing.className = 'playing';
  playingLine = playing;
  showPlaying();
  titleLine = document.createElement('div');
  titleLine.className = 'title';
  titleLine.textContent = title;
  titleLine.hidden = title === '';
  const meter = document.createElement('div');
  meter.className = 'meter';
  for (let i = 0; i < BARS; ++i) {
    const bar = document.createElement('span');
    meter.appendChild(bar);
    bars.push(bar);
  }
  face.append(name, playing, titleLine, meter);
  document.body.appendChild(face);
}

function showPlaying() {
  if (playingLine) playingLine.textContent = paused ? t('已暂停') : t('正在播放（仅音频）');
}

// The sound goes through an analyser on its way out. An element feeds one source node for the
// page's life, so the graph is made once and kept across restarts.
function listen(media) {
  if (analyser) return;
  try {
    const context = new AudioContext();
    const source = context.createMediaElementSource(media);
    analyser = context.createAnalyser();
    analyser.fftSize = 256;
    source.connect(analyser);
    analyser.connect(context.destination);
    samples = new Float32Array(analyser.fftSize);
    spectrum = new Uint8Array(analyser.frequencyBinCount);
    if (context.state !== 'running') context.resume().catch(function () {});
  } catch (e) {
    // Without Web Audio the face still shows; only the level stands still.
    analyser = null;
  }
}

function sample() {
  if (!analyser) return;
  analyser.getFloatTimeDomainData(samples);
  let sum = 0;
  for (let i = 0; i < samples.length; ++i) sum += samples[i] * samples[i];
  level = Math.min(1, Math.sqrt(sum / samples.length) * 2);
  analyser.getByteFrequencyData(spectrum);
  // The lower part of the spectrum holds what a listener hears of most stations.
  const span = Math.max(1, Math.floor(spectrum.length / 2 / BARS));
  for (let i = 0; i < BARS; ++i) {
    let peak = 0;
    for (let j = i * span; j < (i + 1) * span; ++j) peak = Math.max(peak, spectrum[j]);
    bars[i].style.height = Math.max(4, Math.round(peak / 255 * 100)) + '%';
  }
}

// Shows the face for `channel` over the empty picture of `media`.
export function show(channel, media) {
  if (!face) build(channel);
  face.hidden = false;
  listen(media);
  if (!timer) timer = setInterval(sample, SAMPLE_MS);
}

export function hide() {
  if (face) face.hidden = true;
  if (timer) clearInterval(timer);
  timer = 0;
  level = 0;
}

export function shown() {
  return !!face && !face.hidden;
}

// The station's current title; empty when it names none.
export function setTitle(text) {
  title = text;
  if (!face) return;
  titleLine.textContent = title;
  titleLine.hidden = title === '';
}

export function currentTitle() {
  return title;
}

// Whether the user paused the sound: the face says so instead of that it plays.
export function setPaused(value) {
  paused = value;
  showPlaying();
}

// The loudness of the last sample, 0 (silence) to 1.
export function currentLevel() {
  return level;
}

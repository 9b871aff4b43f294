// The names of a stream's sound and subtitle tracks as the viewer reads them (the stream's own
// names, its language codes as the languages' names in the interface's language), and the
// captions the engine found in the picture.
import {t} from './i18n.js';

// What a source without tracks answers: its tracks() gives the same form.
export const NO_TRACKS = {audio: [], audioIndex: -1, subtitles: [], subtitleIndex: -1};

// The interface's language as a BCP 47 tag: the program says it in texts.js.
function interfaceLanguage() {
  return globalThis.QELVU_LANGUAGE || 'zh-CN';
}

// The name of the language `code` (ISO 639-1 or -2, or a BCP 47 tag) in the language `ui`, or ''
// when it names none.
export function languageName(code, ui) {
  const tag = (code || '').trim();
  if (!/^[A-Za-z]{2,3}([-_][A-Za-z0-9]{2,8})*$/.test(tag) || /^(und|mul|zxx|mis)$/i.test(tag)) {
    return '';
  }
  try {
    const name = new Intl.DisplayNames([ui || interfaceLanguage()], {type: 'language'})
        .of(tag.replace(/_/g, '-'));
    return name && name.toLowerCase() !== tag.toLowerCase() ? name : '';
  } catch (e) {
    return '';
  }
}

// What the viewer reads for the `index`th track {name, lang}: the stream's own name for it,
// unless that name is only its language's code (or a muxer's "audio_0"), then the language's
// name, else its number.
export function trackLabel(track, index, ui) {
  const name = (track.name || '').trim();
  const lang = (track.lang || '').trim();
  const generic = !name || /^(audio|subtitles?|text|track|sound|stream)[ _-]?\d*$/i.test(name) ||
      name.toLowerCase() === lang.toLowerCase() || languageName(name, ui) !== '';
  if (!generic) return name;
  return languageName(lang, ui) || languageName(name, ui) || t('音轨 %1', index + 1);
}

export function labels(tracks, ui) {
  return tracks.map((track, i) => trackLabel(track, i, ui));
}

// The captions the engine found in the picture (CEA-608 under hls.js): text tracks of the video
// that no subtitle playlist named.
export function captionTracks(video) {
  return Array.from(video.textTracks || []).filter((track) => track.kind === 'captions');
}

export function showCaptionTrack(video, index) {
  captionTracks(video).forEach(function (track, i) {
    track.mode = i === index ? 'showing' : 'disabled';
  });
}

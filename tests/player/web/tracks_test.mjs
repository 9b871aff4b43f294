// The sound tracks of a transport stream and the choice of one, and the tracks' names.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {TsAudio, sectionCrc} from '../../../src/player/web/ts_audio.js';
import {trackLabel} from '../../../src/player/web/track_names.js';

// A packet of `pid` whose payload starts a section `section` (its checksum appended).
function sectionPacket(pid, section) {
  const packet = new Uint8Array(188).fill(0xff);
  packet.set([0x47, 0x40 | (pid >> 8), pid & 0xff, 0x10, 0x00]);
  packet.set(section, 5);
  const crc = sectionCrc(packet, 5, 5 + section.length);
  packet.set([crc >>> 24, (crc >>> 16) & 0xff, (crc >>> 8) & 0xff, crc & 0xff], 5 + section.length);
  return packet;
}

function section(tableId, extra, body) {
  const length = 5 + body.length + 4;
  return [tableId, 0xb0 | (length >> 8), length & 0xff, ...extra, 0xc1, 0x00, 0x00, ...body];
}

const pat = sectionPacket(0, section(0x00, [0x00, 0x01], [0x00, 0x01, 0xf0, 0x00]));
const stream = (type, pid, descriptors) =>
  [type, 0xe0 | (pid >> 8), pid & 0xff, 0xf0, descriptors.length, ...descriptors];
const language = (code) => [0x0a, 4, ...Array.from(code, (c) => c.charCodeAt(0)), 0];
// Picture, Cantonese AAC, Mandarin AC-3 in private data, and a second AAC without a language.
const pmtBody = [0xe1, 0x00, 0xf0, 0x00,
                 ...stream(0x1b, 0x100, []),
                 ...stream(0x0f, 0x101, language('yue')),
                 ...stream(0x06, 0x102, [...language('cmn'), 0x6a, 1, 0x00]),
                 ...stream(0x0f, 0x103, [])];
const pmt = sectionPacket(0x1000, section(0x02, [0x00, 0x01], pmtBody));

// The elementary pids of a map packet in their order.
function mapOrder(packet) {
  const pids = [];
  const end = 5 + 3 + (((packet[6] & 0x0f) << 8) | packet[7]) - 4;
  for (let i = 5 + 12; i < end;) {
    pids.push(((packet[i + 1] & 0x1f) << 8) | packet[i + 2]);
    i += 5 + (((packet[i + 3] & 0x0f) << 8) | packet[i + 4]);
  }
  return pids;
}

test('names the sound tracks and puts the chosen one first in the map', () => {
  const cases = [
    // [what, chosen pid, the map's order after]
    ['nothing chosen', 0, [0x100, 0x101, 0x102, 0x103]],
    ['the first already', 0x101, [0x100, 0x101, 0x102, 0x103]],
    ['the second', 0x102, [0x100, 0x102, 0x101, 0x103]],
    ['the last, past two', 0x103, [0x100, 0x103, 0x101, 0x102]],
    ['a pid the map lacks', 0x1ff, [0x100, 0x101, 0x102, 0x103]],
  ];
  for (const [what, pid, order] of cases) {
    const audio = new TsAudio(pid);
    // Chunks that split packets anywhere.
    const bytes = new Uint8Array([...pat, ...pmt]);
    const out = [...audio.pass(bytes.subarray(0, 100)), ...audio.pass(bytes.subarray(100, 300)),
                 ...audio.pass(bytes.subarray(300))];
    assert.equal(out.length, 376, what);
    const map = Uint8Array.from(out.slice(188));
    assert.deepEqual(mapOrder(map), order, what);
    const end = 5 + 3 + (((map[6] & 0x0f) << 8) | map[7]);
    const crc = sectionCrc(map, 5, end - 4);
    const kept = (map[end - 4] << 24) | (map[end - 3] << 16) | (map[end - 2] << 8) | map[end - 1];
    assert.equal(kept >>> 0, crc, what);
    assert.deepEqual(audio.tracks, [{pid: 0x101, lang: 'yue'}, {pid: 0x102, lang: 'cmn'},
                                    {pid: 0x103, lang: ''}], what);
  }
});

test('names a track by the stream, else by its language, else by its number', () => {
  const cases = [
    // [track, index, interface language, the name shown]
    [{name: '粤语', lang: 'yue'}, 0, 'en', '粤语'],
    [{name: 'audio_0', lang: 'eng'}, 0, 'en', 'English'],
    [{name: 'eng', lang: ''}, 1, 'en', 'English'],
    [{name: '', lang: 'fr'}, 0, 'zh-CN', '法语'],
    [{name: '', lang: 'und'}, 2, 'en', '音轨 3'],
    [{name: '', lang: ''}, 0, 'en', '音轨 1'],
  ];
  for (const [track, index, ui, label] of cases) {
    assert.equal(trackLabel(track, index, ui), label, JSON.stringify(track));
  }
});

// The sound tracks of an MPEG transport stream, and the choice of one. mpegts.js plays the first
// sound its programme map names and no other; the page chooses another by moving that one to the
// front of the map as the bytes pass (the map's checksum made again), then playing the stream
// anew. Only whole 188-byte packets pass through; a map longer than one packet is left as it is.

const PACKET = 188;
const SYNC = 0x47;
const AUDIO_TYPES = new Set([0x03, 0x04, 0x0f, 0x11, 0x81, 0x87]);
// Private data that is sound by its descriptor: AC-3, E-AC-3, DTS, and Opus's registration.
const AUDIO_DESCRIPTORS = new Set([0x6a, 0x7a, 0x7b]);

// The MPEG-2 sections' CRC-32 (polynomial 0x04C11DB7, no reflection).
function crc32(bytes, from, to) {
  let crc = 0xffffffff;
  for (let i = from; i < to; ++i) {
    crc ^= bytes[i] << 24;
    for (let bit = 0; bit < 8; ++bit) {
      crc = crc & 0x80000000 ? (crc << 1) ^ 0x04c11db7 : crc << 1;
    }
  }
  return crc >>> 0;
}

// The elementary streams of the map section at `start` of `packet`: [{type, pid, at, length,
// audio, lang}] and where the loop of streams lies; null when the section does not fit the
// packet.
function readMap(packet, start) {
  if (packet[start] !== 0x02) return null;
  const sectionLength = ((packet[start + 1] & 0x0f) << 8) | packet[start + 2];
  const end = start + 3 + sectionLength;
  if (end > PACKET || sectionLength < 13) return null;
  const infoLength = ((packet[start + 10] & 0x0f) << 8) | packet[start + 11];
  const loopStart = start + 12 + infoLength;
  const loopEnd = end - 4;
  const streams = [];
  for (let i = loopStart; i + 5 <= loopEnd;) {
    const type = packet[i];
    const pid = ((packet[i + 1] & 0x1f) << 8) | packet[i + 2];
    const esLength = ((packet[i + 3] & 0x0f) << 8) | packet[i + 4];
    let audio = AUDIO_TYPES.has(type);
    let lang = '';
    for (let d = i + 5; d + 2 <= i + 5 + esLength && d + 2 <= loopEnd;) {
      const tag = packet[d];
      const length = packet[d + 1];
      if (tag === 0x0a && length >= 3) {
        lang = String.fromCharCode(packet[d + 2], packet[d + 3], packet[d + 4]).trim();
      }
      if (type === 0x06 && AUDIO_DESCRIPTORS.has(tag)) audio = true;
      if (type === 0x06 && tag === 0x05 && length >= 4 &&
          String.fromCharCode(...packet.subarray(d + 2, d + 6)) === 'Opus') {
        audio = true;
      }
      d += 2 + length;
    }
    streams.push({type, pid, at: i, length: 5 + esLength, audio, lang: lang.replace(/\0/g, '')});
    i += 5 + esLength;
  }
  return {streams, loopStart, loopEnd, end};
}

// Reads a stream's packets as they pass and rewrites its programme map so that the sound track
// `pid` (or the first, when none is chosen or the stream has no such track) is the one played.
export class TsAudio {
  constructor(pid) {
    this.pid = pid || 0;
    this.mapPids = new Set();
    // [{pid, lang}] of the map last seen, in the stream's own order.
    this.tracks = [];
    this.rest = new Uint8Array(0);
  }

  // The whole packets of what came so far (with what was left of the chunk before), the map
  // rewritten; what does not make a whole packet waits for the next chunk.
  pass(chunk) {
    let bytes = new Uint8Array(chunk);
    if (this.rest.length) {
      const joined = new Uint8Array(this.rest.length + bytes.length);
      joined.set(this.rest);
      joined.set(bytes, this.rest.length);
      bytes = joined;
    }
    const whole = bytes.length - (bytes.length % PACKET);
    this.rest = bytes.slice(whole);
    const out = bytes.slice(0, whole);
    for (let at = 0; at < whole; at += PACKET) this.packet(out.subarray(at, at + PACKET));
    return out;
  }

  packet(packet) {
    if (packet[0] !== SYNC || !(packet[1] & 0x40)) return;
    const pid = ((packet[1] & 0x1f) << 8) | packet[2];
    const control = (packet[3] >> 4) & 0x3;
    if (!(control & 1)) return;
    let payload = 4;
    if (control === 3) payload += 1 + packet[4];
    if (payload >= PACKET) return;
    const start = payload + 1 + packet[payload];
    if (start >= PACKET) return;
    if (pid === 0) return this.readTable(packet, start);
    if (this.mapPids.has(pid)) this.rewriteMap(packet, start);
  }

  // The programme association: which packets carry the programme maps.
  readTable(packet, start) {
    if (packet[start] !== 0x00) return;
    const length = ((packet[start + 1] & 0x0f) << 8) | packet[start + 2];
    const end = Math.min(PACKET, start + 3 + length);
    for (let i = start + 8; i + 4 <= end - 4; i += 4) {
      const program = (packet[i] << 8) | packet[i + 1];
      if (program !== 0) this.mapPids.add(((packet[i + 2] & 0x1f) << 8) | packet[i + 3]);
    }
  }

  rewriteMap(packet, start) {
    const map = readMap(packet, start);
    if (!map) return;
    const audio = map.streams.filter((s) => s.audio);
    this.tracks = audio.map((s) => ({pid: s.pid, lang: s.lang}));
    const chosen = audio.find((s) => s.pid === this.pid);
    if (!chosen || chosen === audio[0]) return;
    // The chosen entry goes where the first sound's was; the ones between move after it.
    const first = audio[0].at;
    const moved = packet.slice(chosen.at, chosen.at + chosen.length);
    const between = packet.slice(first, chosen.at);
    packet.set(moved, first);
    packet.set(between, first + moved.length);
    const crc = crc32(packet, start, map.end - 4);
    packet[map.end - 4] = crc >>> 24;
    packet[map.end - 3] = (crc >>> 16) & 0xff;
    packet[map.end - 2] = (crc >>> 8) & 0xff;
    packet[map.end - 1] = crc & 0xff;
  }
}

export const sectionCrc = crc32;

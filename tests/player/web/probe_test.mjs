// What the probe makes of an answer's head and first bytes, as the page reads them.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {decide} from '../../../src/player/web/probe.js';

// Bytes as the x-user-defined charset reads them: ASCII as itself, the rest in U+F780..U+F7FF.
function userDefined(bytes) {
  return String.fromCharCode(...bytes.map((b) => (b < 0x80 ? b : 0xf700 + b)));
}
const tsPackets = (count) =>
  userDefined(Array.from({length: 188 * count}, (_, i) => (i % 188 === 0 ? 0x47 : 0)));

const base = {type: '', url: 'http://tv.example/ch/1', bytes: '', done: false, status: 200,
              length: null};
const failure = 'application/x-qelvu-failure';

test('decides what plays the answer, or waits until it can tell', () => {
  const octets = 'application/octet-stream';
  const cases = [
    // [what, the answer so far, the action decided (null: wait), the kind of a live stream]
    ['failure still arriving', {type: failure, bytes: '404\nstat'}, null],
    ['web page', {type: 'text/html'}, 'page'],
    ['DASH by type', {type: 'application/dash+xml', url: 'http://tv.example/x'}, 'dash'],
    ['DASH by name', {type: octets, url: 'http://tv.example/a.MPD?x=1'}, 'dash'],
    ['HLS by type', {type: 'application/vnd.apple.mpegurl'}, 'hls'],
    ['HLS by name, whatever the type', {type: 'text/plain', url: 'http://tv.example/a.m3u8'},
     'hls'],
    ['HLS by its first line', {type: 'text/plain', bytes: '#EXTM3U\n#EXT-X-VERSION:3\n'}, 'hls'],
    ['HLS after a byte-order mark',
     {type: octets, bytes: userDefined([0xef, 0xbb, 0xbf]) + '#EXTM3U\n#EXTINF:'}, 'hls'],
    ['station: sound with no length', {type: 'audio/mpeg'}, 'radio'],
    ['sound file: with its length',
     {type: 'audio/mpeg', length: '4096', bytes: 'ID3' + 'x'.repeat(40)}, 'progressive'],
    ['TS by type', {type: 'video/mp2t'}, 'live', 'mpegts'],
    ['FLV by type', {type: 'video/x-flv'}, 'live', 'flv'],
    ['TS by its sync bytes', {type: octets, bytes: tsPackets(3)}, 'live', 'mpegts'],
    ['a sync byte, too few packets yet', {type: octets, bytes: tsPackets(2)}, null],
    ['FLV by its header', {type: octets, bytes: 'FLV\u0001' + '\u0005'.repeat(20)}, 'live', 'flv'],
    ['too few bytes yet', {type: octets, bytes: 'abc'}, null],
    ['a gateway\'s address',
     {type: octets, url: 'http://gw.example/rtp/239.1.1.1:5000', bytes: 'x'.repeat(40)}, 'live',
     'mpegts'],
    ['media for the element',
     {type: 'video/mp4', bytes: userDefined([0, 0, 0, 0x20]) + 'ftypisom' + 'x'.repeat(20)},
     'progressive'],
    ['bytes that are no media, all come', {type: octets, bytes: 'Z'.repeat(4096), done: true},
     'progressive'],
  ];
  for (const [what, answer, action, kind] of cases) {
    const decision = decide({...base, ...answer});
    assert.equal(decision && decision.action, action, what);
    if (kind) assert.equal(decision.kind, kind, what);
    if (decision) assert.equal(decision.url, answer.url || base.url, what);
  }
});

test('says why an answer cannot play', () => {
  const cases = [
    ['failure of the handler',
     {type: failure, bytes: '404\nstatus\nHTTP 404 Not Found', done: true},
     '服务器返回 404（未找到）', 'HTTP 404 Not Found'],
    ['failure in UTF-8', {type: failure, done: true,
                          bytes: '0\nhost\n' + userDefined([0xe4, 0xb8, 0xad])},
     '找不到服务器', '中'],
    ['web page elsewhere than http', {type: 'text/html', url: 'javascript:alert(1)'},
     '不支持的地址', ''],
    ['empty answer', {type: 'video/mp4', done: true}, '空的响应', ''],
    ['text', {type: 'text/plain', bytes: 'These are notes, not a stream.\n'},
     '不是可播放的媒体（text/plain）', ''],
  ];
  for (const [what, answer, reason, detail] of cases) {
    const decision = decide({...base, ...answer});
    assert.equal(decision.action, 'fail', what);
    assert.equal(decision.reason, reason, what);
    assert.equal(decision.detail, detail, what);
  }
  // An empty answer with a status other than 200 is no failure of its own: its bytes tell.
  const partial = decide({...base, type: 'video/mp4', done: true, status: 206});
  assert.equal(partial.action, 'progressive');
});

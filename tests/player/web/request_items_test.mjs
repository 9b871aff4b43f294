// The query items a stream request carries: the channel's request options, and its cookie only
// for the host the list gave it for.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {requestItems} from '../../../src/player/web/request_items.js';

test('sends the channel options, and the cookie only to the channel host', () => {
  const options = {ua: 'Box/1', referer: 'http://site.example/', origin: 'http://site.example',
                   cookie: 'sid=1; lang=zh'};
  const channelUrl = 'http://tv.example:8080/live/index.m3u8';
  const cases = [
    // [what, the address asked for, the options, the query expected]
    ['the channel itself', channelUrl, options,
     'url=http%3A%2F%2Ftv.example%3A8080%2Flive%2Findex.m3u8&ua=Box%2F1&referer=http%3A%2F%2F' +
     'site.example%2F&origin=http%3A%2F%2Fsite.example&cookie=sid%3D1%3B+lang%3Dzh&token=T'],
    ['a segment on the same host, another port', 'http://tv.example/seg/1.ts', {cookie: 'a=1'},
     'url=http%3A%2F%2Ftv.example%2Fseg%2F1.ts&cookie=a%3D1&token=T'],
    ['a segment on a content network', 'http://cdn.example/seg/1.ts', options,
     'url=http%3A%2F%2Fcdn.example%2Fseg%2F1.ts&ua=Box%2F1&referer=http%3A%2F%2Fsite.example%2F' +
     '&origin=http%3A%2F%2Fsite.example&token=T'],
    ['no options', channelUrl, {},
     'url=http%3A%2F%2Ftv.example%3A8080%2Flive%2Findex.m3u8&token=T'],
  ];
  for (const [what, url, given, expected] of cases) {
    assert.equal(requestItems(url, given, channelUrl, 'T').toString(), expected, what);
  }
  assert.equal(requestItems('x', {cookie: 'a=1'}, 'not a url', 'T').toString(), 'url=x&token=T');
});

// What the user reads of the handler's failures and of the media element's errors.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {failureReason, mediaFailure, readFailure} from '../../../src/player/web/failures.js';

test('reads the handler\'s failure body from text and from bytes', () => {
  const body = '403\nstatus\nHTTP 403 Forbidden\nby rule';
  const expected = {code: 403, kind: 'status', text: 'HTTP 403 Forbidden\nby rule'};
  assert.deepEqual(readFailure(body), expected);
  assert.deepEqual(readFailure(new TextEncoder().encode(body)), expected);
  assert.deepEqual(readFailure(''), {code: 0, kind: '', text: ''});
  assert.deepEqual(readFailure('x\nrefused\n'), {code: 0, kind: 'refused', text: ''});
});

test('words each failure kind and status', () => {
  const cases = [
    [{kind: 'status', code: 404}, '服务器返回 404（未找到）'],
    [{kind: 'status', code: 503}, '服务器返回 503（服务不可用）'],
    [{kind: 'status', code: 418}, '服务器返回 418'],
    [{kind: 'status', code: 0}, '网络错误'],
    [{kind: 'refused', code: 0}, '连接被拒绝'],
    [{kind: 'timeout', code: 0}, '连接超时'],
    [{kind: 'host', code: 0}, '找不到服务器'],
    [{kind: 'address', code: 0}, '不支持的地址'],
    [{kind: 'redirects', code: 302}, '重定向次数过多'],
    [{kind: 'network', code: 0}, '网络错误'],
    [{kind: 'something new', code: 0}, '网络错误'],
  ];
  for (const [failure, text] of cases) assert.equal(failureReason(failure), text, failure.kind);
});

test('words the media element\'s errors, with its message or a plain one', () => {
  const cases = [
    [{code: 2, message: ''}, ['网络错误', '媒体下载中断']],
    [{code: 2, message: 'PIPELINE_ERROR_READ'}, ['网络错误', 'PIPELINE_ERROR_READ']],
    [{code: 3, message: ''}, ['无法解码', '数据损坏']],
    [{code: 4, message: 'DEMUXER_ERROR_COULD_NOT_OPEN'},
     ['不是可播放的媒体（video/x-odd）', 'DEMUXER_ERROR_COULD_NOT_OPEN']],
    [{code: 1, message: ''}, ['未知错误', '']],
    [null, ['未知错误', '']],
  ];
  for (const [error, expected] of cases) {
    assert.deepEqual(mediaFailure(error, 'video/x-odd'), expected, JSON.stringify(error));
  }
  assert.deepEqual(mediaFailure({code: 4, message: ''}, ''),
                   ['不是可播放的媒体（类型不明）', '']);
});

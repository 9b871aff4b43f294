// What went wrong, in the user's words. The handler answers a stream request it could not serve
// with a body of its own type: the HTTP status (0 before any answer), what went wrong and the
// client's own message, a line each.
import {t} from './i18n.js';

export const FAILURE_TYPE = 'application/x-qelvu-failure';
export const UNSUPPORTED = t('不支持的地址');
// What the handler's failure kinds mean, for the user.
export const FAILURE_TEXTS = {
  refused: t('连接被拒绝'),
  timeout: t('连接超时'),
  host: t('找不到服务器'),
  address: UNSUPPORTED,
  redirects: t('重定向次数过多'),
  network: t('网络错误'),
};
// The commoner statuses, named.
const STATUS_TEXTS = {
  400: t('请求无效'), 401: t('需要登录'), 403: t('禁止访问'), 404: t('未找到'),
  410: t('已删除'), 429: t('请求过多'), 500: t('服务器内部错误'), 502: t('网关错误'),
  503: t('服务不可用'), 504: t('网关超时'),
};
// The media element's error codes (MediaError's constants, which only a page has).
const MEDIA_ERR_NETWORK = 2;
const MEDIA_ERR_DECODE = 3;
const MEDIA_ERR_SRC_NOT_SUPPORTED = 4;

// The handler's failure body, as text or bytes.
export function readFailure(data) {
  const text = typeof data === 'string' ? data : new TextDecoder().decode(data);
  const lines = text.split('\n');
  return {
    code: parseInt(lines[0], 10) || 0,
    kind: lines[1] || '',
    text: lines.slice(2).join('\n'),
  };
}

// What the user reads of a failure of the handler: what happened, in plain words.
export function failureReason(failure) {
  if (failure.kind === 'status' && failure.code > 0) {
    const name = STATUS_TEXTS[failure.code];
    return t('服务器返回 %1', failure.code) + (name ? t('（%1）', name) : '');
  }
  return FAILURE_TEXTS[failure.kind] || FAILURE_TEXTS.network;
}

// An answer of `type` that nothing here plays.
export function notPlayable(type) {
  return t('不是可播放的媒体（%1）', type || t('类型不明'));
}

// The reason and the detail of a media element's `error` on an answer of `type`.
export function mediaFailure(error, type) {
  const message = (error && error.message) || '';
  switch (error && error.code) {
    case MEDIA_ERR_NETWORK: return [FAILURE_TEXTS.network, message || t('媒体下载中断')];
    case MEDIA_ERR_DECODE: return [t('无法解码'), message || t('数据损坏')];
    case MEDIA_ERR_SRC_NOT_SUPPORTED: return [notPlayable(type), message];
    default: return [t('未知错误'), message];
  }
}

// Plays one channel: the page's query names it (name, url, the programme on now and next for
// the caption, and the request options ua and referer) and carries the token the handler wants
// on every stream request. Every request for the stream goes to this page's own origin, whose
// handler fetches it with the channel's options, so no server needs to allow this page. Only http
// and https addresses are played or navigated to: anything else named by a playlist or a redirect
// would run in this page. An RTMP, RTSP, UDP or RTP address is never fetched: the page says what
// it is and offers an external player. With `host=1` the program that hosts the page plays what
// the page asks for (back to live, the next programme): it reads the asks from the page's state.
'use strict';

(function () {
  const FAILURE_TYPE = 'application/x-qelvu-failure';
  const HLS_TYPES = new Set([
    'application/vnd.apple.mpegurl', 'application/x-mpegurl', 'audio/mpegurl',
    'audio/x-mpegurl', 'application/mpegurl',
  ]);
  const HTML_TYPES = new Set(['text/html', 'application/xhtml+xml']);
  const DASH_TYPE = 'application/dash+xml';
  const CAPTION_MS = 4000;
  // Playback that has not moved for this long is a stall; each recovery step gets as long again.
  const STALL_MS = 6000;
  const NETWORK_RETRIES = 4;
  const UNSUPPORTED = t('不支持的地址');
  // What the handler's failure kinds and the commoner statuses mean, for the user.
  const FAILURE_TEXTS = {
    refused: t('连接被拒绝'),
    timeout: t('连接超时'),
    host: t('找不到服务器'),
    address: UNSUPPORTED,
    redirects: t('重定向次数过多'),
    network: t('网络错误'),
  };
  const STATUS_TEXTS = {
    400: t('请求无效'), 401: t('需要登录'), 403: t('禁止访问'), 404: t('未找到'),
    410: t('已删除'), 429: t('请求过多'), 500: t('服务器内部错误'), 502: t('网关错误'),
    503: t('服务不可用'), 504: t('网关超时'),
  };
  const MEDIA_RETRIES = 2;

  const query = new URLSearchParams(location.search);
  const channel = {
    name: query.get('name') || '',
    programme: query.get('programme') || '',
    url: query.get('url') || '',
    ua: query.get('ua') || '',
    referer: query.get('referer') || '',
    logo: query.get('logo') || '',
  };
  const token = query.get('token') || '';
  const hosted = query.get('host') === '1';
  // The program's loopback endpoint, for the loaders that stream with the Fetch API.
  const relay = query.get('relay') || '';
  const video = document.getElementById('video');
  const statusLine = document.getElementById('status');
  const detailLine = document.getElementById('detail');
  const retryButton = document.getElementById('retry');
  const caption = document.getElementById('caption');
  statusLine.textContent = t('正在连接…');
  retryButton.textContent = t('重试');
  // Over the picture while the user paused it.
  const pausedSign = document.createElement('div');
  pausedSign.id = 'paused';
  pausedSign.hidden = true;
  pausedSign.textContent = t('已暂停');
  document.body.appendChild(pausedSign);

  const state = {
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
  let hls = null;
  let dash = null;
  let radio = null;
  const face = window.qelvuAudioFace;
  const external = window.qelvuExternal;
  // The continuous stream playing, and whether it came to its end.
  let live = null;
  let liveComplete = false;
  // The address alone chose it: no probe has asked the server yet.
  let liveGuessed = false;

  // What the program (and its tests) can read of the playback.
  window.qelvuPlayer = {
    state: function () {
      const quality = video.getVideoPlaybackQuality ? video.getVideoPlaybackQuality() : null;
      return {
        mode: state.mode,
        failure: state.failure,
        detail: state.detail,
        status: statusLine.textContent,
        canRetry: !retryButton.hidden,
        decodedFrames: quality ? quality.totalVideoFrames : 0,
        presentedFrames: state.presentedFrames,
        currentTime: video.currentTime,
        // Milliseconds since the epoch, like Date.now().
        firstFrameAt: state.firstFrameAt,
        recoveries: state.recoveries,
        audioOnly: face.shown(),
        level: face.level(),
        title: face.title(),
        canOpenExternally: !!document.getElementById('external') &&
            !document.getElementById('external').hidden,
        ended: state.mode === 'ended',
        asked: asked.what,
        asks: asked.count,
      };
    },
    hosted: hosted,
    // Asks the host for `what` ('live', 'next'); only a hosted page asks.
    ask: function (what) {
      asked.what = what;
      ++asked.count;
    },
  };

  function streamUrl(url) {
    const items = new URLSearchParams({url: url});
    if (channel.ua) items.set('ua', channel.ua);
    if (channel.referer) items.set('referer', channel.referer);
    items.set('token', token);
    return new URL('/stream?' + items.toString(), location.href).href;
  }

  // The stream's own address behind a stream URL of this origin (after the handler's redirects,
  // the address the answer finally came from).
  function realUrl(url) {
    try {
      const parsed = new URL(url);
      if (parsed.origin === location.origin) return parsed.searchParams.get('url') || '';
    } catch (e) {
      // Not a URL at all: nothing to map.
    }
    return '';
  }

  function isHttpUrl(url) {
    try {
      const protocol = new URL(url).protocol;
      return protocol === 'http:' || protocol === 'https:';
    } catch (e) {
      return false;
    }
  }

  function contentType(xhr) {
    return (xhr.getResponseHeader('Content-Type') || '').split(';')[0].trim().toLowerCase();
  }

  // The handler's failure body: the HTTP status (0 before any answer), what went wrong and the
  // client's own message, a line each.
  function readFailure(data) {
    const text = typeof data === 'string' ? data : new TextDecoder().decode(data);
    const lines = text.split('\n');
    return {
      code: parseInt(lines[0], 10) || 0,
      kind: lines[1] || '',
      text: lines.slice(2).join('\n'),
    };
  }

  // What the user reads of a failure of the handler: what happened, in plain words.
  function failureReason(failure) {
    if (failure.kind === 'status' && failure.code > 0) {
      const name = STATUS_TEXTS[failure.code];
      return t('服务器返回 %1', failure.code) + (name ? t('（%1）', name) : '');
    }
    return FAILURE_TEXTS[failure.kind] || FAILURE_TEXTS.network;
  }

  // The bytes of a text read with the x-user-defined charset, as UTF-8 text again.
  function bytesOf(text) {
    return Uint8Array.from(text, function (c) { return c.charCodeAt(0) & 0xff; });
  }

  function notPlayable(type) {
    return t('不是可播放的媒体（%1）', type || t('类型不明'));
  }

  function showStatus(text) {
    statusLine.textContent = text;
    statusLine.classList.toggle('hidden', text === '');
  }

  function showDetail(text) {
    detailLine.textContent = text;
    detailLine.hidden = text === '';
  }

  function stopPlayback() {
    if (hls) {
      hls.destroy();
      hls = null;
    }
    if (dash) {
      dash.destroy();
      dash = null;
    }
    if (radio) {
      radio.stop();
      radio = null;
    }
    face.hide();
    if (live) {
      live.stop();
      live = null;
    }
    video.removeAttribute('src');
    video.load();
  }

  // `reason` says what happened; `detail`, shown below it, is the client's or the engine's own
  // message.
  function fail(reason, detail) {
    if (state.failure) return;
    // A catch-up address (the page knows the live one) that fails is the archive refusing.
    state.failure = query.get('live') ? t('回看不可用：%1', reason) : t('无法播放：%1', reason);
    state.detail = (detail || '').replace(/\s+/g, ' ').trim();
    state.mode = 'failed';
    showStatus(state.failure);
    showDetail(state.detail);
    retryButton.hidden = false;
    stopPlayback();
  }

  // What only an external player plays: said as it is, with the button that hands it on.
  function playsOnlyElsewhere(text) {
    if (state.failure) return;
    state.failure = text;
    state.mode = 'external';
    stopPlayback();
    showDetail('');
    external.offer(text, new URL('/external?' + streamUrl(channel.url).split('?')[1],
                                 location.href).href);
  }

  // A live stream that ends says so instead of standing on its last picture.
  function liveEnded() {
    if (state.failure || state.mode === 'ended') return;
    state.mode = 'ended';
    showStatus(t('直播已结束'));
    showDetail('');
    retryButton.hidden = false;
    stopPlayback();
  }

  // So does a file or a programme played to its end; a file may be played again, a programme
  // offers what comes after it (catchup.js).
  function playbackEnded() {
    if (state.failure || state.mode === 'ended') return;
    state.mode = 'ended';
    showStatus(t('播放结束'));
    showDetail('');
    if (!query.get('live')) {
      retryButton.textContent = t('重新播放');
      retryButton.hidden = false;
    }
    stopPlayback();
  }

  function firstFrame() {
    if (state.firstFrameAt || state.failure) return;
    state.firstFrameAt = performance.timeOrigin + performance.now();
    showStatus('');
  }

  function countFrames() {
    if (!video.requestVideoFrameCallback) return;
    video.requestVideoFrameCallback(function onFrame() {
      ++state.presentedFrames;
      firstFrame();
      video.requestVideoFrameCallback(onFrame);
    });
  }

  function play() {
    const started = video.play();
    if (started) started.catch(function () { /* autoplay settings or a replaced source */ });
  }

  // The playlist's requests, fragments' and keys' alike, go through this origin; hls.js sees
  // the real addresses, so relative references in a playlist resolve against the real one.
  function makeLoader() {
    const Base = Hls.DefaultConfig.loader;
    return class StreamLoader extends Base {
      load(context, config, callbacks) {
        const real = context.url;
        context.url = streamUrl(real);
        const restore = function (response) {
          context.url = real;
          if (response) response.url = realUrl(response.url) || real;
        };
        const loader = this;
        super.load(context, config, {
          onSuccess: function (response, stats, ctx, details) {
            restore(response);
            if ((loader.getResponseHeader('Content-Type') || '').startsWith(FAILURE_TYPE)) {
              const failure = readFailure(response.data);
              callbacks.onError({code: failure.code, text: failureReason(failure),
                                 detail: failure.text}, ctx, details, stats);
              return;
            }
            callbacks.onSuccess(response, stats, ctx, details);
          },
          onError: function (error, ctx, details, stats) {
            restore(null);
            callbacks.onError(error, ctx, details, stats);
          },
          onTimeout: function (stats, ctx, details) {
            restore(null);
            callbacks.onTimeout(stats, ctx, details);
          },
          onAbort: callbacks.onAbort && function (stats, ctx, details) {
            restore(null);
            callbacks.onAbort(stats, ctx, details);
          },
          onProgress: callbacks.onProgress,
        });
      }
    };
  }

  // What went wrong under hls.js, and its own words for it.
  function hlsFailure(data) {
    const response = data.response;
    if (response && response.text) return [response.text, response.detail || ''];
    if (response && response.code > 0) {
      return [failureReason({kind: 'status', code: response.code}), ''];
    }
    if (/TIMEOUT/.test(data.details || '')) return [FAILURE_TEXTS.timeout, data.details];
    if (data.type === Hls.ErrorTypes.MEDIA_ERROR) return [t('无法解码'), data.details];
    if (data.details === Hls.ErrorDetails.MANIFEST_PARSING_ERROR) {
      return [notPlayable(state.type), t('不是 HLS 播放列表')];
    }
    if (data.type === Hls.ErrorTypes.NETWORK_ERROR) return [FAILURE_TEXTS.network, data.details];
    return [t('未知错误'), data.details || ''];
  }

  let networkRetries = 0;
  let mediaRetries = 0;

  function playHls(url) {
    state.mode = 'hls';
    if (!Hls.isSupported()) return fail(t('不支持的格式'), t('没有 Media Source Extensions'));
    hls = new Hls({
      loader: makeLoader(),
      // A live stream starts near its edge and keeps only a short history.
      liveSyncDurationCount: 3,
      backBufferLength: 30,
      manifestLoadPolicy: {
        default: {
          maxTimeToFirstByteMs: 10000,
          maxLoadTimeMs: 20000,
          timeoutRetry: {maxNumRetry: 2, retryDelayMs: 0, maxRetryDelayMs: 0},
          errorRetry: {maxNumRetry: 1, retryDelayMs: 1000, maxRetryDelayMs: 4000,
                       shouldRetry: retryUnlessRefused},
        },
      },
      fragLoadPolicy: {
        default: {
          maxTimeToFirstByteMs: 5000,
          maxLoadTimeMs: 60000,
          timeoutRetry: {maxNumRetry: 4, retryDelayMs: 0, maxRetryDelayMs: 0},
          errorRetry: {maxNumRetry: 4, retryDelayMs: 500, maxRetryDelayMs: 4000},
        },
      },
    });
    hls.on(Hls.Events.ERROR, function (event, data) {
      if (!hls) return;
      // The engine refused the codecs the playlist or the stream names (hls.js says which in
      // its words or in the media type it tried).
      if (/codec/i.test(data.details || '') &&
          external.undecodableHevc((data.mimeType || '') + ' ' + ((data.error || {}).message || ''))) {
        return playsOnlyElsewhere(external.HEVC_TEXT);
      }
      if (!data.fatal) return;
      // Before the first frame a refusal is the answer; afterwards a live stream gets its
      // chances to come back.
      if (data.type === Hls.ErrorTypes.MEDIA_ERROR && mediaRetries < MEDIA_RETRIES) {
        ++mediaRetries;
        ++state.recoveries;
        if (mediaRetries === MEDIA_RETRIES) hls.swapAudioCodec();
        hls.recoverMediaError();
        return;
      }
      if (data.type === Hls.ErrorTypes.NETWORK_ERROR && state.firstFrameAt &&
          networkRetries < NETWORK_RETRIES) {
        ++networkRetries;
        ++state.recoveries;
        setTimeout(function () { if (hls) hls.startLoad(video.currentTime); }, 1000);
        return;
      }
      // A live stream whose playlist is gone after it played has ended.
      const code = data.response ? data.response.code : 0;
      if (state.live && state.firstFrameAt && (code === 404 || code === 410)) return liveEnded();
      fail.apply(null, hlsFailure(data));
    });
    hls.on(Hls.Events.LEVEL_LOADED, function (event, data) {
      if (data.details && data.details.live) state.live = true;
    });
    hls.on(Hls.Events.MANIFEST_PARSED, function (event, data) {
      // Every picture the playlist offers is HEVC: nothing here would show.
      const levels = (data && data.levels) || [];
      if (levels.length && levels.every(function (level) {
        return external.undecodableHevc(level.videoCodec);
      })) {
        return playsOnlyElsewhere(external.HEVC_TEXT);
      }
      play();
    });
    hls.attachMedia(video);
    hls.loadSource(url);
  }

  // An answer that says no (a 4xx status) is not asked again.
  function retryUnlessRefused(retryConfig, retryCount, isTimeout, response, retry) {
    if (response && response.code >= 400 && response.code < 500) return false;
    return retry;
  }

  // Whether every picture a DASH manifest offers is HEVC the engine cannot decode.
  function dashPictureUndecodable(manifest) {
    const codecs = (manifest.match(/codecs="[^"]*"/g) || []).map(function (c) {
      return c.slice(8, -1);
    });
    const pictures = codecs.filter(function (c) { return /^(avc|hvc1|hev1|vp0|vp9|av01)/.test(c); });
    return pictures.length > 0 && pictures.every(external.undecodableHevc);
  }

  function playDash(url) {
    state.mode = 'dash';
    if (!window.MediaSource) return fail(t('不支持的格式'), t('没有 Media Source Extensions'));
    dash = window.qelvuDash.play(video, url, {
      streamUrl: streamUrl,
      realUrl: realUrl,
      isFailure: function (xhr) { return contentType(xhr) === FAILURE_TYPE; },
      readFailure: readFailure,
      onFailure: function (failure) { fail(failureReason(failure), failure.text); },
      // dash.js leaves out what the engine cannot decode and would play the sound alone.
      onManifest: function (manifest) {
        if (dashPictureUndecodable(manifest)) playsOnlyElsewhere(external.HEVC_TEXT);
      },
      onError: function (error, manifest) {
        if (dashPictureUndecodable(manifest)) return playsOnlyElsewhere(external.HEVC_TEXT);
        fail(/manifest|parse/i.test(error.message || '') ? notPlayable(state.type) : t('无法解码'),
             error.message || String(error.code || ''));
      },
      onLive: function () { state.live = true; },
    });
  }

  function playRadio(url) {
    state.mode = 'radio';
    state.live = true;
    face.setTitle('');
    radio = window.qelvuRadio.start(video, url, {
      relay: relay, token: token, ua: channel.ua, referer: channel.referer,
      failureType: FAILURE_TYPE, readFailure: readFailure, failureReason: failureReason,
      onFailure: function (reason, detail) { fail(reason, detail); },
      onTitle: function (title) { face.setTitle(title); },
      onReconnect: function () { ++state.recoveries; },
    });
  }

  // `guessed`: the address alone said what it is, and no probe asked the server yet.
  function playLive(url, kind, guessed) {
    state.mode = 'live';
    state.live = true;
    liveComplete = false;
    liveGuessed = Boolean(guessed);
    live = QelvuLive.start(video, url, kind, {
      relay: relay, token: token, ua: channel.ua, referer: channel.referer,
      onFailure: function (reason, detail) {
        if (!askServer()) fail(reason, detail);
      },
      onEnded: function () { liveComplete = true; },
      onReconnect: function () { ++state.recoveries; },
    });
  }

  // A stream the address chose that has not played: the probe tells what the address really
  // is, and words what its server said. False when the probe asked already.
  function askServer() {
    if (!liveGuessed || state.firstFrameAt) return false;
    liveGuessed = false;
    stopPlayback();
    state.mode = 'probe';
    probe(true);
    return true;
  }

  function playProgressive(url) {
    state.mode = 'progressive';
    state.url = url;
    video.src = streamUrl(url);
    play();
  }

  function mediaFailure(error) {
    const message = (error && error.message) || '';
    switch (error && error.code) {
      case MediaError.MEDIA_ERR_NETWORK: return [FAILURE_TEXTS.network, message || t('媒体下载中断')];
      case MediaError.MEDIA_ERR_DECODE: return [t('无法解码'), message || t('数据损坏')];
      case MediaError.MEDIA_ERR_SRC_NOT_SUPPORTED: return [notPlayable(state.type), message];
      default: return [t('未知错误'), message];
    }
  }

  let progressiveRetries = 0;
  let pictureChecked = false;
  video.addEventListener('error', function () {
    // hls.js reports what goes wrong under it through its own events.
    if (state.mode !== 'progressive') return;
    // A decoder that gives up once may well take the same stream on a fresh start.
    const error = video.error;
    if (error && error.code === MediaError.MEDIA_ERR_DECODE && progressiveRetries < MEDIA_RETRIES) {
      ++progressiveRetries;
      ++state.recoveries;
      video.load();
      play();
      return;
    }
    if (error && error.code === MediaError.MEDIA_ERR_SRC_NOT_SUPPORTED) {
      return external.sniffHevc(streamUrl(state.url), function (hevc) {
        if (hevc) return playsOnlyElsewhere(external.HEVC_TEXT);
        fail.apply(null, mediaFailure(error));
      });
    }
    fail.apply(null, mediaFailure(error));
  });
  video.addEventListener('durationchange', function () {
    if (video.duration === Infinity) state.live = true;
  });
  video.addEventListener('ended', function () {
    if (state.live) return liveEnded();
    playbackEnded();
  });
  // Paused by the user (the desktop's controls, Space): said over the picture and on the face
  // of a stream of sound alone. A video waiting for its first data is paused in name only.
  function showPaused() {
    const paused = video.paused && !video.ended && state.firstFrameAt > 0 && !state.failure &&
        state.mode !== 'ended';
    pausedSign.hidden = !paused || face.shown();
    face.setPaused(paused);
  }
  for (const event of ['pause', 'play', 'playing', 'emptied']) {
    video.addEventListener(event, showPaused);
  }
  video.addEventListener('timeupdate', function () {
    const quality = video.getVideoPlaybackQuality ? video.getVideoPlaybackQuality() : null;
    if (video.currentTime > 0 && !video.videoWidth && !state.failure && !face.shown() &&
        !pictureChecked) {
      // A file may hold HEVC pictures the engine leaves out, playing the sound alone: its
      // first bytes tell before the face says so.
      pictureChecked = true;
      if (state.mode !== 'progressive') return face.show(channel, video);
      external.sniffHevc(streamUrl(state.url), function (hevc) {
        if (state.failure) return;
        if (hevc) return playsOnlyElsewhere(external.HEVC_TEXT);
        face.show(channel, video);
      });
    }
    // A picture, or time passing on a stream of sound alone.
    if ((quality && quality.totalVideoFrames > 0) || (video.currentTime > 0 && !video.videoWidth)) {
      firstFrame();
    }
  });

  // The watchdog: a stream whose time stands still though it should play is nudged back, one
  // step harder each time, and given up after the last.
  let lastTime = -1;
  let stillSince = Date.now();
  let stallSteps = 0;
  function recoverStall() {
    ++state.recoveries;
    ++stallSteps;
    if (state.mode === 'live') {
      if (askServer()) return;
      if (liveComplete) return liveEnded();
      if (stallSteps > 3) return fail(t('信号中断'));
      if (live) live.reload();
      return;
    }
    if (state.mode === 'progressive') {
      if (stallSteps > 3) return fail(t('信号中断'));
      const position = video.currentTime;
      video.load();
      video.currentTime = position;
      play();
      return;
    }
    if (!hls) return;
    if (stallSteps === 1) {
      // Reload the playlist and pick the fragments up again where playback stands.
      hls.stopLoad();
      hls.startLoad(video.currentTime);
    } else if (stallSteps === 2) {
      hls.recoverMediaError();
    } else if (stallSteps === 3) {
      const url = hls.url;
      hls.destroy();
      hls = null;
      mediaRetries = 0;
      networkRetries = 0;
      playHls(url);
    } else {
      fail(t('信号中断'));
    }
  }
  setInterval(function () {
    if (state.failure || state.mode === 'probe' || video.ended || video.paused && state.firstFrameAt) {
      stillSince = Date.now();
      return;
    }
    if (video.currentTime !== lastTime) {
      lastTime = video.currentTime;
      stillSince = Date.now();
      if (state.firstFrameAt) stallSteps = 0;
      return;
    }
    if (Date.now() - stillSince >= STALL_MS * (stallSteps + 1)) {
      stillSince = Date.now();
      recoverStall();
    }
  }, 500);

  // Asks for the channel once to learn what it is: a failure, a web page, an HLS playlist, a
  // continuous stream, or media for the <video> element. Only the head and first bytes are
  // read. An address that names a continuous stream plays at once (`asked`: not again): the
  // engine hands this origin an answer's head only once some kilobytes of its body came, which
  // a stream of low rate takes a while to send.
  function probe(asked) {
    if (!asked && relay) {
      const guess = QelvuLive.addressKind(channel.url);
      if (guess) return playLive(channel.url, guess, true);
    }
    const xhr = new XMLHttpRequest();
    let decided = false;
    const decide = function (action) {
      decided = true;
      action();
    };
    xhr.onreadystatechange = function () {
      if (decided || xhr.readyState < XMLHttpRequest.HEADERS_RECEIVED) return;
      const type = contentType(xhr);
      const url = realUrl(xhr.responseURL) || channel.url;
      if (type === FAILURE_TYPE) {
        if (xhr.readyState === XMLHttpRequest.DONE) {
          const failure = readFailure(bytesOf(xhr.responseText));
          decide(function () { fail(failureReason(failure), failure.text); });
        }
        return;
      }
      state.type = type;
      if (HTML_TYPES.has(type)) {
        return decide(function () {
          xhr.abort();
          if (!isHttpUrl(url)) return fail(UNSUPPORTED);
          state.mode = 'page';
          location.replace(url);
        });
      }
      const path = new URL(url).pathname.toLowerCase();
      if (type === DASH_TYPE || path.endsWith('.mpd')) {
        return decide(function () {
          xhr.abort();
          playDash(url);
        });
      }
      if (HLS_TYPES.has(type) || path.endsWith('.m3u8')) {
        return decide(function () {
          xhr.abort();
          playHls(url);
        });
      }
      // Neither type nor name tells: the first bytes do.
      const text = xhr.readyState >= XMLHttpRequest.LOADING ? xhr.responseText : '';
      const done = xhr.readyState === XMLHttpRequest.DONE;
      // Sound with no length is a station's endless stream.
      if (window.qelvuRadio.mediaType(type) && !xhr.getResponseHeader('Content-Length')) {
        return decide(function () {
          xhr.abort();
          playRadio(url);
        });
      }
      const continuous = QelvuLive.kind(type, url, text, done);
      if (continuous === null) return;
      if (continuous) {
        return decide(function () {
          xhr.abort();
          playLive(url, continuous);
        });
      }
      if (text.length < 16 && !done) return;
      decide(function () {
        xhr.abort();
        if (/^(\ufeff|\uf7ef\uf7bb\uf7bf)?\s*#EXTM3U/.test(text)) {
          playHls(url);
        } else if (xhr.status === 200 && text.length === 0) {
          fail(t('空的响应'));
        } else if (type.startsWith('text/')) {
          fail(notPlayable(type));
        } else {
          playProgressive(url);
        }
      });
    };
    // Every byte is one character, so the first bytes can be told apart.
    xhr.overrideMimeType('text/plain; charset=x-user-defined');
    xhr.onprogress = xhr.onreadystatechange;
    xhr.onerror = function () {
      if (!decided) decide(function () { fail(FAILURE_TEXTS.network); });
    };
    xhr.open('GET', streamUrl(channel.url));
    xhr.send();
  }

  // Starts over from the probe, as at the page's load: the page itself is not loaded again.
  function restart() {
    stopPlayback();
    Object.assign(state, {
      mode: 'probe', failure: '', detail: '', type: '', live: false, firstFrameAt: 0,
    });
    networkRetries = 0;
    mediaRetries = 0;
    progressiveRetries = 0;
    pictureChecked = false;
    stallSteps = 0;
    retryButton.hidden = true;
    retryButton.textContent = t('重试');
    external.withdraw();
    showDetail('');
    showStatus(t('正在连接…'));
    probe();
  }
  retryButton.addEventListener('click', restart);

  document.title = channel.name || 'Qelvu';
  if (channel.name) {
    caption.textContent = channel.name;
    if (channel.programme) {
      const programme = document.createElement('div');
      programme.className = 'programme';
      programme.textContent = channel.programme;
      caption.appendChild(programme);
    }
    // Only the picture the program drew itself: the page loads nothing a playlist names.
    if (channel.logo.startsWith('data:image/png;base64,')) {
      const logo = document.createElement('img');
      logo.className = 'logo';
      logo.src = channel.logo;
      logo.alt = '';
      caption.prepend(logo);
    }
    caption.classList.remove('hidden');
    setTimeout(function () { caption.classList.add('hidden'); }, CAPTION_MS);
  }
  countFrames();
  if (!channel.url) {
    fail(t('频道没有地址'));
  } else if (external.foreignScheme(channel.url) && window.top === window) {
    playsOnlyElsewhere(external.schemeText(external.foreignScheme(channel.url)));
  } else if (!isHttpUrl(channel.url) || window.top !== window) {
    // A frame of this page was put there by another page, which may have chosen its query.
    fail(UNSUPPORTED);
  } else {
    probe();
  }
})();

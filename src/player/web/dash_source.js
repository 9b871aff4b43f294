// DASH through dash.js. As with hls.js, dash.js sees the stream's real addresses (so relative
// segment references resolve against the manifest's) while every request it sends goes to this
// page's own origin, whose handler fetches it with the channel's options. A failure the handler
// answers in place of the body reads to dash.js as the HTTP status it carries.
'use strict';

(function () {
  const responseUrlOf = Object.getOwnPropertyDescriptor(XMLHttpRequest.prototype, 'responseURL').get;
  const statusOf = Object.getOwnPropertyDescriptor(XMLHttpRequest.prototype, 'status').get;

  // Plays the DASH manifest at `url` in `video`. `page` lends the player page's helpers:
  // streamUrl, realUrl, isFailure(xhr), readFailure(data), and the outcomes onFailure(failure),
  // onError(error, manifest), onLive(), onManifest(text) once the manifest is read. Returns what
  // stops it.
  function play(video, url, page) {
    let manifest = '';
    let failure = null;
    const player = dashjs.MediaPlayer().create();
    player.updateSettings({
      debug: {logLevel: dashjs.Debug.LOG_LEVEL_NONE},
      streaming: {delay: {liveDelayFragmentCount: 3}},
    });
    player.extend('RequestModifier', function () {
      return {
        modifyRequestURL: function (real) { return page.streamUrl(real); },
        modifyRequestHeader: function (xhr) {
          Object.defineProperty(xhr, 'responseURL', {
            get: function () {
              const answered = responseUrlOf.call(xhr);
              return page.realUrl(answered) || answered;
            },
          });
          Object.defineProperty(xhr, 'status', {
            get: function () {
              const status = statusOf.call(xhr);
              if (xhr.readyState !== XMLHttpRequest.DONE || !page.isFailure(xhr)) return status;
              return page.readFailure(xhr.response).code || 502;
            },
          });
          xhr.addEventListener('load', function () {
            if (page.isFailure(xhr)) {
              failure = failure || page.readFailure(xhr.response);
            } else if (!manifest && typeof xhr.response === 'string' && /<MPD[\s>]/.test(xhr.response)) {
              manifest = xhr.response;
            }
          });
          return xhr;
        },
      };
    }, true);
    player.on(dashjs.MediaPlayer.events.MANIFEST_LOADED, function (event) {
      if (event.data && event.data.type === 'dynamic') page.onLive();
      page.onManifest(manifest);
    });
    player.on(dashjs.MediaPlayer.events.ERROR, function (event) {
      if (failure) return page.onFailure(failure);
      page.onError(event.error || {}, manifest);
    });
    player.initialize(video, url, true);
    return {
      destroy: function () { player.reset(); },
    };
  }

  window.qelvuDash = {play: play};
})();

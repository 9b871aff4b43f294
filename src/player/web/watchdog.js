// The watchdog: playback whose time stands still though it should play is a stall. Each stall
// in a row is one step more, and gets as long again to come back before the next.
const STALL_MS = 6000;
const TICK_MS = 500;

// Watches `video`. `page`: resting() while nothing should play (the probe asks, a failure
// shows), played() once a picture showed, and onStall(step) for each stall, steps counted from
// 1 until time moves again after a picture. Returns what starts the count over.
export function watch(video, page) {
  let lastTime = -1;
  let stillSince = Date.now();
  let steps = 0;
  setInterval(function () {
    if (page.resting() || video.ended || video.paused && page.played()) {
      stillSince = Date.now();
      return;
    }
    if (video.currentTime !== lastTime) {
      lastTime = video.currentTime;
      stillSince = Date.now();
      if (page.played()) steps = 0;
      return;
    }
    if (Date.now() - stillSince >= STALL_MS * (steps + 1)) {
      stillSince = Date.now();
      page.onStall(++steps);
    }
  }, TICK_MS);
  return {reset: function () { steps = 0; }};
}

// The query items of a stream request: the address to fetch and the channel's request options,
// which the program sends upstream as the channel's headers.

// The items for `url` with `options` (ua, referer, origin, cookie) and the page's `token`. The
// cookie was given for the host of the channel's own address (`channelUrl`): it goes with no
// request to another host, such as a segment on a content network.
export function requestItems(url, options, channelUrl, token) {
  const items = new URLSearchParams({url: url});
  if (options.ua) items.set('ua', options.ua);
  if (options.referer) items.set('referer', options.referer);
  if (options.origin) items.set('origin', options.origin);
  if (options.cookie && sameHost(url, channelUrl)) items.set('cookie', options.cookie);
  items.set('token', token);
  return items;
}

function sameHost(url, other) {
  try {
    return new URL(url).hostname === new URL(other).hostname;
  } catch (e) {
    return false;
  }
}

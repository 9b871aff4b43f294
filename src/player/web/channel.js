// The channel the page's query names (name, url, the programme on now for the caption, the
// request options ua, referer, origin and cookie, the logo the program drew), the token the
// handler wants on every stream request, and the addresses of those requests. Every request for
// the stream goes to this page's own origin, whose handler fetches it with the channel's options,
// so no server needs to allow this page.

import {requestItems} from './request_items.js';

const query = new URLSearchParams(location.search);

export const channel = {
  name: query.get('name') || '',
  programme: query.get('programme') || '',
  url: query.get('url') || '',
  ua: query.get('ua') || '',
  referer: query.get('referer') || '',
  origin: query.get('origin') || '',
  cookie: query.get('cookie') || '',
  logo: query.get('logo') || '',
};
export const token = query.get('token') || '';
// The program that hosts the page plays what the page asks for (back to live, the next
// programme).
export const hosted = query.get('host') === '1';
// The program's loopback endpoint, for the loaders that stream with the Fetch API.
export const relay = query.get('relay') || '';
// A catch-up play's live address: the address played is a programme of the past.
export const liveUrl = query.get('live') || '';

export function streamUrl(url) {
  const items = requestItems(url, channel, channel.url, token);
  return new URL('/stream?' + items.toString(), location.href).href;
}

// The stream's own address behind a stream URL of this origin (after the handler's redirects,
// the address the answer finally came from).
export function realUrl(url) {
  try {
    const parsed = new URL(url);
    if (parsed.origin === location.origin) return parsed.searchParams.get('url') || '';
  } catch (e) {
    // Not a URL at all: nothing to map.
  }
  return '';
}

// Where the program is asked to hand the channel to an external player.
export function externalUrl() {
  return new URL('/external?' + streamUrl(channel.url).split('?')[1], location.href).href;
}

// What live.js and radio.js need to read through the loopback endpoint.
// `channelUrl` is the address whose host the cookie was given for.
export const relayOptions = {relay: relay, token: token, ua: channel.ua, referer: channel.referer,
                             origin: channel.origin, cookie: channel.cookie,
                             channelUrl: channel.url};

#!/usr/bin/env python3
"""Serves the demo channel directory on 127.0.0.1 with GBK page types.

Usage: serve.py SITE_DIR PORT_FILE [MEDIA_DIR]
Binds a free port, writes it to PORT_FILE, then serves until killed. Requests are logged to
standard error, one line each. MEDIA_DIR (the streams demo/make-media made) is served under
/media/, next to the site, for the demo playlist live.m3u8.

Every channel page /tv/<id>.htm is the same page with another name, so it is rendered from
channel_page.htm and the channel's line in channels.txt (both beside this script) and sent as
GBK, as the real directory's pages are.

A multicast-to-HTTP gateway's address, /rtp/<group>:<port> (or /udp/...), answers with an
endless MPEG-TS stream of the demo clip, looped by ffmpeg at real-time rate with no length, as
the gateways on home routers send a multicast channel; each request runs its own ffmpeg, ended
when the client goes.

/radio is an internet radio station as Icecast sends one: MEDIA_DIR/radio.mp3 over and over at
the rate it plays, no length, no end, and (for a request with "Icy-MetaData: 1") a title block
every RADIO_METAINT bytes whose title changes every RADIO_TITLE_SECONDS.

The programme guide the demo playlist names, /guide.xml.gz, is made at each request around the
current time (half-hour programmes from a day before to two days after), gzip-compressed as
published guides are, so the first screen always has programmes on now. It also gives the
channel without a logo of its own an icon (and no programmes), which the tree shows as its logo.

/live.txt is a TXT live-source list as Chinese lists publish them, its addresses on this server:
a channel with two labelled lines (the first offline), one with a line of its own label, and one
the guide interface does not know. /epg?ch=NAME&date=YYYY-MM-DD is the per-channel guide
interface such lists come with: half-hour programmes of that day in Beijing time as JSON, the
last one ending at "24:00", and for a channel it does not know a day of hourly "精彩节目"
placeholders, as the public interfaces answer. /tvbox.json is a TVBox-style configuration
whose `lives` entry names the TXT list with the interface as its guide (with a comment and a
trailing comma, as such files carry).

/player_api.php is a provider's panel for the demo account (user "demo", password "demo"): the
account's state, `action=get_live_categories` and `action=get_live_streams` (numbers sent as
strings and numbers alike, as panels do); another password is refused (`auth` 0). Its streams,
/live/demo/demo/ID.m3u8 or .ts, are redirects to the demo's HLS stream; /get.php answers 884, as
panels that block the M3U export do.

The demo's catch-up channel, /archive/index.m3u8, plays live (a redirect to the HLS stream)
without a `playseek` query, and a past stretch only with a valid `playseek=B-E` query
(local `yyyyMMddHHmmss` times, B before E, B within the last day and not in the future), as the
archives of published lists are: the answer is the demo's HLS stream as a finished playlist.
Any other query is refused with 404.
"""
import functools
import itertools
import gzip
import http.server
import time
import io
import json
import os
import re
import subprocess
import sys
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
CHANNEL_PATH = re.compile(r"^/tv/([A-Za-z0-9]+)\.htm$")
MEDIA_PREFIX = "/media/"
GATEWAY_PATH = re.compile(r"^/(rtp|udp)/[0-9.]+:[0-9]+$")
GUIDE_PATH = "/guide.xml.gz"
ARCHIVE_PATH = "/archive/index.m3u8"
ARCHIVE_DAYS = 1
RADIO_PATH = "/radio"
RADIO_BYTES_PER_SECOND = 8000
RADIO_METAINT = 8000
RADIO_TITLE_SECONDS = 15
RADIO_TITLES = ["晨曦 - 演示乐队", "Evening Tune - Demo Band", "江南小调 - 演示合唱团"]
PANEL_PATH = "/player_api.php"
PANEL_USER, PANEL_PASSWORD = "demo", "demo"
PANEL_STREAM = re.compile(r"^/live/([^/]+)/([^/]+)/([0-9]+)\.(m3u8|ts)$")
TXT_PATH = "/live.txt"
INTERFACE_PATH = "/epg"
TVBOX_PATH = "/tvbox.json"
INTERFACE_CHANNELS = {
    "演示 TXT 双线": ["早间新闻", "城市漫步", "午间新闻", "纪录片：山海之间", "晚间新闻", "夜话"],
    "演示 TXT 影片": ["动画剧场", "老电影", "音乐现场"],
}
GUIDE_CHANNELS = {
    "demo-hls": ("演示 HLS 直播", ["午间新闻", "纪录片：江河万里", "体育快讯", "经典电影", "天气预报",
                                  "晚间新闻"]),
    "demo-mp4": ("演示 MP4 影片", ["动画剧场", "音乐现场", "旅行笔记", "美食中国"]),
}


def make_guide(now, base):
    """An XMLTV guide of half-hour programmes around `now` (Unix seconds), times in +0800;
    its icon's address starts with `base`, the server's own."""
    def stamp(t):
        return time.strftime("%Y%m%d%H%M%S +0800", time.gmtime(t + 8 * 3600))
    start = int(now) - int(now) % 1800 - 86400
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<tv generator-info-name="qelvu demo">']
    for channel, (name, _) in GUIDE_CHANNELS.items():
        lines.append(f'  <channel id="{channel}"><display-name lang="zh">{name}</display-name>'
                     '</channel>')
    lines.append('  <channel id="demo-lines"><display-name>Demo Lines</display-name>'
                 f'<icon src="{base}{MEDIA_PREFIX}logos/lines.svg"/></channel>')
    for channel, (_, titles) in GUIDE_CHANNELS.items():
        for i in range(3 * 48):
            t = start + i * 1800
            title = titles[(t // 1800) % len(titles)]
            lines.append(f'  <programme channel="{channel}" start="{stamp(t)}" '
                         f'stop="{stamp(t + 1800)}"><title lang="zh">{title}</title>'
                         f'<desc lang="zh">{title}（演示节目单）</desc></programme>')
    lines.append("</tv>")
    return gzip.compress("\n".join(lines).encode("utf-8"))


def make_txt(base):
    """The demo's TXT list, its addresses starting with `base`, the server's own."""
    lines = [
        "演示 TXT,#genre#",
        "演示 TXT 双线,http://127.0.0.1:9/offline/index.m3u8$离线#"
        f"{base}{MEDIA_PREFIX}hls/index.m3u8$高清",
        f"演示 TXT 影片,{base}{MEDIA_PREFIX}clip.mp4$本地",
        f"演示 TXT 其他,{base}{MEDIA_PREFIX}hls/index.m3u8",
    ]
    return ("\n".join(lines) + "\n").encode("utf-8")


def make_interface_day(name, day):
    """The guide interface's answer for channel `name` on `day` (YYYY-MM-DD), or None for a
    day that is not one."""
    if not re.fullmatch(r"\d{4}-\d{2}-\d{2}", day or ""):
        return None
    titles = INTERFACE_CHANNELS.get(name)
    if titles:
        step, names = 30, titles
    else:
        step, names = 60, ["精彩节目"]
    items = []
    for i, minute in enumerate(range(0, 24 * 60, step)):
        end = minute + step
        items.append({"start": f"{minute // 60:02d}:{minute % 60:02d}",
                      "end": f"{end // 60:02d}:{end % 60:02d}",
                      "title": names[i % len(names)], "desc": ""})
    return json.dumps({"channel_name": name, "date": day, "epg_data": items},
                      ensure_ascii=False).encode("utf-8")


def make_panel(query, base):
    """The demo panel's answer to a player_api.php query (a dict of lists)."""
    user = query.get("username", [""])[0]
    password = query.get("password", [""])[0]
    if user != PANEL_USER or password != PANEL_PASSWORD:
        return {"user_info": {"auth": 0}}
    action = query.get("action", [""])[0]
    if action == "get_live_categories":
        return [{"category_id": "7", "category_name": "演示账号", "parent_id": 0}]
    if action == "get_live_streams":
        return [
            {"num": 1, "name": "账号 HLS 直播", "stream_type": "live", "stream_id": 101,
             "stream_icon": f"{base}{MEDIA_PREFIX}logos/hls.png", "epg_channel_id": "demo-hls",
             "category_id": "7", "tv_archive": "0", "tv_archive_duration": ""},
            {"num": 2, "name": "账号 第二台", "stream_type": "live", "stream_id": "102",
             "stream_icon": "", "epg_channel_id": None, "category_id": 7, "tv_archive": 0,
             "tv_archive_duration": None},
        ]
    if action:
        return []
    return {
        "user_info": {"username": PANEL_USER, "auth": 1, "status": "Active",
                      "exp_date": str(int(time.time()) + 365 * 86400), "max_connections": "1",
                      "active_cons": "0", "allowed_output_formats": ["m3u8", "ts"]},
        "server_info": {"timezone": "Asia/Shanghai", "time_now": time.strftime("%Y-%m-%d %H:%M:%S")},
    }


def make_tvbox(base):
    """A TVBox-style configuration naming the TXT list and its guide interface."""
    return (
        "{\n"
        "  // Live sources; the rest of such files is about other media.\n"
        '  "sites": [],\n'
        '  "lives": [\n'
        f'    {{"name": "演示直播", "type": 0, "url": "{base}{TXT_PATH}",\n'
        f'     "epg": "{base}{INTERFACE_PATH}?ch={{name}}&date={{date}}"}},\n'
        "  ],\n"
        "}\n"
    ).encode("utf-8")


def playseek_span(query, now):
    """The (begin, end) Unix times of a valid `playseek` query, else None."""
    values = urllib.parse.parse_qs(query).get("playseek", [])
    match = re.fullmatch(r"(\d{14})-(\d{14})", values[0]) if len(values) == 1 else None
    if not match:
        return None
    try:
        begin, end = (time.mktime(time.strptime(t, "%Y%m%d%H%M%S")) for t in match.groups())
    except (ValueError, OverflowError):
        return None
    if not (begin < end and now - ARCHIVE_DAYS * 86400 <= begin <= now):
        return None
    return begin, end


def archive_playlist(media):
    """The demo's HLS stream as a finished playlist, its segments named from the site's root."""
    with open(os.path.join(media, "hls", "index.m3u8"), encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f]
    out = [MEDIA_PREFIX + "hls/" + line if line and not line.startswith("#") else line
           for line in lines if line != "#EXT-X-ENDLIST"]
    if "#EXT-X-PLAYLIST-TYPE:VOD" not in out:
        out.insert(1, "#EXT-X-PLAYLIST-TYPE:VOD")
    return ("\n".join(out) + "\n#EXT-X-ENDLIST\n").encode("utf-8")


def load_channels():
    channels = {}
    with open(os.path.join(HERE, "channels.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                page, name, category = line.split("|")
                channels[page] = (name, category)
    return channels


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".htm": "text/html; charset=gbk",
        ".html": "text/html; charset=gbk",
        ".asp": "text/html; charset=gbk",
        ".act": "text/html; charset=gbk",
        ".m3u8": "application/vnd.apple.mpegurl",
        ".ts": "video/mp2t",
        ".mp4": "video/mp4",
    }

    def __init__(self, *args, channels, template, media, **kwargs):
        self.channels = channels
        self.template = template
        self.media = media
        super().__init__(*args, **kwargs)

    def translate_path(self, path):
        rest = urllib.parse.urlsplit(path).path
        if self.media and rest.startswith(MEDIA_PREFIX):
            # The base class maps a path into its directory, dot segments and all; so it does
            # into the media folder.
            local = super().translate_path("/" + rest[len(MEDIA_PREFIX):])
            return os.path.join(self.media, os.path.relpath(local, self.directory))
        return super().translate_path(path)

    def send_archive(self, query):
        if "playseek" not in urllib.parse.parse_qs(query):
            # Live: the demo's stream itself.
            self.send_response(302)
            self.send_header("Location", MEDIA_PREFIX + "hls/index.m3u8")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        if playseek_span(query, time.time()) is None:
            self.send_error(404, "No recording for these times")
            return None
        body = archive_playlist(self.media)
        self.send_response(200)
        self.send_header("Content-Type", "application/vnd.apple.mpegurl")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        return io.BytesIO(body)

    def send_radio(self):
        with open(os.path.join(self.media, "radio.mp3"), "rb") as f:
            sound = f.read()
        icy = self.headers.get("Icy-MetaData") == "1"
        self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        self.send_header("icy-name", "Qelvu Demo Radio")
        if icy:
            self.send_header("icy-metaint", str(RADIO_METAINT))
        self.end_headers()
        start = time.monotonic()
        sent = 0
        until_block = RADIO_METAINT
        source = itertools.cycle(sound)
        try:
            while True:
                # Two seconds at once to fill the player's buffer, then at the rate it plays.
                due = int((time.monotonic() - start + 2) * RADIO_BYTES_PER_SECOND)
                piece = bytearray()
                while sent < due:
                    take = min(due - sent, until_block)
                    piece += bytes(itertools.islice(source, take))
                    sent += take
                    until_block -= take
                    if until_block == 0:
                        until_block = RADIO_METAINT
                        if icy:
                            title = RADIO_TITLES[int(time.time() // RADIO_TITLE_SECONDS)
                                                 % len(RADIO_TITLES)]
                            text = f"StreamTitle='{title}';".encode("utf-8")
                            text += b"\0" * (-len(text) % 16)
                            piece += bytes([len(text) // 16]) + text
                self.wfile.write(piece)
                self.wfile.flush()
                time.sleep(0.1)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if self.media and GATEWAY_PATH.match(path):
            self.send_multicast()
        elif self.media and path == RADIO_PATH:
            self.close_connection = True
            self.send_radio()
        else:
            super().do_GET()

    def send_multicast(self):
        clip = os.path.join(self.media, "clip.mp4")
        if not os.path.isfile(clip):
            self.send_error(404)
            return
        ffmpeg = subprocess.Popen(
            ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re",
             "-stream_loop", "-1", "-i", clip, "-c", "copy", "-f", "mpegts", "pipe:1"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        self.close_connection = True
        try:
            self.send_response(200)
            self.send_header("Content-Type", "video/mp2t")
            self.send_header("Cache-Control", "no-cache")
            self.end_headers()
            while chunk := ffmpeg.stdout.read1(65536):
                self.wfile.write(chunk)
                self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass  # the player left the channel
        finally:
            ffmpeg.kill()
            ffmpeg.wait()
            ffmpeg.stdout.close()

    def send_bytes(self, body, content_type):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        return io.BytesIO(body)

    def send_head(self):
        parts = urllib.parse.urlsplit(self.path)
        if self.media and parts.path == ARCHIVE_PATH:
            return self.send_archive(parts.query)
        base = "http://" + self.headers.get("Host", "127.0.0.1")
        if parts.path == GUIDE_PATH:
            return self.send_bytes(make_guide(time.time(), base), "application/gzip")
        if parts.path == TXT_PATH:
            return self.send_bytes(make_txt(base), "text/plain; charset=utf-8")
        if parts.path == PANEL_PATH:
            answer = make_panel(urllib.parse.parse_qs(parts.query), base)
            return self.send_bytes(json.dumps(answer, ensure_ascii=False).encode("utf-8"),
                                   "application/json; charset=utf-8")
        if parts.path == "/get.php":
            # Panels that block the M3U export answer with a status of their own.
            self.send_response(884)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        stream = PANEL_STREAM.match(parts.path)
        if stream and stream.group(1) == PANEL_USER and stream.group(2) == PANEL_PASSWORD:
            self.send_response(302)
            self.send_header("Location", f"{MEDIA_PREFIX}hls/index.m3u8")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        if parts.path == TVBOX_PATH:
            return self.send_bytes(make_tvbox(base), "application/json")
        if parts.path == INTERFACE_PATH:
            query = urllib.parse.parse_qs(parts.query)
            body = make_interface_day(query.get("ch", [""])[0], query.get("date", [""])[0])
            if body is None:
                self.send_error(404)
                return None
            return self.send_bytes(body, "application/json; charset=utf-8")
        match = CHANNEL_PATH.match(urllib.parse.urlsplit(self.path).path)
        if not match or match.group(1) not in self.channels:
            return super().send_head()
        name, category = self.channels[match.group(1)]
        page = self.template.replace("{name}", name).replace("{category}", category)
        return self.send_bytes(page.encode("gbk"), "text/html; charset=gbk")


def main():
    site, port_file = sys.argv[1], sys.argv[2]
    media = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    with open(os.path.join(HERE, "channel_page.htm"), encoding="utf-8") as f:
        template = f.read()
    handler = functools.partial(Handler, directory=site, channels=load_channels(),
                                template=template, media=media)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    with open(port_file, "w") as f:
        f.write(str(server.server_address[1]))
    server.serve_forever()


if __name__ == "__main__":
    main()

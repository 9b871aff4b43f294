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
current time, gzip-compressed as published guides are, so the first screen always has programmes
on now: half-hour programmes from a day before to two days after for the first channels, and for
the guide grid's channels (the playlist's "演示节目表") a day's schedule of programmes of their own
lengths, with episodes, descriptions and categories, each day from the day before yesterday
(Beijing time) to three days ahead. It also gives the channel without a logo of its own an icon
(and no programmes), which the tree shows as its logo.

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
panels that block the M3U export do. /xmltv.php is the account's guide (the demo guide, plain
XML), and two of its channels have catch-up: /timeshift/demo/demo/MINUTES/YYYY-MM-DD:HH-MM/ID.m3u8,
the start in the panel's zone (Asia/Shanghai) within the last two days, answers the archive's
finished playlist as /archive/index.m3u8 does.

The demo's catch-up channel, /archive/index.m3u8, plays live (a redirect to the HLS stream)
without a `playseek` query, and a past stretch only with a valid `playseek=B-E` query
(local `yyyyMMddHHmmss` times, B before E, B within the last day and not in the future), as the
archives of published lists are: the answer is the demo's HLS stream as a finished playlist.
Any other query is refused with 404.
"""
import calendar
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
PANEL_GUIDE_PATH = "/xmltv.php"
PANEL_TIMESHIFT = re.compile(
    r"^/timeshift/([^/]+)/([^/]+)/([0-9]+)/([0-9]{4}-[0-9]{2}-[0-9]{2}:[0-9]{2}-[0-9]{2})/"
    r"([0-9]+)\.(m3u8|ts)$")
PANEL_ARCHIVE_DAYS = 2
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
# The grid's channels: each day's schedule as (start "HH:MM" Beijing time, title, category), a
# programme lasting until the next one's start (the last until the first of the next day).
SCHEDULES = {
    "demo-news": ("演示新闻台", [
        ("00:00", "午夜新闻", "新闻"), ("01:00", "新闻回放", "新闻"), ("06:00", "朝闻天下", "新闻"),
        ("09:00", "新闻直播间", "新闻"), ("12:00", "新闻30分", "新闻"),
        ("12:30", "今日关注", "新闻"), ("13:30", "新闻直播间", "新闻"),
        ("18:00", "共同关注", "新闻"), ("19:00", "新闻联播", "新闻"), ("19:30", "天气预报", "天气"),
        ("19:40", "焦点访谈", "新闻"), ("20:00", "东方时空", "新闻"), ("21:00", "新闻调查", "新闻"),
        ("22:00", "晚间新闻", "新闻"), ("23:00", "国际时讯", "新闻")]),
    "demo-sports": ("演示体育台", [
        ("00:00", "体育重播", "体育"), ("06:00", "健身动起来", "体育"),
        ("07:00", "体育晨报", "体育"), ("08:00", "NBA 常规赛", "篮球"), ("10:30", "天下足球", "足球"),
        ("12:00", "体坛快讯", "体育"), ("12:30", "乒乓球 世界杯", "乒乓球"),
        ("15:00", "羽毛球 公开赛", "羽毛球"), ("17:30", "体育新闻", "体育"),
        ("18:00", "CBA 联赛", "篮球"), ("20:00", "中超联赛", "足球"), ("22:00", "体育世界", "体育"),
        ("23:00", "欧冠 决赛", "足球")]),
    "demo-movies": ("演示电影台", [
        ("00:00", "午夜影院", "电影"), ("02:00", "经典重温", "电影"), ("06:00", "电影音乐", "音乐"),
        ("07:00", "动作片：追风", "电影"), ("09:00", "喜剧片：欢乐一家", "电影"),
        ("11:00", "爱情片：春天里", "电影"), ("13:00", "战争片：长津湖", "电影"),
        ("15:30", "动画片：大圣归来", "电影"), ("17:30", "光影星播客", "电影"),
        ("18:00", "科幻片：流浪地球", "电影"), ("20:15", "黄金强档", "电影"),
        ("22:30", "悬疑片：消失的她", "电影")]),
    "demo-kids": ("演示少儿台", [
        ("00:00", "晚安宝贝", "少儿"), ("06:00", "智慧树", "少儿"), ("07:00", "动画城", "动画"),
        ("08:30", "大风车", "少儿"), ("10:00", "熊出没", "动画"), ("11:00", "快乐体验", "少儿"),
        ("12:00", "动画大放映", "动画"), ("14:00", "音乐快递", "音乐"), ("15:00", "第一动画乐园", "动画"),
        ("17:00", "小小智慧树", "少儿"), ("19:00", "动画剧场", "动画"), ("21:00", "晚安故事", "少儿")]),
    "demo-docs": ("演示纪实台", [
        ("00:00", "纪录片重播", "纪录片"), ("06:00", "自然传奇", "纪录片"),
        ("07:00", "地理中国", "纪录片"), ("08:00", "舌尖上的中国", "美食"),
        ("09:30", "航拍中国", "纪录片"), ("11:00", "探索发现", "纪录片"),
        ("12:00", "人与自然", "纪录片"), ("13:00", "如果国宝会说话", "历史"),
        ("14:00", "大国工匠", "纪录片"), ("16:00", "历史上的今天", "历史"),
        ("17:00", "动物世界", "纪录片"), ("18:30", "纪录片：河西走廊", "历史"),
        ("20:00", "地球脉动", "纪录片"), ("21:30", "寰宇视野", "纪录片"),
        ("23:00", "故事中国", "纪录片")]),
    "demo-variety": ("演示综艺台", [
        ("00:00", "综艺回放", "综艺"), ("07:00", "星光大道", "综艺"), ("09:00", "开门大吉", "综艺"),
        ("10:30", "越战越勇", "综艺"), ("12:00", "综艺喜乐汇", "综艺"), ("13:00", "经典咏流传", "音乐"),
        ("15:00", "向幸福出发", "综艺"), ("17:00", "快乐大本营", "综艺"), ("19:30", "中国诗词大会", "文化"),
        ("21:00", "跨年演唱会", "音乐"), ("23:30", "深夜食堂", "综艺")]),
}
SCHEDULE_DAYS_BACK, SCHEDULE_DAYS_AHEAD = 2, 3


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
    for channel, (name, _) in SCHEDULES.items():
        lines.append(f'  <channel id="{channel}"><display-name lang="zh">{name}</display-name>'
                     '</channel>')
    for channel, start, stop, title, episode, category in schedule_programmes(now):
        lines.append(f'  <programme channel="{channel}" start="{stamp(start)}" stop="{stamp(stop)}">'
                     f'<title lang="zh">{title}</title>'
                     f'<sub-title lang="zh">第{episode}期</sub-title>'
                     f'<desc lang="zh">{title}，演示节目表的第{episode}期。</desc>'
                     f'<category lang="zh">{category}</category></programme>')
    lines.append("</tv>")
    return gzip.compress("\n".join(lines).encode("utf-8"))


def schedule_programmes(now):
    """The grid channels' programmes as (channel, start, stop, title, episode, category), each
    day's schedule from SCHEDULE_DAYS_BACK days before the Beijing day of `now` to
    SCHEDULE_DAYS_AHEAD days after it."""
    beijing = 8 * 3600
    today = (int(now) + beijing) // 86400 * 86400 - beijing
    programmes = []
    for channel, (_, schedule) in SCHEDULES.items():
        starts = []
        for day in range(-SCHEDULE_DAYS_BACK, SCHEDULE_DAYS_AHEAD + 1):
            midnight = today + day * 86400
            for clock, title, category in schedule:
                hours, minutes = map(int, clock.split(":"))
                starts.append((midnight + hours * 3600 + minutes * 60, title, category))
        for (start, title, category), (stop, _, _) in zip(starts, starts[1:]):
            # The same programme's episodes number on from day to day.
            episode = (start + beijing) // 86400 % 1000 + 1
            programmes.append((channel, start, stop, title, episode, category))
    return programmes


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
             "category_id": "7", "tv_archive": "1", "tv_archive_duration": "1"},
            {"num": 2, "name": "账号 新闻台", "stream_type": "live", "stream_id": "102",
             "stream_icon": "", "epg_channel_id": "demo-news", "category_id": 7, "tv_archive": 1,
             "tv_archive_duration": PANEL_ARCHIVE_DAYS},
            {"num": 3, "name": "账号 第三台", "stream_type": "live", "stream_id": 103,
             "stream_icon": None, "epg_channel_id": None, "category_id": None, "tv_archive": 0,
             "tv_archive_duration": None},
        ]
    if action:
        return []
    return {
        "user_info": {"username": PANEL_USER, "auth": 1, "status": "Active",
                      "exp_date": str(int(time.time()) + 365 * 86400), "max_connections": "1",
                      "active_cons": "0", "allowed_output_formats": ["m3u8", "ts"]},
        "server_info": {"timezone": "Asia/Shanghai", "timestamp_now": int(time.time()),
                        "time_now": time.strftime("%Y-%m-%d %H:%M:%S")},
    }


def panel_timeshift_start(stamp, now):
    """The Unix time of a catch-up address's `YYYY-MM-DD:HH-MM` start in the panel's zone
    (Beijing), or None when it is no time within the panel's archive."""
    try:
        start = calendar.timegm(time.strptime(stamp, "%Y-%m-%d:%H-%M")) - 8 * 3600
    except (ValueError, OverflowError):
        return None
    if not now - PANEL_ARCHIVE_DAYS * 86400 <= start <= now:
        return None
    return start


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
        panel_credentials = urllib.parse.parse_qs(parts.query)
        if parts.path == PANEL_GUIDE_PATH:
            if (panel_credentials.get("username") != [PANEL_USER]
                    or panel_credentials.get("password") != [PANEL_PASSWORD]):
                self.send_error(401)
                return None
            return self.send_bytes(gzip.decompress(make_guide(time.time(), base)),
                                   "application/xml; charset=utf-8")
        shift = PANEL_TIMESHIFT.match(parts.path)
        if self.media and shift:
            if (shift.group(1), shift.group(2)) != (PANEL_USER, PANEL_PASSWORD):
                self.send_error(401)
                return None
            if panel_timeshift_start(shift.group(4), time.time()) is None:
                self.send_error(404, "No recording for this time")
                return None
            return self.send_bytes(archive_playlist(self.media), "application/vnd.apple.mpegurl")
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

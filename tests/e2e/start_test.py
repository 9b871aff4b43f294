#!/usr/bin/env python3
"""The real program against the demo directory on 127.0.0.1, watched from outside.

Run under an X server (xvfb-run). Usage: start_test.py PROGRAM SERVE_PY SITE_DIR MAKE_MEDIA

1. An empty cache: the program scrapes the site, writes the cache in the list's line format
   and plays the default channel.
2. Started again (with the cached addresses marked, so their use shows in the server's log):
   the cached list plays at once, without a request to the directory; 20 s later the refresh
   rewrites the cache, and a search then finds the fresh channel, not a cached copy.
3. A playlist named on the command line joins the sources, is read at once and its channels
   show in the tree after the directory's; a search plays its HLS stream (made with ffmpeg) in
   the pane, whose picture then moves.
4. Started from the cache, with a category expanded and a channel selected from the keyboard:
   after the refresh the same channel is still selected (Enter plays its fresh address), the
   tree still has the focus and the category is still expanded.
"""
import ctypes
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from e2e_support import wait_for

PROGRAM, SERVE_PY, SITE, MAKE_MEDIA = sys.argv[1:5]
CAPTION = "Qelvu网络电视播放器 V3.2.0.0"


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def expected_cache():
    """The cache bytes the directory's two pages must give, in the list's line format."""
    text = read_bytes(os.path.join(SITE, "index.html")) + read_bytes(os.path.join(SITE, "list.htm"))
    headers = list(re.finditer(rb'<div class="boxtop"(.*?)">(?P<tvname>.*?)</div>(.*?)', text))
    lines = []
    for i, header in enumerate(headers):
        end = headers[i + 1].start() if i + 1 < len(headers) else len(text)
        for link in re.finditer(rb'<a id=(.*?)href="(.*?)">(.*?)</a>', text[header.end():end]):
            lines.append(header.group("tvname") + b"|" + link.group(3) + b"|" + link.group(2) + b"|\r\n")
    return b"".join(lines)


def close_window(window):
    """Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW)."""
    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 12)]  # an XEvent is 24 longs
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    event = ClientMessage(type=33, window=int(window), format=32,  # 33: ClientMessage
                          message_type=x11.XInternAtom(display, b"WM_PROTOCOLS", 0))
    event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


class SilentServer:
    """Accepts connections on 127.0.0.1, keeps every request line, and never answers."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.url = "http://127.0.0.1:%d/" % self.listener.getsockname()[1]
        self.request_lines = []
        self.connections = []
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.connections.append(connection)
            threading.Thread(target=self.read, args=(connection,), daemon=True).start()

    def read(self, connection):
        try:
            head = connection.recv(65536)
        except OSError:
            return
        self.request_lines.append(head.split(b"\r\n")[0].decode(errors="replace"))

    def close(self):
        self.listener.close()
        for connection in self.connections:
            connection.close()


def pane_picture(window):
    """The raw pixels of the middle of the channel pane, below the advertisement strip."""
    return subprocess.run(["import", "-window", window, "-crop", "500x300+40+70", "+repage",
                           "rgb:-"], capture_output=True, check=True).stdout


class StartTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.media = tempfile.mkdtemp(prefix="qelvu-e2e-media-")
        subprocess.run([MAKE_MEDIA, cls.media, "30"], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.media)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qelvu-e2e-")
        self.log_path = os.path.join(self.dir, "server.log")
        port_file = os.path.join(self.dir, "port")
        self.log = open(self.log_path, "wb")
        self.server = subprocess.Popen([sys.executable, SERVE_PY, SITE, port_file, self.media],
                                       stderr=self.log)
        wait_for(lambda: os.path.exists(port_file) and read_bytes(port_file), 10, "the server")
        base = "http://127.0.0.1:%s/" % read_bytes(port_file).decode()
        self.base = base
        self.cache = os.path.join(self.dir, "cache", "qelvu", "QoviList.dat")
        self.desktop = os.path.join(self.dir, "desktop")
        os.makedirs(self.desktop)
        self.env = dict(os.environ,
                        QELVU_DIRECTORY_URL=base,
                        QELVU_NOTICE_URL=base + "tvtq/tq.asp",
                        QELVU_SERVICE_URL=base + "service/",
                        QELVU_PRODUCT_URL=base[len("http://"):] + "pemblo/",
                        XDG_CACHE_HOME=os.path.join(self.dir, "cache"),
                        XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                        XDG_DATA_HOME=os.path.join(self.dir, "data"),
                        XDG_DESKTOP_DIR=self.desktop)
        self.program = None

    def tearDown(self):
        self.stop_program()
        self.server.terminate()
        self.server.wait()
        self.log.close()
        shutil.rmtree(self.dir)

    def requests(self):
        """The request lines the server has logged so far, e.g. 'GET /list.htm'."""
        log = read_bytes(self.log_path)
        return [m.group(1).decode() for m in re.finditer(rb'"(GET \S+) HTTP', log)]

    def start_program(self, *arguments):
        self.log.truncate(0)
        self.log.seek(0)
        self.program = subprocess.Popen([PROGRAM, *arguments], env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop_program(self):
        if self.program and self.program.poll() is None:
            self.program.terminate()
            self.program.wait(10)
        self.program = None

    def window(self):
        found = subprocess.run(["xdotool", "search", "--name", "^" + CAPTION + "$"],
                               capture_output=True, text=True).stdout.split()
        return found[0] if found else None

    def test_first_start_scrapes_second_start_uses_the_cache_and_refreshes(self):
        self.start_program()
        wait_for(lambda: "GET /tv/dfws.htm" in self.requests(), 60, "the default channel")
        self.assertEqual(self.requests()[:2], ["GET /", "GET /list.htm"])
        self.assertEqual(read_bytes(self.cache), expected_cache())
        self.assertIsNotNone(self.window())
        self.assertTrue(os.path.exists(os.path.join(self.desktop, "Qelvu网络电视播放器.desktop")))
        self.stop_program()

        # Mark every cached address, so the server's log tells cached from fresh entries.
        marked = read_bytes(self.cache).replace(b".htm|", b".htm?cached|")
        with open(self.cache, "wb") as cache:
            cache.write(marked)
        cached_inode = os.stat(self.cache).st_ino
        self.start_program()
        wait_for(lambda: "GET /tv/dfws.htm?cached" in self.requests(), 60, "the cached channel")
        self.assertNotIn("GET /list.htm", self.requests())

        # The refresh replaces the file (a new inode) with the fresh list.
        wait_for(lambda: os.stat(self.cache).st_ino != cached_inode, 60, "the refresh")
        self.assertEqual(read_bytes(self.cache), expected_cache())
        # The tree now holds the fresh list alone: a search plays the fresh CCTV-1, where a list
        # appended after the cached one would still find the cached copy first.
        window = self.window()
        self.assertIsNotNone(window)
        wait_for(lambda: self.search(window, "CCTV-1", "GET /tv/cctv1.htm"), 30,
                 "the search to play a channel")
        played = [r for r in self.requests() if r.startswith("GET /tv/cctv1.htm")]
        self.assertEqual(played[-1], "GET /tv/cctv1.htm")

    def test_closing_during_the_refresh_ends_the_program_and_keeps_the_cache(self):
        os.makedirs(os.path.dirname(self.cache))
        with open(self.cache, "wb") as cache:
            cache.write(expected_cache())
        silent = SilentServer()
        self.addCleanup(silent.close)
        self.env["QELVU_DIRECTORY_URL"] = silent.url
        self.start_program()
        # The refresh's first request reaches the directory 20 s after the start, and hangs.
        wait_for(lambda: "GET / HTTP/1.1" in silent.request_lines, 60, "the refresh")
        window = self.window()
        self.assertIsNotNone(window)
        closed_at = time.monotonic()
        close_window(window)
        self.assertEqual(self.program.wait(30), 0)
        # Reported, not asserted: the worker's download is cut short, so this is well under 1 s.
        sys.stderr.write("exit %.2f s after the close\n" % (time.monotonic() - closed_at))
        self.assertEqual(read_bytes(self.cache), expected_cache())

    def test_a_playlist_on_the_command_line_shows_its_channels(self):
        os.makedirs(os.path.dirname(self.cache))
        with open(self.cache, "wb") as cache:
            cache.write(expected_cache())
        playlist = os.path.join(self.dir, "mine.m3u")
        with open(playlist, "w", encoding="utf-8") as f:
            f.write('#EXTM3U\n#EXTINF:-1 group-title="命令行",CmdLineChannel\n'
                    + self.base + "media/hls/index.m3u8\n")
        self.start_program(os.path.relpath(playlist))
        # Read at once, on the refresh's worker: the cache gains the playlist's channel after
        # the directory's, while the directory itself waits for the timed refresh.
        wait_for(lambda: b"CmdLineChannel" in read_bytes(self.cache), 30, "the playlist")
        self.assertTrue(read_bytes(self.cache).startswith(expected_cache()))
        self.assertNotIn("GET /list.htm", self.requests())
        with open(os.path.join(self.dir, "config", "qelvu", "qelvu.conf"), encoding="utf-8") as f:
            self.assertIn("location=" + playlist, f.read())
        # The channel is in the tree: a search plays its stream in the pane. The test picture's
        # counter and colour band move, where the directory's channel page stood still.
        window = self.window()
        self.assertIsNotNone(window)
        wait_for(lambda: self.search(window, "CmdLine", "GET /media/hls/index.m3u8"), 30,
                 "the search to play the playlist's channel")
        wait_for(lambda: "GET /media/hls/seg001.ts" in self.requests(), 30, "the stream's segments")
        time.sleep(5)  # past the channel's name shown over the first seconds
        before = pane_picture(window)
        time.sleep(1.5)
        self.assertNotEqual(pane_picture(window), before, "the picture stands still")

    def test_the_tree_stays_put_through_the_refresh(self):
        os.makedirs(os.path.dirname(self.cache))
        with open(self.cache, "wb") as cache:
            cache.write(expected_cache().replace(b".htm|", b".htm?cached|"))
        cached_inode = os.stat(self.cache).st_ino
        self.start_program()
        wait_for(lambda: "GET /tv/dfws.htm?cached" in self.requests(), 60, "the default channel")
        time.sleep(1)
        window = self.window()
        self.assertIsNotNone(window)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        # Escape leaves the search box for the tree; there, below the recently watched (which
        # holds the default channel now), the list's first category is expanded and its second
        # channel selected.
        for key in ["Escape", "Home", "Down", "Right", "Down", "Down"]:
            subprocess.run(["xdotool", "key", key], check=True)
            time.sleep(0.2)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        wait_for(lambda: "GET /tv/zjws.htm?cached" in self.requests(), 10, "the cached channel")

        wait_for(lambda: os.stat(self.cache).st_ino != cached_inode, 60, "the refresh")
        time.sleep(2)  # the fresh list into the tree
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        wait_for(lambda: "GET /tv/zjws.htm" in self.requests(), 10,
                 "the selected channel's fresh address")
        # The channel above it is still on show: its category stayed expanded.
        subprocess.run(["xdotool", "key", "Up", "Return"], check=True)
        wait_for(lambda: "GET /tv/cctv5.htm" in self.requests(), 10, "the channel above")

    def search(self, window, text, request):
        """Types into the search box (which has the focus after start-up), presses Enter and
        tells whether the server has seen `request` since."""
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        subprocess.run(["xdotool", "key", "ctrl+a"], check=True)  # a retry replaces the text
        subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        time.sleep(1)
        return any(r.startswith(request) for r in self.requests())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

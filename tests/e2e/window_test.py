#!/usr/bin/env python3
"""The real window under a real window manager (openbox, started here), watched from outside.

Run under an X server (xvfb-run). Usage: window_test.py PROGRAM SERVE_PY SITE_DIR

The program starts on the demo directory at 780 x 455 and plays its default channel. Maximised
as a window manager's button or keys ask for it (a _NET_WM_STATE request), it fills the screen's
width, and the channel pane takes all the extra: the channel column, found by its colour in a
picture of the window, moves right by exactly what the window grew and keeps its width. Closed
maximised and started again, the window comes back maximised. A normal start and close write
neither the engine's start-up report, nor Chromium's routine error lines, nor Qt's warnings about
the interface's language to the terminal.

With the demo playlist and its guide, the pointer resting on a channel row brings up the row's
tooltip where it has something to tell: now and next from the guide, or the whole of a cut-off
name. With QELVU_E2E_SHOTS set, the screen with the first of them is saved there as
tree-tooltip.png.
"""
import ctypes
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from e2e_support import (TREE_COLOUR, DemoSite, find_window, geometry, picture, program_env,
                         tooltip, tree_rows, wait_for)

PROGRAM, SERVE_PY, SITE = sys.argv[1:4]


class X11:
    """The few Xlib calls the test makes: client messages to the root window, as a pager or a
    window manager's keys send them."""

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 12)]  # an XEvent is 24 longs

    def __init__(self):
        self.lib = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_long, ctypes.c_void_p]
        self.lib.XFlush.argtypes = self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    def send(self, window, message, data, to_root):
        display = self.lib.XOpenDisplay(None)
        atom = lambda name: self.lib.XInternAtom(display, name, 0)
        event = self.ClientMessage(type=33, window=int(window), format=32,  # 33: ClientMessage
                                   message_type=atom(message))
        for i, value in enumerate(data):
            event.data[i] = atom(value) if isinstance(value, bytes) else value
        if to_root:
            # SubstructureRedirectMask | SubstructureNotifyMask: the window manager's business.
            self.lib.XSendEvent(display, self.lib.XDefaultRootWindow(display), 0,
                                (1 << 20) | (1 << 19), ctypes.byref(event))
        else:
            self.lib.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
        self.lib.XFlush(display)
        self.lib.XCloseDisplay(display)

    def maximise(self, window):
        # _NET_WM_STATE_ADD (1) both maximised states; the source is a pager or the user (2).
        self.send(window, b"_NET_WM_STATE",
                  [1, b"_NET_WM_STATE_MAXIMIZED_VERT", b"_NET_WM_STATE_MAXIMIZED_HORZ", 2],
                  to_root=True)

    def close(self, window):
        self.send(window, b"WM_PROTOCOLS", [b"WM_DELETE_WINDOW"], to_root=False)


def states(window):
    return subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], capture_output=True,
                          text=True).stdout


def column_left(window):
    """Where the channel column begins: the leftmost pixel of the tree's colour, over the tree's
    upper rows (a selected row is drawn in another colour)."""
    width, height, pixels = picture(window)
    lefts = []
    for y in range(10, 300, 10):
        row = pixels[y * width * 3:(y + 1) * width * 3]
        for x in range(width):
            if row[x * 3:x * 3 + 3] == TREE_COLOUR:
                lefts.append(x)
                break
    assert lefts, "no channel tree in the picture"
    return min(lefts)


class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x11 = X11()
        cls.wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        wait_for(lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
            text=True).stdout, 20, "the window manager")
        screen = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                                text=True, check=True).stdout.split()
        cls.screen_width = int(screen[0])

    @classmethod
    def tearDownClass(cls):
        cls.wm.terminate()
        cls.wm.wait(10)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qelvu-e2e-window-")
        self.site = DemoSite(SERVE_PY, SITE, self.dir)
        self.env = program_env(self.site.base, self.dir)
        self.program = None

    def tearDown(self):
        self.stop_program()
        self.site.stop()
        shutil.rmtree(self.dir)

    def start_program(self, *playlists):
        self.stderr_path = os.path.join(self.dir, "stderr-%d" % time.monotonic_ns())
        with open(self.stderr_path, "wb") as stderr:
            self.program = subprocess.Popen([PROGRAM] + list(playlists), env=self.env,
                                            stdout=stderr, stderr=stderr)
        return wait_for(self.window, 60, "the window")

    def stop_program(self):
        if self.program and self.program.poll() is None:
            self.program.terminate()
            self.program.wait(10)
        self.program = None

    def window(self):
        return find_window()

    def played(self):
        return "GET /tv/dfws.htm" in self.site.requests()

    def test_maximised_the_channel_pane_takes_the_room_and_the_state_comes_back(self):
        window = self.start_program()
        wait_for(self.played, 60, "the default channel")
        self.assertEqual(geometry(window), (780, 455))
        before = wait_for(lambda: column_left(window), 20, "the channel column")

        self.x11.maximise(window)
        wait_for(lambda: geometry(window)[0] == self.screen_width, 20, "the maximised window")
        width, height = geometry(window)
        self.assertGreater(height, 455)
        # The channel pane, left of the column, took every pixel the window grew by. The window
        # may still be laying itself out when the first picture shows the column moved.
        seen = []

        def column_in_place():
            seen.append(column_left(window))
            return seen[-1] - before == width - 780

        try:
            wait_for(column_in_place, 20, "the channel column to move")
        except AssertionError as e:
            self.fail("%s; the column was at x=%d, then at %s" % (e, before, seen[-5:]))
        self.assertIn("_NET_WM_STATE_MAXIMIZED_HORZ", states(window))

        # Closed maximised, the window is maximised at the next start.
        self.x11.close(window)
        self.assertEqual(self.program.wait(20), 0)
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            printed = f.read()
        self.assertNotIn("GL Type", printed)  # the engine's start-up report
        self.assertIsNone(re.search(r":ERROR:", printed), printed)  # Chromium's own lines
        self.assertNotIn("removeTranslator", printed)  # Qt's, for a language removed too late
        window = self.start_program()
        wait_for(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in states(window), 20,
                 "the window maximised again")
        self.assertEqual(wait_for(lambda: geometry(window)[0] == self.screen_width and
                                  geometry(window), 20, "the window's width"),
                         (width, height))

    def printed(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def test_a_tree_rows_tooltip_shows_under_the_pointer(self):
        # The demo playlist with its guide, and a channel whose name no row shows whole, in a
        # column wide enough for the demo's names.
        long_list = os.path.join(self.dir, "long.m3u")
        with open(long_list, "w", encoding="utf-8") as f:
            f.write("#EXTM3U\n#EXTINF:-1 group-title=\"演示长名\",演示 " + "很长" * 30 +
                    "的频道\nhttp://127.0.0.1:9/long/index.m3u8\n")
        config = os.path.join(self.dir, "config", "qelvu")
        os.makedirs(config)
        with open(os.path.join(config, "qelvu.conf"), "w") as f:
            f.write("[window]\nchannel_column_width=300\nchannel_column_restore_width=300\n")
        self.env["QT_LOGGING_RULES"] = "qelvu.guide.info=true"
        window = self.start_program(self.site.base + "live.m3u8", long_list)
        wait_for(lambda: re.search(r"guide\.xml\.gz: \d+ channels", self.printed()), 60,
                 "the guide imported")
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        subprocess.run(["xdotool", "type", "--delay", "50", "yanshi"], check=True)
        # The search's rows: the demo's first category, its two channels with a title on now,
        # the two without; the long name's category and row come last.
        rows = wait_for(lambda: (lambda rows: len(rows) >= 11 and
                                 [titled for _, titled in rows][:5] ==
                                 [False, True, True, False, False] and rows)(
                                     tree_rows(*picture(window))),
                        30, "the search's rows with titles")
        column = picture(window)[0] - 150  # over the rows' names, clear of the logos

        def hover(row):
            subprocess.run(["xdotool", "mousemove", "--window", window, str(column),
                            str(rows[row][0] + 5)], check=True)
            time.sleep(0.3)
            subprocess.run(["xdotool", "mousemove_relative", "--", "2", "0"], check=True)

        # A whole name with nothing more to tell has none.
        hover(4)
        time.sleep(3)
        self.assertIsNone(tooltip())
        # A whole name with the programme guide's now and next has one, as has a cut-off name
        # (its whole name and its source): the first is taller by the guide's two lines.
        heights = []
        for row in (1, len(rows) - 1):
            hover(row)
            heights.append(wait_for(tooltip, 10, "the tooltip of row %d" % row))
            shots = os.environ.get("QELVU_E2E_SHOTS")
            if shots and row == 1:
                os.makedirs(shots, exist_ok=True)
                subprocess.run(["import", "-window", "root",
                                os.path.join(shots, "tree-tooltip.png")], check=False)
            subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
            wait_for(lambda: tooltip() is None, 20, "the tooltip to go")
        self.assertGreater(heights[0], heights[1])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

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
                         wait_for)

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

    def start_program(self):
        self.stderr_path = os.path.join(self.dir, "stderr-%d" % time.monotonic_ns())
        with open(self.stderr_path, "wb") as stderr:
            self.program = subprocess.Popen([PROGRAM], env=self.env, stdout=stderr,
                                            stderr=stderr)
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


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

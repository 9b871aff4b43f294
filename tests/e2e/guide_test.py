#!/usr/bin/env python3
"""The programme guide in the real program, watched from outside.

Run under an X server (xvfb-run). Usage: guide_test.py PROGRAM SERVE_PY SITE_DIR

The demo playlist, named on the command line, names the demo guide, which the demo server makes
around the current time. Once the program has read the playlist and imported its guide, a
search for the playlist's channels ("yanshi", their names in pinyin) shows them in the tree:
the rows of the two channels the guide has programmes for show a title after their names,
dimmed, and the others show none. The rows are read from a picture of the window: a name is
drawn in the text colour, the title after it in a lighter shade of it and nothing darker.
With QELVU_E2E_SHOTS set, the picture is also saved there as guide-tree.png.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from e2e_support import DemoSite, find_window, picture, program_env, tree_rows, wait_for

PROGRAM, SERVE_PY, SITE = sys.argv[1:4]
COLUMN_WIDTH = 420


class GuideTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qelvu-e2e-guide-")
        self.site = DemoSite(SERVE_PY, SITE, self.dir)
        self.env = program_env(self.site.base, self.dir)
        self.env["QT_LOGGING_RULES"] = "qelvu.guide.info=true"
        # A channel column wide enough for names and titles.
        config = os.path.join(self.dir, "config", "qelvu")
        os.makedirs(config)
        with open(os.path.join(config, "qelvu.conf"), "w") as f:
            f.write("[window]\nchannel_column_width=%d\nchannel_column_restore_width=%d\n"
                    % (COLUMN_WIDTH, COLUMN_WIDTH))
        self.log_path = os.path.join(self.dir, "program.log")
        self.program = None

    def tearDown(self):
        if self.program and self.program.poll() is None:
            self.program.terminate()
            self.program.wait(10)
        self.site.stop()
        shutil.rmtree(self.dir)

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def test_the_tree_shows_the_title_on_now_of_the_channels_with_programmes(self):
        with open(self.log_path, "wb") as log:
            self.program = subprocess.Popen([PROGRAM, self.site.base + "live.m3u8"],
                                            env=self.env, stdout=log, stderr=log)
        window = wait_for(find_window, 60, "the window")
        wait_for(lambda: re.search(r"guide\.xml\.gz: \d+ channels", self.log()), 60,
                 "the guide imported")
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        subprocess.run(["xdotool", "type", "--delay", "50", "yanshi"], check=True)

        def titled():
            rows = tree_rows(*picture(window))
            # The first category, then its channels: the first two with a title, the two after
            # them (no guide channel, or one without programmes) without.
            return [titled for _, titled in rows][:5] == [False, True, True, False, False]
        try:
            wait_for(titled, 30, "titles after the guide's channels")
        finally:
            shots = os.environ.get("QELVU_E2E_SHOTS")
            if shots:
                os.makedirs(shots, exist_ok=True)
                subprocess.run(["import", "-window", window,
                                os.path.join(shots, "guide-tree.png")], check=False)
        self.assertIsNone(self.program.poll())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

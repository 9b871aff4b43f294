"""What the end-to-end tests share: waiting for a condition, the demo directory served on
127.0.0.1 by demo/serve.py, the program's environment kept apart from the user's, and the
window seen from outside (xdotool, ImageMagick's import): its tooltips, and the channel tree's
rows in a picture of it."""
import os
import re
import subprocess
import sys
import time

CAPTION = "Qelvu网络电视播放器 V3.2.0.0"
TREE_COLOUR = bytes((250, 245, 200))  # the channel tree's background


# What a condition raises while what it looks at is still changing: a picture taken while the
# window repaints or resizes, a tool run on a window that is being mapped, a file not yet written.
NOT_YET = (AssertionError, ValueError, OSError, subprocess.CalledProcessError)


def wait_for(condition, seconds, what):
    """The first true value `condition` gives within `seconds`; fails naming `what`. A condition
    that raises one of NOT_YET counts as not yet true; the last such failure is reported if the
    time runs out."""
    deadline = time.monotonic() + seconds
    failure = None
    while True:
        try:
            value = condition()
            if value:
                return value
            failure = None
        except NOT_YET as e:
            failure = e
        if time.monotonic() >= deadline:
            break
        time.sleep(0.2)
    message = "gave up waiting for " + what
    if failure is not None:
        message += " (last: %s: %s)" % (type(failure).__name__, failure)
    raise AssertionError(message) from failure


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class DemoSite:
    """demo/serve.py serving `site` (and `media` under /media/, when given) on 127.0.0.1, its
    log of requests in `folder`."""

    def __init__(self, serve_py, site, folder, media=None):
        port_file = os.path.join(folder, "port")
        self.log_path = os.path.join(folder, "server.log")
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            [sys.executable, serve_py, site, port_file] + ([media] if media else []),
            stderr=self.log)
        wait_for(lambda: os.path.exists(port_file) and read_bytes(port_file), 10, "the server")
        self.base = "http://127.0.0.1:%s/" % read_bytes(port_file).decode()

    def requests(self):
        """The request lines logged so far, e.g. 'GET /list.htm'."""
        return [m.group(1).decode()
                for m in re.finditer(rb'"(GET \S+) HTTP', read_bytes(self.log_path))]

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.log.close()


def program_env(base, folder):
    """The program's environment: the demo site's addresses, and its cache, settings, data and
    desktop under `folder`."""
    return dict(os.environ,
                QELVU_DIRECTORY_URL=base,
                QELVU_NOTICE_URL=base + "tvtq/tq.asp",
                QELVU_SERVICE_URL=base + "service/",
                QELVU_PRODUCT_URL=base[len("http://"):] + "pemblo/",
                XDG_CACHE_HOME=os.path.join(folder, "cache"),
                XDG_CONFIG_HOME=os.path.join(folder, "config"),
                XDG_DATA_HOME=os.path.join(folder, "data"),
                XDG_DESKTOP_DIR=os.path.join(folder, "desktop"))


def find_window():
    """The program's visible main window, or None."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + CAPTION + "$"],
                           capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def tooltip():
    """The height of the program's tooltip on show, or None."""
    for window in subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "^qelvu$"],
                                 capture_output=True, text=True).stdout.split():
        kind = subprocess.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"],
                              capture_output=True, text=True).stdout
        # A tooltip can go between one look and the next: that is no tooltip, not a failure.
        size = re.search(r"Geometry: \d+x(\d+)", subprocess.run(
            ["xdotool", "getwindowgeometry", window], capture_output=True, text=True).stdout)
        if "_NET_WM_WINDOW_TYPE_TOOLTIP" in kind and size:
            return int(size.group(1))
    return None


def geometry(window):
    """The window's inner width and height."""
    text = subprocess.run(["xdotool", "getwindowgeometry", window], capture_output=True,
                          text=True, check=True).stdout
    found = re.search(r"Geometry: (\d+)x(\d+)", text)
    if not found:
        raise ValueError("no geometry in %r" % text)
    return int(found.group(1)), int(found.group(2))


def picture(window):
    """The window's width, height and pixels, 3 bytes (RGB) each, row by row."""
    width, height = geometry(window)
    pixels = subprocess.run(["import", "-window", window, "-depth", "8", "rgb:-"],
                            capture_output=True, check=True).stdout
    assert len(pixels) == width * height * 3, "%dx%d, %d bytes" % (width, height, len(pixels))
    return width, height, pixels


def tree_rows(width, height, pixels):
    """Each text row of the channel tree, top to bottom, as (top, has_dim_title)."""
    def at(x, y):
        i = (y * width + x) * 3
        return pixels[i:i + 3]

    # The tree is the column's upper part, from the leftmost pixel of its colour to the
    # scroll bar's place.
    lefts = [next((x for x in range(width) if at(x, y) == TREE_COLOUR), width)
             for y in range(10, 300, 10)]
    left, right, bottom = min(lefts) + 2, width - 20, min(height, 330)
    # Rows touch one another where their logos do: a line of text is told by what is drawn
    # right of the logos' place.
    text_left = left + 60
    rows = []
    y = 0
    while y < bottom:
        band = []
        while y < bottom and any(at(x, y) != TREE_COLOUR for x in range(text_left, right)):
            band.append(y)
            y += 1
        y += 1
        if len(band) < 6:  # a rule or an outline, not a line of text
            continue
        # The name ends at its last dark pixel; a title is what is drawn after that, all of it
        # lighter than the name's strokes.
        darkness = {}
        for x in range(left, right):
            inked = [sum(at(x, row)) for row in band if at(x, row) != TREE_COLOUR]
            if inked:
                darkness[x] = min(inked)
        name_end = max((x for x, d in darkness.items() if d < 150), default=left)
        after = [d for x, d in darkness.items() if x > name_end + 4]
        rows.append((band[0], len(after) >= 20 and min(after) > 250))
    return rows

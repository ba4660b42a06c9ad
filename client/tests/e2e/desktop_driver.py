"""The desktop as a person sees and works it, for tests that drive the real qor_client from outside:
pictures of an Xvfb screen, and the window's controls found through the accessibility tree by
their accessible names, pressed with real pointer events (XTest through xdotool) and typed into
with real key events.
"""

import os
import struct
import subprocess
import time
import zlib


class Failure(Exception):
    pass


def wait_for(what, condition, timeout=15.0, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(interval)


class Screen:
    """Pictures of the X server's screen, from the frame buffer Xvfb keeps as an XWD file."""

    def __init__(self, fbdir, folder):
        self.fbdir = fbdir
        self.folder = folder
        self.count = 0

    def save(self, step):
        os.makedirs(self.folder, exist_ok=True)
        self.count += 1
        path = os.path.join(self.folder, "%02d-%s.png" % (self.count, step))
        with open(os.path.join(self.fbdir, "Xvfb_screen0"), "rb") as f:
            xwd = f.read()
        header_size, _, _, _, width, height = struct.unpack(">6I", xwd[:24])
        bytes_per_line = struct.unpack(">I", xwd[48:52])[0]
        colours = struct.unpack(">I", xwd[76:80])[0]
        pixels = xwd[header_size + 12 * colours:]
        rows = []
        for y in range(height):
            line = pixels[y * bytes_per_line:y * bytes_per_line + width * 4]
            # Little-endian 32-bit pixels: B, G, R, unused.
            rgb = bytearray(width * 3)
            rgb[0::3] = line[2::4]
            rgb[1::3] = line[1::4]
            rgb[2::3] = line[0::4]
            rows.append(b"\x00" + bytes(rgb))
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) + \
            chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)
        print("screenshot", path, flush=True)


class Desktop:
    """The client's window as the accessibility tree shows it, and the real pointer and keyboard."""

    def __init__(self, env, pyatspi):
        self.env = env
        self.atspi = pyatspi

    def application(self):
        desktop = self.atspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "qor_client":
                return app
        return None

    def _walk(self, node):
        yield node
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                yield from self._walk(child)

    def shown(self, name, role=None):
        """The accessible with this name (and role) that is on screen, or None."""
        app = self.application()
        if app is None:
            return None
        for node in self._walk(app):
            try:
                if node.name != name or (role and node.getRoleName() != role):
                    continue
                if node.getState().contains(self.atspi.STATE_SHOWING):
                    return node
            except Exception:
                continue
        return None

    def wait_shown(self, name, role=None, timeout=20.0):
        return wait_for('"%s" on screen' % name, lambda: self.shown(name, role), timeout)

    def click(self, name, role=None):
        node = self.wait_shown(name, role)
        wait_for('"%s" enabled' % name, lambda: (shown := self.shown(name, role)) is not None and
                 shown.getState().contains(self.atspi.STATE_ENABLED))
        extents = node.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
        x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
        # A move with --sync to where the pointer already is waits for a motion that never comes.
        where = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=self.env, capture_output=True,
                               text=True, check=True).stdout
        pointer = dict(line.split("=", 1) for line in where.split())
        move = [] if (pointer.get("X"), pointer.get("Y")) == (str(x), str(y)) else ["mousemove", "--sync", str(x), str(y)]
        subprocess.run(["xdotool", *move, "click", "1"], env=self.env, check=True)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "40", text], env=self.env, check=True)

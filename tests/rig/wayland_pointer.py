#!/usr/bin/python3
"""The Wayland compositor's own pointer, moved the way remote-desktop tools move
it, for the rig's headless compositors. X clients of XWayland see it as a user's
pointer: wl_pointer enter, motion and leave, not an X pointer warp.

  wayland_pointer.py mutter|kwin_wayland

Reads commands on standard input, one a line, and answers each with one line:
"ok" or "error: WHY". The first line it writes is "ready" (or an error) once the
pointer is its to move.

  to X Y    moves the pointer to screen point X,Y

mutter: a RemoteDesktop session on the session bus. Absolute motion there wants a
screen-cast stream (PipeWire); relative motion does not, so the pointer is first
pushed into the top-left corner, where it stops at 0,0, and every later move is
the step from where it was put last. mutter moves a virtual device's pointer by
the exact step, without acceleration; a point off the screen would stop it at the
edge and spoil every later step, so X,Y must lie on the screen. The session lives as long as this process's
bus connection.

kwin_wayland: the org_kde_kwin_fake_input protocol on the compositor's socket,
spoken directly (it needs no file descriptors, so a few lines of the wire format
do). KWin offers it only to trusted programs, or to any client when it was started
with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1.
"""
import os
import socket
import struct
import sys


class MutterPointer:
    BUS_NAME = "org.gnome.Mutter.RemoteDesktop"

    def __init__(self):
        from gi.repository import Gio, GLib
        self.GLib = GLib
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.session = self.call("/org/gnome/Mutter/RemoteDesktop", self.BUS_NAME,
                                 "CreateSession").unpack()[0]
        self.call(self.session, self.BUS_NAME + ".Session", "Start")
        # Far beyond the top-left corner: the compositor stops the pointer at 0,0.
        self.step(-100000, -100000)
        self.x, self.y = 0, 0

    def call(self, path, interface, method, args=None):
        return self.bus.call_sync(self.BUS_NAME, path, interface, method, args, None, 0,
                                  10000, None)

    def step(self, dx, dy):
        self.call(self.session, self.BUS_NAME + ".Session", "NotifyPointerMotionRelative",
                  self.GLib.Variant("(dd)", (float(dx), float(dy))))

    def to(self, x, y):
        self.step(x - self.x, y - self.y)
        self.x, self.y = x, y


class KWinPointer:
    """A Wayland client of one global: wl_display (object 1), its registry, and
    org_kde_kwin_fake_input bound from it."""

    def __init__(self):
        path = os.environ["WAYLAND_DISPLAY"]
        if not path.startswith("/"):
            path = os.path.join(os.environ["XDG_RUNTIME_DIR"], path)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.buffer = b""
        self.next_id = 2
        self.registry = self.new_id()
        self.globals = {}
        self.send(1, 1, struct.pack("<I", self.registry))  # wl_display.get_registry
        self.roundtrip()
        fake = [(name, version) for name, (interface, version) in self.globals.items()
                if interface == "org_kde_kwin_fake_input"]
        if not fake:
            raise RuntimeError("the compositor offers no org_kde_kwin_fake_input "
                               "(is KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 set for it?)")
        name, version = fake[0]
        if version < 3:
            raise RuntimeError("org_kde_kwin_fake_input version %d has no absolute motion"
                               % version)
        self.fake = self.new_id()
        self.send(self.registry, 0, struct.pack("<I", name) +  # wl_registry.bind
                  self.string("org_kde_kwin_fake_input") + struct.pack("<II", 3, self.fake))
        # authenticate: KWin ignores the device's events until it has asked.
        self.send(self.fake, 0, self.string("radio tests") + self.string("moves the pointer"))
        self.roundtrip()

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    @staticmethod
    def string(text):
        data = text.encode() + b"\0"
        return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)

    def send(self, obj, opcode, args=b""):
        self.sock.sendall(struct.pack("<II", obj, (8 + len(args)) << 16 | opcode) + args)

    def roundtrip(self):
        """wl_display.sync: once its callback is done, the compositor has handled
        every request sent before it."""
        callback = self.new_id()
        self.send(1, 0, struct.pack("<I", callback))
        while True:
            obj, opcode, args = self.event()
            if obj == callback and opcode == 0:
                return
            if obj == 1 and opcode == 0:  # wl_display.error
                _, code, length = struct.unpack_from("<III", args)
                raise RuntimeError("protocol error %d: %s"
                                   % (code, args[12:12 + length - 1].decode()))
            if obj == self.registry and opcode == 0:  # wl_registry.global
                name, length = struct.unpack_from("<II", args)
                interface = args[8:8 + length - 1].decode()
                (version,) = struct.unpack_from("<I", args, 8 + length + (-length % 4))
                self.globals[name] = (interface, version)

    def event(self):
        while len(self.buffer) < 8 or len(self.buffer) < self.size():
            data = self.sock.recv(65536)
            if not data:
                raise RuntimeError("the compositor closed the connection")
            self.buffer += data
        size = self.size()
        obj, word = struct.unpack_from("<II", self.buffer)
        args, self.buffer = self.buffer[8:size], self.buffer[size:]
        return obj, word & 0xFFFF, args

    def size(self):
        return struct.unpack_from("<II", self.buffer)[1] >> 16

    def to(self, x, y):
        # pointer_motion_absolute, in the compositor's logical pixels (fixed 24.8)
        self.send(self.fake, 9, struct.pack("<ii", int(x * 256), int(y * 256)))
        self.roundtrip()


def main():
    kinds = {"mutter": MutterPointer, "kwin_wayland": KWinPointer}
    try:
        pointer = kinds[sys.argv[1]]()
    except Exception as e:  # noqa: BLE001 - said to the caller, who fails the test
        print("error: %s" % e, flush=True)
        return 1
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        try:
            if len(words) == 3 and words[0] == "to":
                pointer.to(int(words[1]), int(words[2]))
                print("ok", flush=True)
            else:
                print("error: unknown command %r" % line.strip(), flush=True)
        except Exception as e:  # noqa: BLE001
            print("error: %s" % e, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

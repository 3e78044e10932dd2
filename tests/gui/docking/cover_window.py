"""A window of another program at X Y W H given on the command line; runs until it
is killed. By default stacked above every managed window (override redirect) and
named docking-cover; with "ordinary" as the fifth argument, an ordinary window
that the window manager manages, named ordinary-window."""
import ctypes
import os
import signal
import sys
import time

x, y, w, h = (int(v) for v in sys.argv[1:5])
ordinary = sys.argv[5:6] == ["ordinary"]
xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
    [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
xlib.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
xlib.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xlib.XFlush.argtypes = [ctypes.c_void_p]


class SetWindowAttributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("cursor", ctypes.c_ulong)]


xlib.XChangeWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                         ctypes.POINTER(SetWindowAttributes)]
CW_OVERRIDE_REDIRECT = 1 << 9

d = xlib.XOpenDisplay(os.environ["DISPLAY"].encode())
win = xlib.XCreateSimpleWindow(d, xlib.XDefaultRootWindow(d), x, y, w, h, 0, 0, 0x808080)
if not ordinary:
    attrs = SetWindowAttributes(override_redirect=1)
    xlib.XChangeWindowAttributes(d, win, CW_OVERRIDE_REDIRECT, ctypes.byref(attrs))
xlib.XStoreName(d, win, b"ordinary-window" if ordinary else b"docking-cover")
xlib.XMapRaised(d, win)
xlib.XFlush(d)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
while True:
    time.sleep(1)

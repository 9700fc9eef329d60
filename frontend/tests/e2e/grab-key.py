#!/usr/bin/env python3
# Holds a passive grab of one key combination on the X display's root window,
# as another application's global shortcut would, until its standard input
# closes. Prints "grabbed" once the server has the grab.
#
#   grab-key.py KEYSYM [MODIFIER...]     e.g. grab-key.py j alt
import ctypes
import sys

MODIFIERS = {"shift": 1 << 0, "lock": 1 << 1, "ctrl": 1 << 2, "alt": 1 << 3, "super": 1 << 6}
GRAB_MODE_ASYNC = 1

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the X display")
keycode = x11.XKeysymToKeycode(display, x11.XStringToKeysym(sys.argv[1].encode()))
if keycode == 0:
    sys.exit(f"no key for {sys.argv[1]}")
mask = 0
for name in sys.argv[2:]:
    mask |= MODIFIERS[name.lower()]
x11.XGrabKey(display, keycode, mask, x11.XDefaultRootWindow(display), 0, GRAB_MODE_ASYNC, GRAB_MODE_ASYNC)
x11.XSync(display, 0)
print("grabbed", flush=True)
sys.stdin.read()

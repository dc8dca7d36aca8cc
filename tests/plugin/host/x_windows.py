"""The windows of an X display, through Xlib with ctypes: their tree, names, sizes and size
limits, and a resize as a window manager would make it."""

import ctypes
import ctypes.util

PMinSize = 1 << 4


class SizeHints(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_long), ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("min_width", ctypes.c_int), ("min_height", ctypes.c_int),
                ("max_width", ctypes.c_int), ("max_height", ctypes.c_int), ("width_inc", ctypes.c_int),
                ("height_inc", ctypes.c_int), ("min_aspect", ctypes.c_int * 2), ("max_aspect", ctypes.c_int * 2),
                ("base_width", ctypes.c_int), ("base_height", ctypes.c_int), ("win_gravity", ctypes.c_int)]


class Display:
    def __init__(self):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        w = ctypes.c_ulong
        p = ctypes.POINTER
        self.x.XQueryTree.argtypes = [ctypes.c_void_p, w, p(w), p(w), p(p(w)), p(ctypes.c_uint)]
        self.x.XFetchName.argtypes = [ctypes.c_void_p, w, p(ctypes.c_char_p)]
        self.x.XGetGeometry.argtypes = [ctypes.c_void_p, w, p(w)] + [p(ctypes.c_int)] * 2 + [p(ctypes.c_uint)] * 4
        self.x.XGetWMNormalHints.argtypes = [ctypes.c_void_p, w, p(SizeHints), p(ctypes.c_long)]
        self.x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, w, w, ctypes.c_int, ctypes.c_int, p(ctypes.c_int),
                                                 p(ctypes.c_int), p(w)]
        self.x.XResizeWindow.argtypes = [ctypes.c_void_p, w, ctypes.c_uint, ctypes.c_uint]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # A window may go between two calls: its errors must not end the test.
        self.handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        self.x.XSetErrorHandler(self.handler)
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise OSError("cannot open the X display")
        self.root = self.x.XDefaultRootWindow(self.display)

    def close(self):
        self.x.XCloseDisplay(self.display)

    def _tree(self, window):
        root, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                                 ctypes.byref(count)):
            return 0, []
        found = [children[i] for i in range(count.value)]
        if children:
            self.x.XFree(children)
        return parent.value, found

    def parent(self, window):
        return self._tree(window)[0]

    def children(self, window):
        return self._tree(window)[1]

    def name(self, window):
        text = ctypes.c_char_p()
        if not self.x.XFetchName(self.display, window, ctypes.byref(text)) or not text.value:
            return ""
        value = text.value.decode(errors="replace")
        self.x.XFree(text)
        return value

    def find(self, name, under=None):
        """The windows named so, below `under` (the root by default), outermost first."""
        found, todo = [], [under or self.root]
        while todo:
            window = todo.pop(0)
            for child in self.children(window):
                if self.name(child) == name:
                    found.append(child)
                todo.append(child)
        return found

    def size(self, window):
        root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        if not self.x.XGetGeometry(self.display, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                                   ctypes.byref(width), ctypes.byref(height), ctypes.byref(border), ctypes.byref(depth)):
            return None
        return width.value, height.value

    def origin(self, window):
        """Where the window's top left corner is on the screen."""
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x.XTranslateCoordinates(self.display, window, self.root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                     ctypes.byref(child))
        return x.value, y.value

    def smallest(self, window):
        """The smallest size the window asks a window manager for, or None."""
        hints, supplied = SizeHints(), ctypes.c_long()
        if not self.x.XGetWMNormalHints(self.display, window, ctypes.byref(hints), ctypes.byref(supplied)):
            return None
        return (hints.min_width, hints.min_height) if hints.flags & PMinSize else None

    def resize(self, window, width, height):
        self.x.XResizeWindow(self.display, window, width, height)
        self.x.XSync(self.display, 0)

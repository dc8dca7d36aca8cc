#!/usr/bin/env python3
"""The plug-in's editor in real hosts, under a virtual X display (xvfb-run):

  jalv BUNDLE_DIR       jalv.gtk3 loads the LV2 bundle with JACK's dummy driver and shows the
                        editor; once the page is ready (the editor traces it through its
                        session) a note is played through JACK MIDI and must sound, the window is
                        made as small as the editor goes, and the host is quit (SIGTERM) and must
                        exit normally. The host is run again and the editor opened again, and this
                        time the host is killed (SIGKILL).
  jalv.qt5 BUNDLE_DIR   jalv.qt5, whose window opens smaller than the editor's first size, shows
                        the editor, and its window is made as small as the editor goes.
  standalone PROGRAM    the Standalone program shows its editor; once the page is ready it is
                        stopped with SIGTERM and must exit normally. It is started with WebKit's
                        inspector asked for in its environment, and nothing may listen where it
                        was asked to. A copy of the program without the web-view program beside
                        it must show the page's address and say why.

Wherever a host shows the editor, the window it gives the editor, the editor's own window and the
page's laid-out size (the editor traces it) must agree, at opening and at the smallest size
(900 x 640), which the host's window must allow.

After each run no process of ours may be left: the web-view program and the web engine's own
processes end with the host. This script makes itself their subreaper, so anything orphaned comes
to it and is seen. A screenshot of each editor is kept for a person to look at, and must show the
page (many colours), not the address that stands in for it.

Exits 77 (skipped) when jalv, JACK or Xvfb is not installed (scripts/setup.sh --tests installs
them).
"""

import argparse
import ctypes
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import x_windows  # noqa: E402
import xwd_png  # noqa: E402

LV2_URI = "https://tessaline.invalid/velorin"
SCREEN = (1600, 1000)
READY_TIMEOUT = 90  # seconds; the page boots in a few, but the machine may be busy
# The page's panel drawn: thousands of colours; the address that stands in for it shows a few
# dozen, the page's frame before its panel is built about a thousand.
PAGE_COLOURS = 2000
DRAW_TIMEOUT = 45  # seconds for the panel to be drawn once the page is ready
GONE_TIMEOUT = 60  # seconds for a host's processes, or JACK's client of a killed one, to go
PR_SET_CHILD_SUBREAPER = 36
# What the editor traces when it shows the address in place of the page.
FALLBACK = "the web view cannot show the page"
# What it traces of the page's size: "<width> x <height> in an editor of <width> x <height>".
LAYOUT = "the page lays out at "
SMALLEST = (900, 640)  # the editor's smallest size
FIT_TIMEOUT = 45  # seconds for the editor and its page to take the size the host gives
# jalv makes a folder for the plug-in's state files here as it starts (not under TMPDIR) and never
# removes it.
JALV_FOLDERS = "/tmp/jalv-"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def log(message):
    print(message, flush=True)


def own_folders(prefix):
    """Our folders whose paths start with prefix."""
    parent, start = os.path.split(prefix)
    found = set()
    try:
        names = os.listdir(parent)
    except OSError:
        return found
    for name in names:
        path = os.path.join(parent, name)
        try:
            st = os.lstat(path)
        except OSError:
            continue
        if name.startswith(start) and stat.S_ISDIR(st.st_mode) and st.st_uid == os.getuid():
            found.add(path)
    return found


class Host:
    """A host process whose output (its own and the editor's trace) is collected line by line.
    With leaves, the folder the host makes at that path's start as it starts is removed when it
    has gone."""

    def __init__(self, name, argv, env, logs, leaves=None):
        self.name = name
        self.lines = []
        self.cond = threading.Condition()
        self.log_path = os.path.join(logs, name.replace(" ", "-").replace(",", "") + ".log")
        self.leaves, self.left = leaves, set()
        before = own_folders(leaves) if leaves else set()
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.watcher = None
        if leaves:
            self.watcher = threading.Thread(target=self._watch, args=(before,), daemon=True)
            self.watcher.start()

    def _watch(self, before):
        # The first new folder to appear is the host's: one another program makes at the same
        # moment cannot be told from it, so then none is taken.
        deadline = time.monotonic() + READY_TIMEOUT
        while time.monotonic() < deadline:
            ended = self.proc.poll() is not None
            new = own_folders(self.leaves) - before
            if new or ended:
                self.left = new if len(new) == 1 else set()
                if len(new) > 1:
                    log("%s: %d folders appeared at %s* as it started; none is removed" % (self.name, len(new), self.leaves))
                return
            time.sleep(0.01)

    def _remove_left(self):
        self.watcher.join()
        for path in self.left:
            shutil.rmtree(path, ignore_errors=True)

    def _read(self):
        with open(self.log_path, "w") as out:
            for raw in self.proc.stdout:
                line = raw.decode(errors="replace").rstrip("\n")
                out.write(line + "\n")
                out.flush()
                with self.cond:
                    self.lines.append(line)
                    self.cond.notify_all()

    def wait_for(self, text, timeout):
        """The first line holding text; fails when the host ends or time runs out first."""
        deadline = time.monotonic() + timeout
        seen = 0
        with self.cond:
            while True:
                for line in self.lines[seen:]:
                    if text in line:
                        return line
                    check(FALLBACK not in line, "%s: %s" % (self.name, line))
                seen = len(self.lines)
                left = deadline - time.monotonic()
                check(self.proc.poll() is None, "%s ended (status %s) before printing %r" % (self.name, self.proc.returncode, text))
                check(left > 0, "%s printed no %r within %d s" % (self.name, text, timeout))
                self.cond.wait(min(left, 0.5))

    def latest(self, text):
        """What follows text on the newest line holding it, or None."""
        with self.cond:
            line = next((l for l in reversed(self.lines) if text in l), None)
        return line.split(text, 1)[1] if line is not None else None

    def wait_for_news(self, timeout):
        """Returns when the host prints a line, ends, or the timeout passes."""
        with self.cond:
            count = len(self.lines)
            self.cond.wait_for(lambda: len(self.lines) != count or self.proc.poll() is not None, timeout)

    def output(self):
        with self.cond:
            return "\n".join(self.lines[-60:])

    def terminate(self, what):
        """SIGTERM, as a session manager or a shell stops a program: it must end with status 0."""
        self.proc.send_signal(signal.SIGTERM)
        status = self.proc.wait(timeout=60)
        check(status == 0, "%s ended with status %s on SIGTERM" % (what, status))

    # A host is used in a with block: a failure inside shows its last output, and a host still
    # running at the end is killed.
    def __enter__(self):
        return self

    def __exit__(self, kind, value, trace):
        if kind is not None and issubclass(kind, Failure):
            log(self.output())
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.watcher is not None:
            self._remove_left()
        return False


def children():
    """Our live child processes (pid -> command line); zombies are reaped on the way."""
    me = os.getpid()
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
            fields = stat[stat.rindex(")") + 2:].split()
            state, ppid = fields[0], int(fields[1])
            if ppid != me:
                continue
            if state == "Z":
                os.waitpid(int(entry), os.WNOHANG)
                continue
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                found[int(entry)] = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except (OSError, ValueError, ChildProcessError):
            continue
    return found


def expect_nothing_left(keep, within, what):
    """Every process of ours but those in keep must be gone within the given seconds."""
    deadline = time.monotonic() + within
    while True:
        left = {pid: cmd for pid, cmd in children().items() if pid not in keep}
        if not left:
            return
        if time.monotonic() > deadline:
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            raise Failure("%s left processes running: %s" % (what, "; ".join("%d %s" % kv for kv in left.items())))
        time.sleep(0.1)


def screenshot(fbdir, path, window):
    """Saves the screen as a PNG and returns how many colours the window's area holds."""
    width, height, rows = xwd_png.read_xwd(os.path.join(fbdir, "Xvfb_screen0"))
    xwd_png.write_png(path, width, height, rows)
    x, y, w, h = window
    area = xwd_png.crop(rows, x, y, min(w, width - x), min(h, height - y))
    return xwd_png.colour_count(area[::2])


def expect_page(fbdir, path, window, what):
    """The page builds its panel after it reports ready: looks until it is drawn."""
    deadline = time.monotonic() + DRAW_TIMEOUT
    while True:
        time.sleep(1.0)
        colours = screenshot(fbdir, path, window)
        if colours >= PAGE_COLOURS or time.monotonic() > deadline:
            break
    log("%s: screenshot %s (%d colours)" % (what, path, colours))
    check(colours >= PAGE_COLOURS, "%s: the window shows %d colours, not the page's panel (see %s)" % (what, colours, path))


def editor_windows(xd):
    """The host's window, the window it gives the editor, and the editor's own: the web view's
    window sits in the editor's, inside the embedding's."""
    for top in xd.children(xd.root):
        if xd.name(top) != "Velorin":
            continue
        views = xd.find("velorin-web-view", top)
        if views:
            editor = xd.parent(xd.parent(views[0]))
            return top, xd.parent(editor), editor
    raise Failure("no host window holds the editor's web view")


def expect_fit(host, xd, what, size=None):
    """The window the host gives the editor, the editor's window and the page's layout all come to
    `size` (by default, the size the host gives). Returns the editor's area on the screen."""
    _, given, editor = editor_windows(xd)
    deadline = time.monotonic() + FIT_TIMEOUT
    while True:
        outer, inner, page = xd.size(given), xd.size(editor), host.latest(LAYOUT)
        wanted = size or outer
        if outer == wanted and inner == wanted and page == "%d x %d in an editor of %d x %d" % (wanted + wanted):
            log("%s: the host gives the editor %d x %d, and the page lays out at that size" % ((what,) + wanted))
            return xd.origin(editor) + wanted
        check(host.proc.poll() is None, "%s ended while its editor was being sized" % what)
        check(time.monotonic() < deadline, "%s: the host gives the editor %s, the editor's window is %s, the page lays "
                                           "out at %s (wanted %s)" % (what, outer, inner, page, wanted))
        host.wait_for_news(0.2)


def shrink_to_smallest(host, xd, what):
    """Makes the host's window as small as the editor goes, as a window manager would at the
    player's request; the editor and its page must follow. Returns the editor's area."""
    top, given, _ = editor_windows(xd)
    (tw, th), (gw, gh) = xd.size(top), xd.size(given)
    target = (SMALLEST[0] + tw - gw, SMALLEST[1] + th - gh)
    smallest = xd.smallest(top)
    check(smallest is not None and smallest[0] <= target[0] and smallest[1] <= target[1],
          "%s: its window goes no smaller than %s, not %s for the editor's smallest size" % (what, smallest, target))
    xd.resize(top, *target)
    return expect_fit(host, xd, what + " at the editor's smallest size", SMALLEST)


def web_view_pid(host):
    line = host.wait_for("the web view's window is embedded (process ", READY_TIMEOUT)
    pid = int(line.rsplit("(process ", 1)[1].rstrip(")"))
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        check(b"velorin-web-view" in f.read(), "process %d is not the web-view program" % pid)
    return pid


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ", 1)[1][0] != "Z"
    except OSError:
        return False


def wav_peak(path):
    with wave.open(path) as w:
        check(w.getsampwidth() == 2, "unexpected recording format")
        data = w.readframes(w.getnframes())
    samples = memoryview(data).cast("h")
    return max((abs(s) for s in samples), default=0) / 32768.0


def jack_ports(env):
    return subprocess.run(["jack_lsp"], env=env, capture_output=True, text=True, timeout=20).stdout.split()


def play_note(env, client, work):
    """Plays a held C4 through JACK MIDI into the host and returns the peak of what it sounds."""
    seq = subprocess.Popen(["jack_midiseq", "velorin-test-notes", "48000", "0", "60", "36000"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 20
        while "velorin-test-notes:out" not in jack_ports(env):
            check(time.monotonic() < deadline and seq.poll() is None, "the note sequencer did not start")
            time.sleep(0.1)
        subprocess.run(["jack_connect", "velorin-test-notes:out", client + ":in"], env=env, check=True, timeout=20)
        recording = os.path.join(work, "note.wav")
        subprocess.run(["jack_rec", "-f", recording, "-d", "2", client + ":audio_out_1", client + ":audio_out_2"],
                       env=env, check=True, timeout=60, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return wav_peak(recording)
    finally:
        seq.terminate()
        seq.wait(timeout=20)


class Jack:
    """JACK's dummy driver, for the time of a with block; its server's name goes into env."""

    def __init__(self, env, work, keep):
        self.env, self.keep = env, keep
        env["JACK_DEFAULT_SERVER"] = "velorin-test-%d" % os.getpid()
        self.proc = subprocess.Popen(["jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"], env=env,
                                     stdout=open(os.path.join(work, "jackd.log"), "w"), stderr=subprocess.STDOUT)
        keep.add(self.proc.pid)

    def __enter__(self):
        # A server of another program starting at the same moment can fail our first client once;
        # the server itself lives on, so ask again.
        for attempt in range(3):
            waited = subprocess.run(["jack_wait", "-w", "-t", "20"], env=self.env, timeout=30,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if waited.returncode == 0:
                return self
            check(self.proc.poll() is None, "the JACK server ended while starting")
        raise subprocess.CalledProcessError(waited.returncode, waited.args)

    def __exit__(self, kind, value, trace):
        self.proc.terminate()
        self.proc.wait(timeout=30)
        self.keep.discard(self.proc.pid)
        return False


def run_jalv(args, env, fbdir, work, keep):
    env = dict(env, LV2_PATH=os.path.dirname(os.path.abspath(args.target)))
    xd = x_windows.Display()
    client = "velorin-host"
    with Jack(env, work, keep):
        with Host("jalv, first opening", ["jalv.gtk3", "--jack-name", client, "-x", LV2_URI], env, work,
                  leaves=JALV_FOLDERS) as host:
            pid = web_view_pid(host)
            host.wait_for("the page is ready", READY_TIMEOUT)
            area = expect_fit(host, xd, "jalv", (1360, 860))
            expect_page(fbdir, os.path.join(args.screenshots, "jalv-editor.png"), area, "jalv")
            peak = play_note(env, client, work)
            log("jalv: the note through JACK peaks at %.3f" % peak)
            check(peak > 0.01, "the note played through JACK MIDI made no sound (peak %.4f)" % peak)
            area = shrink_to_smallest(host, xd, "jalv")
            expect_page(fbdir, os.path.join(args.screenshots, "jalv-editor-smallest.png"), area, "jalv at its smallest")
            host.terminate("jalv")
            expect_nothing_left(keep, GONE_TIMEOUT, "jalv, quit")
            check(not alive(pid), "the web view outlived jalv")

        with Host("jalv, opened again", ["jalv.gtk3", "--jack-name", client, "-x", LV2_URI], env, work,
                  leaves=JALV_FOLDERS) as host:
            pid = web_view_pid(host)
            host.wait_for("the page is ready", READY_TIMEOUT)
            area = expect_fit(host, xd, "jalv again", (1360, 860))
            expect_page(fbdir, os.path.join(args.screenshots, "jalv-editor-again.png"), area, "jalv again")
            # Killed: nothing runs in the host to close the editor.
            host.proc.kill()
            host.proc.wait(timeout=60)
            expect_nothing_left(keep, GONE_TIMEOUT, "jalv, killed")
            check(not alive(pid), "the web view outlived the killed jalv")
            deadline = time.monotonic() + GONE_TIMEOUT
            while any(p.startswith(client + ":") for p in jack_ports(env)):
                check(time.monotonic() < deadline, "JACK kept the killed host's client")
                time.sleep(0.2)
    xd.close()


def run_jalv_qt5(args, env, fbdir, work, keep):
    env = dict(env, LV2_PATH=os.path.dirname(os.path.abspath(args.target)))
    xd = x_windows.Display()
    with Jack(env, work, keep):
        with Host("jalv.qt5", ["jalv.qt5", LV2_URI], env, work, leaves=JALV_FOLDERS) as host:
            pid = web_view_pid(host)
            host.wait_for("the page is ready", READY_TIMEOUT)
            # Qt opens the window at two thirds of the screen, smaller than the editor asks for.
            area = expect_fit(host, xd, "jalv.qt5")
            check(area[2:] != (1360, 860), "jalv.qt5 gave the editor its own first size, which this check needs not to be")
            expect_page(fbdir, os.path.join(args.screenshots, "jalv-qt5-editor.png"), area, "jalv.qt5")
            area = shrink_to_smallest(host, xd, "jalv.qt5")
            expect_page(fbdir, os.path.join(args.screenshots, "jalv-qt5-editor-smallest.png"), area,
                        "jalv.qt5 at its smallest")
            host.terminate("jalv.qt5")
            expect_nothing_left(keep, 10, "jalv.qt5, quit")
            check(not alive(pid), "the web view outlived jalv.qt5")
    xd.close()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listens(port):
    with socket.socket() as s:
        s.settimeout(5)
        return s.connect_ex(("127.0.0.1", port)) == 0


def run_standalone(args, env, fbdir, work, keep):
    window = (0, 0) + SCREEN  # the program centres its window
    # WebKit lists its pages for inspection on a TCP port to anyone who asks, when its environment says so.
    inspector = free_port()
    env = dict(env, WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:%d" % inspector)
    with Host("standalone", [os.path.abspath(args.target)], env, work) as host:
        pid = web_view_pid(host)
        host.wait_for("the page is ready", READY_TIMEOUT)
        check(not listens(inspector), "the web view lists the page for inspection at port %d" % inspector)
        expect_page(fbdir, os.path.join(args.screenshots, "standalone-editor.png"), window, "standalone")
        host.terminate("the Standalone program")
        expect_nothing_left(keep, GONE_TIMEOUT, "the Standalone program, stopped")
        check(not alive(pid), "the web view outlived the Standalone program")


def run_standalone_without_web_view(args, env, fbdir, work, keep):
    alone = os.path.join(work, "alone")
    os.makedirs(alone)
    program = os.path.join(alone, os.path.basename(args.target))
    shutil.copy2(args.target, program)
    with Host("standalone without its web view", [program], env, work) as host:
        line = None
        deadline = time.monotonic() + READY_TIMEOUT
        while line is None:
            check(time.monotonic() < deadline, "no reason was given for the missing web view")
            with host.cond:
                line = next((l for l in host.lines if FALLBACK in l), None)
                if line is None:
                    host.cond.wait(0.5)
            check(host.proc.poll() is None, "the Standalone program ended without its web view")
        log("standalone without its web view: %s" % line)
        check("velorin-web-view is missing" in line, "the reason does not name the missing program: " + line)
        time.sleep(1.0)
        colours = screenshot(fbdir, os.path.join(args.screenshots, "standalone-address.png"), (0, 0) + SCREEN)
        check(colours < PAGE_COLOURS, "the window shows %d colours, more than the address alone" % colours)
        host.terminate("the Standalone program without its web view")
        expect_nothing_left(keep, GONE_TIMEOUT, "the Standalone program without its web view")


def inner(args):
    libc = ctypes.CDLL(None, use_errno=True)
    check(libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0, "cannot become a subreaper")
    work = tempfile.mkdtemp(prefix="velorin-host-test-")
    os.makedirs(args.screenshots, exist_ok=True)
    # Everything the plug-in and the web view keep goes to this run's own folders.
    env = dict(os.environ)
    for key, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                     ("XDG_CACHE_HOME", "cache"), ("VELORIN_PATCH_DIR", "patches")):
        env[key] = os.path.join(work, sub)
        os.makedirs(env[key], exist_ok=True)
    env["VELORIN_EDITOR_TRACE"] = "1"
    env.pop("VELORIN_EDITOR_IN_BROWSER", None)
    keep = set()
    started = time.monotonic()
    try:
        if args.host == "jalv":
            run_jalv(args, env, args.fbdir, work, keep)
        elif args.host == "jalv.qt5":
            run_jalv_qt5(args, env, args.fbdir, work, keep)
        else:
            run_standalone(args, env, args.fbdir, work, keep)
            run_standalone_without_web_view(args, env, args.fbdir, work, keep)
        log("%s: passed in %.1f s" % (args.host, time.monotonic() - started))
        return 0
    except (Failure, subprocess.SubprocessError) as e:
        log("FAILED: %s" % e)
        for name in sorted(os.listdir(work)):
            if name.endswith(".log"):
                log("--- %s" % name)
                with open(os.path.join(work, name), errors="replace") as f:
                    log(f.read()[-4000:])
        return 1
    finally:
        for pid in children():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("host", choices=["jalv", "jalv.qt5", "standalone"])
    parser.add_argument("target", help="the LV2 bundle's folder, or the Standalone program")
    parser.add_argument("--screenshots", required=True)
    parser.add_argument("--fbdir", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.fbdir:
        return inner(args)

    needed = ["xvfb-run", "xauth"] + {"jalv": ["jalv.gtk3", "jackd", "jack_midiseq", "jack_rec"],
                                      "jalv.qt5": ["jalv.qt5", "jackd"]}.get(args.host, [])
    missing = [tool for tool in needed if shutil.which(tool) is None]
    if missing:
        print("skipped: %s not installed (scripts/setup.sh --tests installs them)" % ", ".join(missing))
        return 77
    fbdir = tempfile.mkdtemp(prefix="velorin-host-screen-")
    try:
        # A display number of its own to start from, so that runs side by side do not race for one.
        server = 100 + os.getpid() % 800
        command = ["xvfb-run", "-a", "-n", str(server), "-s", "-screen 0 %dx%dx24 -fbdir %s -noreset" % (SCREEN + (fbdir,)),
                   sys.executable, os.path.abspath(__file__), args.host, args.target, "--screenshots",
                   os.path.abspath(args.screenshots), "--fbdir", fbdir]
        return subprocess.run(command).returncode
    finally:
        shutil.rmtree(fbdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

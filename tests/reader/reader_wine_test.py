#!/usr/bin/env python3
"""End-to-end tests of qwreader.exe under Wine, on an Xvfb display of their own.

Each case builds a reader from a small book (pictures and text) with `qwbook-cli build-exe`
(or, where the CLI has none yet, with the test tool make_reader over the exebuilder API),
starts it with the window at the screen's top-left corner, and looks at the screen:

  shows     the cover at start; -> turns to spread 2, which matches `qwbook-cli render` of
            the same spread within the tolerance below; 4 and Enter go to page 4; <- turns back
  drag      a drag from the right page's corner to the left turns forward, one from the left
            corner to the right turns back
  modes     ms5 (the blinds) chosen in the right-click menu turns the open book, and the
            spread it leaves matches the render
  password  a reader with a reading password ends after three wrong ones (exit 2) and shows
            the book after the right one
  damaged   a reader whose book resource is cut in half, and one without a book, each say so
            on stderr and exit with 1, without waiting for anyone

The reader prints "spread N" whenever the book comes to rest (QWREADER_TRACE=1), so a case waits
for that line rather than for a time. Everything started here runs in its own process group and
is killed at the end, the Wine server of the prefix included.

Usage: reader_wine_test.py CASE --cli QWBOOK_CLI --reader QWREADER_EXE --workdir DIR
                           --prefix WINEPREFIX [--prefix-script SCRIPT] [--make-reader TOOL]
Exit 0 on success, 77 when something the test needs is missing (ctest SKIP_RETURN_CODE).
"""

import argparse
import os
import queue
import shutil
import signal
import subprocess
import sys
import threading
import time

SKIP = 77
KEY = (230, 230, 255)

# The two backends smooth edges and draw glyphs differently: a pixel counts as different when a
# channel differs by more than CHANNEL_TOLERANCE, and the spread matches when at most
# MAX_DIFFERENT_SHARE of the compared pixels differ and the mean difference stays under
# MAX_MEAN_DIFFERENCE.
CHANNEL_TOLERANCE = 48
# Measured on Wine 8 with the prefix of scripts/wine-prefix.sh: 0.0 to 0.3 % and a mean of 0.4 to
# 0.7 (page text and the gutter's gradient account for most of it).
MAX_DIFFERENT_SHARE = 0.01
MAX_MEAN_DIFFERENCE = 2.5

WINDOW_W, WINDOW_H = 640, 480  # the book's window; the canvas is 2 pixels larger


class Skip(Exception):
    pass


def run(cmd, **kw):
    kw.setdefault("check", True)
    kw.setdefault("stdout", subprocess.PIPE)
    kw.setdefault("stderr", subprocess.PIPE)
    kw.setdefault("timeout", 120)
    result = subprocess.run(cmd, **kw)
    return result


def cli(args, *rest, stdin=None):
    r = run([args.cli, *rest], check=False, input=stdin)
    if r.returncode != 0:
        raise AssertionError("qwbook-cli %s failed: %s" % (" ".join(rest), r.stderr.decode(errors="replace")))
    return r.stdout.decode(errors="replace")


# --- pictures ----------------------------------------------------------------------------------

def read_rgb(path, width=None, height=None):
    """The picture as (width, height, bytes of RGB)."""
    size = run(["identify", "-format", "%w %h", path]).stdout.decode().split()
    w, h = int(size[0]), int(size[1])
    raw = run(["convert", path, "-depth", "8", "rgb:-"]).stdout
    return w, h, raw


class Picture:
    def __init__(self, path):
        self.w, self.h, self.raw = read_rgb(path)

    def at(self, x, y):
        i = (y * self.w + x) * 3
        return tuple(self.raw[i:i + 3])


def screenshot(display, path):
    run(["import", "-display", ":%d" % display, "-window", "root", path])
    return Picture(path)


def close(a, b, tolerance=CHANNEL_TOLERANCE):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def compare_window(shot, render, left=0, right=None):
    """Difference between the window at (0, 0) on the screen and a render of the canvas, whose
    pixel (x + 1, y + 1) the window shows at (x, y). Pixels the render leaves in the colour key
    are see-through on the screen and not compared."""
    right = WINDOW_W if right is None else right
    compared = different = 0
    total = 0
    for y in range(WINDOW_H):
        for x in range(left, right):
            want = render.at(x + 1, y + 1)
            if want == KEY:
                continue
            got = shot.at(x, y)
            d = max(abs(p - q) for p, q in zip(want, got))
            compared += 1
            total += d
            if d > CHANNEL_TOLERANCE:
                different += 1
    share = different / max(compared, 1)
    mean = total / max(compared, 1)
    return compared, share, mean


def assert_matches(shot, render, what, **kw):
    compared, share, mean = compare_window(shot, render, **kw)
    print("%s: %d pixels compared, %.2f%% differ by more than %d, mean difference %.2f "
          "(allowed %.1f%% and %.1f)" % (what, compared, 100 * share, CHANNEL_TOLERANCE, mean,
                                         100 * MAX_DIFFERENT_SHARE, MAX_MEAN_DIFFERENCE), flush=True)
    if compared < WINDOW_W * WINDOW_H // 8:
        raise AssertionError("%s: too few pixels to compare (%d)" % (what, compared))
    if share > MAX_DIFFERENT_SHARE or mean > MAX_MEAN_DIFFERENCE:
        raise AssertionError("%s: the screen does not match the render" % what)


# --- the book ----------------------------------------------------------------------------------

def make_pictures(workdir):
    """Six page pictures (the first the cover) with large flat areas and a few hard edges."""
    pictures = []
    colours = ["#c03030", "#3070c0", "#30a050", "#d0a020", "#8040b0", "#208080"]
    w, h = WINDOW_W // 2, WINDOW_H
    for i, colour in enumerate(colours):
        path = os.path.join(workdir, "page%d.png" % (i + 1))
        run(["convert", "-size", "%dx%d" % (w, h), "xc:%s" % colour,
             "-fill", "white", "-draw", "rectangle 40,60 %d,%d" % (w - 40, 200),
             "-fill", "black", "-draw", "circle %d,%d %d,%d" % (w // 2, 330, w // 2 + 50 + 5 * i, 330),
             path])
        pictures.append(path)
    return pictures


def make_book(args, workdir):
    book = os.path.join(workdir, "book.qwb")
    if os.path.exists(book):
        os.remove(book)
    cli(args, "new", book)
    cli(args, "settings", book, "--set", "width=%d" % WINDOW_W, "--set", "height=%d" % WINDOW_H)
    pictures = make_pictures(workdir)
    cli(args, "set-picture", book, "--page", "2", pictures[0])
    cli(args, "set-picture", book, "--page", "3", pictures[1])  # the blank book's first page
    cli(args, "add-pictures", book, *pictures[2:])
    cli(args, "set-text", book, "--page", "3", stdin="Page three: 文字 123\n".encode())
    return book


def build_reader(args, workdir, book, reading_password=None, name="book.exe"):
    exe = os.path.join(workdir, name)
    if not args.build_exe:
        r = run([args.make_reader, book, exe, args.reader] + ([reading_password] if reading_password else []),
                check=False)
        if r.returncode != 0:
            raise AssertionError("make_reader failed: %s" % r.stderr.decode(errors="replace"))
        return exe
    extra = ["--password-stdin"] if reading_password else []
    stdin = (reading_password + "\n").encode() if reading_password else None
    cli(args, "build-exe", book, "-o", exe, "--reader-program", args.reader, *extra, stdin=stdin)
    return exe


# --- Wine and X --------------------------------------------------------------------------------

class Session:
    """An Xvfb display and the reader under Wine, both killed (with their process groups) on exit."""

    def __init__(self, args, workdir):
        self.args = args
        self.workdir = workdir
        self.display = None
        self.procs = []
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": args.prefix,
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "QWREADER_AT_ORIGIN": "1",
            "QWREADER_NO_DIALOGS": "1",
            "QWREADER_TRACE": "1",
        })
        self.lines = queue.Queue()
        self.reader = None

    def __enter__(self):
        # Xvfb picks a free display itself and says which (-displayfd), so tests and other
        # programs running side by side never meet on one.
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-br",
                                 "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        self.procs.append(xvfb)
        number = b""
        deadline = time.time() + 30
        while not number.endswith(b"\n"):
            if time.time() > deadline:
                raise AssertionError("Xvfb did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise AssertionError("Xvfb exited at start")
            number += chunk
        os.close(read_end)
        self.display = int(number)
        self.env["DISPLAY"] = ":%d" % self.display
        return self

    def __exit__(self, *exc):
        for p in reversed(self.procs):
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30, check=False)

    def start_reader(self, exe, extra_env=None):
        env = dict(self.env)
        env.update(extra_env or {})
        self.reader = subprocess.Popen(["wine", exe], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       start_new_session=True, cwd=self.workdir)
        self.procs.append(self.reader)
        threading.Thread(target=self._pump, args=(self.reader.stdout,), daemon=True).start()
        return self.reader

    def _pump(self, stream):
        for raw in stream:
            self.lines.put(raw.decode(errors="replace").strip())

    def wait_for(self, line, timeout=60):
        deadline = time.time() + timeout
        seen = []
        while time.time() < deadline:
            try:
                got = self.lines.get(timeout=0.5)
            except queue.Empty:
                if self.reader.poll() is not None:
                    err = self.reader.stderr.read().decode(errors="replace")
                    raise AssertionError("the reader exited with %d before %r; stderr: %s"
                                         % (self.reader.returncode, line, err[-2000:]))
                continue
            seen.append(got)
            if got == line:
                return
        raise AssertionError("no %r within %d s; the reader said %r" % (line, timeout, seen))

    def xdotool(self, *cmd):
        run(["xdotool", *cmd], env=self.env)

    def shot(self, name):
        # The window is painted after the step that reported the rest; give it a moment to reach
        # the X server.
        time.sleep(0.5)
        return screenshot(self.display, os.path.join(self.workdir, name))


def render(args, workdir, book, spread):
    out = os.path.join(workdir, "render-%d.png" % spread)
    cli(args, "render", book, "--spread", str(spread), "-o", out)
    return Picture(out)


def drag(session, x0, x1, y, steps=12):
    """Press at x0, move to x1 in steps and let go at once: the page, still behind the pointer,
    keeps its speed and finishes the turn. (One held level with the pointer stays where it is,
    as in the viewer.)"""
    session.xdotool("mousemove", str(x0), str(y))
    session.xdotool("mousedown", "1")
    for i in range(1, steps + 1):
        session.xdotool("mousemove", str(x0 + (x1 - x0) * i // steps), str(y))
        time.sleep(0.02)
    session.xdotool("mouseup", "1")


# --- cases -------------------------------------------------------------------------------------

def case_shows(args, workdir):
    book = make_book(args, workdir)
    exe = build_reader(args, workdir, book)
    with Session(args, workdir) as s:
        s.start_reader(exe)
        s.wait_for("spread 1", timeout=90)
        shot = s.shot("cover.png")
        cover = render(args, workdir, book, 1)
        # The closed book: the cover on the right half, the left half see-through.
        assert_matches(shot, cover, "cover (right half)", left=WINDOW_W // 2 + 4)
        left = shot.at(WINDOW_W // 4, WINDOW_H // 2)
        if close(left, cover.at(3 * WINDOW_W // 4, WINDOW_H // 2), 16):
            raise AssertionError("the left half of the closed book shows %r, not the desktop" % (left,))

        # No window manager: the keys go to the window under the pointer.
        s.xdotool("mousemove", str(WINDOW_W // 2), str(WINDOW_H // 2))
        s.xdotool("key", "Right")
        s.wait_for("spread 2")
        assert_matches(s.shot("spread2.png"), render(args, workdir, book, 2), "spread 2 after Right")

        # Page 4 (numbers start after the cover's spread): pages 5 and 6 of the book, spread 3.
        s.xdotool("key", "4", "Return")
        s.wait_for("spread 3")
        assert_matches(s.shot("typed.png"), render(args, workdir, book, 3), "spread 3 after 4 and Enter")

        s.xdotool("key", "Left")  # a key while a page turns is refused, as in the viewer
        s.wait_for("spread 2")
        s.xdotool("key", "Left")
        s.wait_for("spread 1")
        assert_matches(s.shot("back.png"), cover, "spread 1 after Left", left=WINDOW_W // 2 + 4)


def case_drag(args, workdir):
    book = make_book(args, workdir)
    exe = build_reader(args, workdir, book)
    with Session(args, workdir) as s:
        s.start_reader(exe)
        s.wait_for("spread 1", timeout=90)
        y = WINDOW_H - 30
        drag(s, WINDOW_W - 10, 40, y)  # the cover's corner over to the left: opens the book
        s.wait_for("spread 2")
        drag(s, WINDOW_W - 10, 40, y)
        s.wait_for("spread 3")
        assert_matches(s.shot("dragged.png"), render(args, workdir, book, 3), "spread 3 after two drags")
        drag(s, 10, WINDOW_W - 40, y)  # the left page back to the right
        s.wait_for("spread 2")


def wait_for_window(session, name, timeout=60, besides=()):
    """Waits for a visible window of that name other than those in `besides`; returns its id."""
    deadline = time.time() + timeout
    while True:
        found = run(["xdotool", "search", "--onlyvisible", "--name", name], env=session.env, check=False)
        fresh = [w for w in found.stdout.split() if w not in besides] if found.returncode == 0 else []
        if fresh:
            return fresh[0]
        if time.time() > deadline:
            raise AssertionError("no window %r within %d s" % (name, timeout))
        if session.reader.poll() is not None:
            raise AssertionError("the reader exited with %d before showing %r" % (session.reader.returncode, name))
        time.sleep(0.3)


def type_password(session, text, answered=()):
    """Types into a password prompt that is not one already answered; returns its window id.
    A loaded machine may still show the last prompt when the next is asked for."""
    window = wait_for_window(session, "请输入密码", besides=answered)
    time.sleep(0.5)
    # The prompt (300 x 150) is centred on the 1024 x 768 screen: a click in its text box gives
    # that box the keys.
    session.xdotool("mousemove", "512", "395")
    session.xdotool("click", "1")
    session.xdotool("type", "--delay", "50", text)
    session.xdotool("key", "Return")
    return window


def case_password(args, workdir):
    book = make_book(args, workdir)
    exe = build_reader(args, workdir, book, reading_password="qw123")
    with Session(args, workdir) as s:
        p = s.start_reader(exe)
        answered = []
        for attempt in range(3):
            time.sleep(0 if attempt == 0 else 1.0)
            if p.poll() is not None:
                break
            answered.append(type_password(s, "wrong%d" % attempt, answered))
        try:
            p.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise AssertionError("three wrong passwords did not end the reader")
        err = p.stderr.read().decode(errors="replace")
        print("three wrong passwords: exit %d, stderr %r" % (p.returncode, err.strip()[-200:]), flush=True)
        if p.returncode != 2 or "密码" not in err:
            raise AssertionError("three wrong passwords: exit %d, stderr %r" % (p.returncode, err))
        if any(line.startswith("spread") for line in list(s.lines.queue)):
            raise AssertionError("the book showed before its password was given")

        s.start_reader(exe)
        type_password(s, "qw123")
        s.wait_for("spread 1", timeout=60)


def case_modes(args, workdir):
    book = make_book(args, workdir)
    exe = build_reader(args, workdir, book)
    with Session(args, workdir) as s:
        s.start_reader(exe)
        s.wait_for("spread 1", timeout=90)
        # The right-click menu, by keys: 翻页模式 is its fourth item, ms5 the sixth of that submenu.
        s.xdotool("mousemove", str(3 * WINDOW_W // 4), str(WINDOW_H // 2))
        s.xdotool("click", "3")
        time.sleep(0.5)
        s.xdotool("key", "Down", "Down", "Down", "Down", "Right")
        time.sleep(0.3)
        s.xdotool("key", "Down", "Down", "Down", "Down", "Down", "Return")
        s.wait_for("mode 5")
        s.xdotool("mousemove", str(WINDOW_W // 2), str(WINDOW_H // 2))
        s.xdotool("key", "Right")  # opening the book is always the curl
        s.wait_for("spread 2")
        s.xdotool("key", "Right")  # ms5, the blinds
        s.wait_for("spread 3")
        assert_matches(s.shot("blinds.png"), render(args, workdir, book, 3), "spread 3 after the blinds")
        s.xdotool("key", "Left")
        s.wait_for("spread 2")
        assert_matches(s.shot("blinds-back.png"), render(args, workdir, book, 2), "spread 2 after the blinds back")


def cut_book_resource(exe, out):
    """A copy of `exe` whose RT_RCDATA 100 keeps only the first half of its bytes."""
    sys.path.insert(0, "/usr/lib/python3/dist-packages")
    try:
        import pefile
    except ImportError:
        raise Skip("python3-pefile is not installed")
    pe = pefile.PE(exe)
    for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if rtype.id != 10:
            continue
        for name in rtype.directory.entries:
            if name.id != 100:
                continue
            for lang in name.directory.entries:
                lang.data.struct.Size = lang.data.struct.Size // 2
                pe.write(out)
                return
    raise AssertionError("%s has no RT_RCDATA 100" % exe)


def case_damaged(args, workdir):
    book = make_book(args, workdir)
    exe = build_reader(args, workdir, book)
    damaged = os.path.join(workdir, "damaged.exe")
    cut_book_resource(exe, damaged)
    bare = os.path.join(workdir, "bare.exe")
    shutil.copyfile(args.reader, bare)
    with Session(args, workdir) as s:
        for path, what in ((damaged, "a book cut in half"), (bare, "no book")):
            p = s.start_reader(path)
            try:
                p.wait(timeout=90)
            except subprocess.TimeoutExpired:
                raise AssertionError("the reader with %s did not exit" % what)
            err = p.stderr.read().decode(errors="replace")
            print("%s: exit %d, stderr %r" % (what, p.returncode, err.strip()[-300:]), flush=True)
            if p.returncode != 1:
                raise AssertionError("the reader with %s exited with %d, not 1" % (what, p.returncode))
            if "qwreader: " not in err or "RT_RCDATA 100" not in err:
                raise AssertionError("the reader with %s did not say why: %r" % (what, err))


CASES = {"shows": case_shows, "drag": case_drag, "modes": case_modes, "password": case_password,
         "damaged": case_damaged}


def prepare_prefix(args):
    marker = os.path.join(args.prefix, ".qwreader-ready")
    if os.path.exists(marker):
        return
    os.makedirs(args.prefix, exist_ok=True)
    env = dict(os.environ, WINEPREFIX=args.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    if args.prefix_script and os.path.exists(args.prefix_script):
        run(["bash", args.prefix_script, args.prefix], env=env, timeout=600, stdout=None, stderr=None)
    else:
        run(["wineboot", "-i"], env=env, timeout=600)
        run(["wineserver", "-w"], env=env, timeout=600)
    open(marker, "w").close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES) + ["prefix"])
    parser.add_argument("--cli", required=True)
    parser.add_argument("--reader", required=True)
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--prefix-script")
    parser.add_argument("--make-reader", help="writes a reader where qwbook-cli has no build-exe")
    args = parser.parse_args()
    try:
        for tool in ("wine", "wineserver", "Xvfb", "xdotool", "import", "convert", "identify"):
            if not shutil.which(tool):
                raise Skip("%s is not installed" % tool)
        for path in (args.cli, args.reader):
            if not os.path.exists(path):
                raise Skip("%s does not exist" % path)
        # build-exe is used when it takes what the cases pass it; else the test tool.
        help_run = run([args.cli, "build-exe", "--help"], check=False)
        help_text = help_run.stdout.decode(errors="replace")
        args.build_exe = help_run.returncode == 0 and all(
            option in help_text for option in ("-o", "--reader-program", "--password-stdin"))
        if not args.build_exe and not (args.make_reader and os.path.exists(args.make_reader)):
            raise Skip("this qwbook-cli cannot build a reader (no build-exe) and no make_reader is given")
        if args.case == "prefix":
            prepare_prefix(args)
            return 0
        if not os.path.exists(os.path.join(args.prefix, ".qwreader-ready")):
            prepare_prefix(args)
        workdir = os.path.join(args.workdir, args.case)
        shutil.rmtree(workdir, ignore_errors=True)
        os.makedirs(workdir)
        CASES[args.case](args, workdir)
        print("ok", flush=True)
        return 0
    except Skip as e:
        print("skipped: %s" % e, flush=True)
        return SKIP


if __name__ == "__main__":
    sys.exit(main())

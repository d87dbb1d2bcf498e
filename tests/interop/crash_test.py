#!/usr/bin/env python3
"""Kills a writing qwbook-cli with SIGKILL at random points of its statements, many times.
After every kill the book must open, `check` must pass, and the rows must be exactly those of
the statements that reported success, plus, at most, the one statement that was killed (a
statement is atomic: all of it or none of it).

Then deletes half the rows and kills inserts that take the pages those deletes gave back: each
time the same holds, and the file does not grow. After both phases mdbtools and mdb-reader must
read exactly the pictures of the committed statements too.

Then kills `add-pictures` of a list of pictures at random points: each time the book must pass
`check` and hold the pictures of a prefix of the list, in order, each as a run to completion
stores it.

Then kills `set-text --from-page` (the text editor's multi-page save, one transaction) at random
points: each time the book must pass `check` and hold either all the old page texts or all the
new ones.

usage: crash_test.py --cli PATH --workdir DIR [--kills N] [--reuse-kills N] [--import-kills N]
                     [--text-kills N] [--seed S]
"""
import argparse
import hashlib
import json
import os
import random
import shutil
import subprocess
import sys
import time

from inputs import make_pictures
from interop_test import rows_mdb_reader, rows_mdbtools


def run(cmd):
    r = subprocess.run(cmd, capture_output=True)
    if r.returncode != 0:
        raise SystemExit("FAILED: %s\n%s%s" % (" ".join(cmd)[:200], r.stdout.decode(errors="replace")[-3000:],
                                                r.stderr.decode(errors="replace")[-3000:]))
    return r.stdout.decode()


def pages(cli, book):
    """编号 -> sha256 of 字段4 ('' for none)."""
    out = {}
    for line in run([cli, "dump", book, "数据表"]).splitlines():
        row = json.loads(line)
        pic = row.get("字段4")
        out[row["编号"]] = pic["sha256"] if isinstance(pic, dict) and pic["bytes"] else ""
    return out


def other_readers_agree(cli, book, model, label):
    """mdbtools and mdb-reader read exactly `model` (编号 -> sha256 of 字段4) in 数据表."""
    for name, rows in (("mdb-reader", rows_mdb_reader(book, "数据表")),
                       ("mdbtools", rows_mdbtools(book, "数据表", {"字段3", "字段4"}))):
        got = {int(r["编号"]): (r.get("字段4") or "") for r in rows}
        if got != model:
            wrong = sorted(n for n in set(got) | set(model) if got.get(n) != model.get(n))
            raise SystemExit("%s: %s reads rows %s unlike the committed statements" % (label, name, wrong[:10]))
    print("crash: %s: mdbtools and mdb-reader read the %d committed rows as written" % (label, len(model)))


def reuse_kills(cli, book, model, pics, span, rnd, kills, seed):
    """Half the rows deleted, then inserts killed at random points: each insert takes pages the
    deletes freed, so the file keeps its size while the book stays sound."""
    ids = sorted(i for i in model if i > 2)
    for n in ids[::2]:
        run([cli, "sql", book, "delete from 数据表 where 编号=%d" % n])
    model = pages(cli, book)
    size = os.path.getsize(book)
    killed = finished = 0
    for k in range(kills):
        path, digest = rnd.choice(pics)
        proc = subprocess.Popen([cli, "sql", book, "insert into 数据表([字段4]) values (?)", "--file", path],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rnd.uniform(0, span * 1.3))
        proc.kill()
        proc.wait()
        run([cli, "check", book])
        now = pages(cli, book)
        extra = set(now) - set(model)
        inserted = (len(extra) == 1 and min(extra) > max(model) and now[min(extra)] == digest
                    and all(now[i] == model[i] for i in model))
        if proc.returncode == 0 and not inserted:
            raise SystemExit("reuse kill %d: an insert that reported success is missing (seed %d)" % (k, seed))
        if now != model and not inserted:
            raise SystemExit("reuse kill %d: the book is neither before nor after the insert (seed %d)" % (k, seed))
        finished += proc.returncode == 0
        killed += proc.returncode != 0
        model = now
    # Fewer inserts than deletes: the freed pages hold them all, but for a page of new row slots
    # or a shared page for pictures' last pieces now and then.
    grown = os.path.getsize(book) - size
    if kills <= len(ids[::2]) and grown > 4 * 4096:
        raise SystemExit("%d inserts after %d deletes grew the file by %d bytes (seed %d)"
                         % (kills, len(ids[::2]), grown, seed))
    print("crash: after %d deletes, %d inserts killed and %d finished; every time the book passed check, "
          "held exactly the committed rows and grew by no more than %d bytes" % (len(ids[::2]), killed, finished, grown))
    return model


def import_kills(cli, workdir, rnd, kills, seed):
    """add-pictures killed at random points; every time a prefix of the pictures is stored."""
    pics = make_pictures(workdir, 20, rnd, prefix="import")
    reference = run([cli, "new", os.path.join(workdir, "import-reference")]).strip()
    t0 = time.monotonic()
    run([cli, "add-pictures", reference] + pics)
    span = time.monotonic() - t0
    stored = pages(cli, reference)
    expected = [stored[i] for i in sorted(stored) if i > 2]
    if len(expected) != len(pics) or "" in expected:
        raise SystemExit("add-pictures stored %d pictures of %d" % (len(expected), len(pics)))
    prefixes = []
    for k in range(kills):
        book = run([cli, "new", os.path.join(workdir, "import-killed")]).strip()
        proc = subprocess.Popen([cli, "add-pictures", book] + pics, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        time.sleep(rnd.uniform(0, span))
        proc.kill()
        proc.wait()
        run([cli, "check", book])
        now = pages(cli, book)
        got = [now[i] for i in sorted(now) if i > 2]
        if got != expected[:len(got)]:
            raise SystemExit("import kill %d: the rows are not a prefix of the pictures in order (seed %d)"
                             % (k, seed))
        if proc.returncode == 0 and len(got) != len(pics):
            raise SystemExit("import kill %d: add-pictures reported success with %d of %d pictures (seed %d)"
                             % (k, len(got), len(pics), seed))
        prefixes.append(len(got))
    print("crash: add-pictures of %d pictures killed %d times; every time the book passed check and held "
          "the first %s of them" % (len(pics), kills, ", ".join(map(str, prefixes))))


def texts(cli, book):
    """编号 -> sha256 of 字段3 as stored (scrambled with a random header per write; '' for none)."""
    out = {}
    for line in run([cli, "dump", book, "数据表"]).splitlines():
        row = json.loads(line)
        text = row.get("字段3")
        out[row["编号"]] = text["sha256"] if isinstance(text, dict) and text["bytes"] else ""
    return out


def text_kills(cli, workdir, rnd, kills, seed):
    """set-text --from-page killed at random points; every time all old or all new texts.

    Stored texts carry a random header, so "new" is judged by which rows differ from the old
    book (exactly those a finished save changes, and the same rows) plus the first and the last
    page read back as text."""
    novel = os.path.join(workdir, "novel.txt")
    with open(novel, "w", encoding="utf-8") as f:
        f.write("".join("old line %d\n" % i for i in range(3000)))
    reference = os.path.join(workdir, "text-reference.qwb")
    run([cli, "novel", novel, "-o", reference])
    edited = os.path.join(workdir, "edited.txt")
    with open(edited, "w", encoding="utf-8") as f:
        f.write("".join("new line %d\n" % i for i in range(1300)))
    old = texts(cli, reference)
    book = os.path.join(workdir, "text-killed.qwb")
    shutil.copyfile(reference, book)
    t0 = time.monotonic()
    with open(edited, "rb") as stdin:
        subprocess.run([cli, "set-text", book, "--from-page", "3"], stdin=stdin, check=True,
                       stdout=subprocess.DEVNULL)
    span = time.monotonic() - t0
    # Most of a run is opening the book; the kills aim at the writing that follows it.
    t0 = time.monotonic()
    run([cli, "pages", reference])
    opening = min(time.monotonic() - t0, span)

    def changed_rows(now):
        return set(now), {i for i in now if now[i] != old.get(i)}
    new_shape = changed_rows(texts(cli, book))
    if not new_shape[1]:
        raise SystemExit("set-text changed no text")
    last_page = max(i for i in old) + 1  # page p holds row 编号 p - 1

    def reads_new(book):
        first = run([cli, "text", book, "--page", "3"])
        last = run([cli, "text", book, "--page", str(last_page)])
        return first.startswith("new line 0\r\n") and last == ""

    outcomes = {"old": 0, "new": 0}
    for k in range(kills):
        shutil.copyfile(reference, book)
        with open(edited, "rb") as stdin:
            proc = subprocess.Popen([cli, "set-text", book, "--from-page", "3"], stdin=stdin,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rnd.uniform(0.7 * opening, span * 1.1))
            proc.kill()
            proc.wait()
        run([cli, "check", book])
        now = texts(cli, book)
        if now == old and proc.returncode != 0:
            outcomes["old"] += 1
        elif changed_rows(now) == new_shape and reads_new(book):
            outcomes["new"] += 1
        else:
            raise SystemExit("text kill %d: the book holds neither all old nor all new texts (seed %d)" % (k, seed))
    print("crash: set-text --from-page killed %d times; every time the book passed check and held all "
          "old texts (%d) or all new ones (%d)" % (kills, outcomes["old"], outcomes["new"]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--workdir", required=True)
    ap.add_argument("--kills", type=int, default=200)
    ap.add_argument("--reuse-kills", type=int, default=40)
    ap.add_argument("--import-kills", type=int, default=8)
    ap.add_argument("--text-kills", type=int, default=12)
    ap.add_argument("--seed", type=int, default=int(time.time()))
    a = ap.parse_args()
    print("seed", a.seed)
    rnd = random.Random(a.seed)
    shutil.rmtree(a.workdir, ignore_errors=True)
    os.makedirs(a.workdir)
    book = run([a.cli, "new", os.path.join(a.workdir, "crash")]).strip()

    pics = []
    for i in range(6):
        data = rnd.randbytes(30000 + 9000 * i)
        path = os.path.join(a.workdir, "pic%d.bin" % i)
        open(path, "wb").write(data)
        pics.append((path, hashlib.sha256(data).hexdigest()))

    model = pages(a.cli, book)
    # How long one statement takes, so that kills land inside statements.
    t0 = time.monotonic()
    run([a.cli, "sql", book, "insert into 数据表([字段4]) values (?)", "--file", pics[0][0]])
    span = max(time.monotonic() - t0, 0.005)
    model = pages(a.cli, book)

    killed = finished = 0
    for k in range(a.kills):
        ids = sorted(i for i in model if i > 2)
        op = rnd.random()
        path, digest = rnd.choice(pics)
        if op < 0.5 or not ids:
            cmd = ["sql", book, "insert into 数据表([字段4]) values (?)", "--file", path]
            after = None  # one new row with a number above every earlier one
        elif op < 0.8:
            n = rnd.choice(ids)
            cmd = ["sql", book, "update 数据表 set [字段4]=? where 编号=%d" % n, "--file", path]
            after = lambda m, n=n, d=digest: {**m, n: d}
        else:
            n = rnd.choice(ids)
            cmd = ["sql", book, "delete from 数据表 where 编号=%d" % n]
            after = lambda m, n=n: {i: v for i, v in m.items() if i != n}
        def is_after(now, model=model, after=after, digest=digest):
            if after is not None:
                return now == after(model)
            extra = set(now) - set(model)
            return (len(extra) == 1 and min(extra) > max(model) and now[min(extra)] == digest
                    and all(now[i] == model[i] for i in model))
        proc = subprocess.Popen([a.cli] + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        time.sleep(rnd.uniform(0, span * 1.3))
        proc.kill()
        proc.wait()
        run([a.cli, "check", book])
        now = pages(a.cli, book)
        if proc.returncode == 0:
            finished += 1
            if not is_after(now):
                raise SystemExit("kill %d: a statement that reported success is missing (seed %d)" % (k, a.seed))
        else:
            killed += 1
            if now != model and not is_after(now):
                raise SystemExit("kill %d: the book is neither before nor after the statement (seed %d)" % (k, a.seed))
        model = now
    print("crash: %d kills inside statements, %d statements finished first; every time the book "
          "opened, passed check and held exactly the committed rows" % (killed, finished))
    other_readers_agree(a.cli, book, model, "after the kills")
    model = reuse_kills(a.cli, book, model, pics, span, rnd, a.reuse_kills, a.seed)
    other_readers_agree(a.cli, book, model, "after the inserts into freed pages")
    import_kills(a.cli, a.workdir, rnd, a.import_kills, a.seed)
    text_kills(a.cli, a.workdir, rnd, a.text_kills, a.seed)


if __name__ == "__main__":
    main()

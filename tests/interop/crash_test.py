#!/usr/bin/env python3
"""Kills a writing qwbook-cli with SIGKILL at random points of its statements, many times.
After every kill the book must open, `check` must pass, and the rows must be exactly those of
the statements that reported success, plus, at most, the one statement that was killed (a
statement is atomic: all of it or none of it).

Then kills `add-pictures` of a list of pictures at random points: each time the book must pass
`check` and hold the pictures of a prefix of the list, in order, each as a run to completion
stores it.

usage: crash_test.py --cli PATH --workdir DIR [--kills N] [--import-kills N] [--seed S]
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--workdir", required=True)
    ap.add_argument("--kills", type=int, default=200)
    ap.add_argument("--import-kills", type=int, default=8)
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
    import_kills(a.cli, a.workdir, rnd, a.import_kills, a.seed)


if __name__ == "__main__":
    main()

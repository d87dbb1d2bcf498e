#!/usr/bin/env python3
"""Checks that the book files we write are real Jet 4 files: the blank book, the same book
after a workload of picture inserts, updates, deletes, inserts into the pages the deletes gave
back, and a compaction, an album made by `add-pictures` and a book made by `novel` must read
identically through our engine (qwbook-cli dump), mdbtools (mdb-tables, mdb-export) and the npm
package mdb-reader, and pass `qwbook-cli check`. After the workload each reader must also return
exactly the pictures and texts the workload wrote, and the inserts after the deletes must reuse
the freed pages instead of growing the file.

usage: interop_test.py --cli PATH --workdir DIR [--inserts N --updates N --deletes N --reinserts N]
"""
import argparse
import csv
import hashlib
import io
import json
import os
import random
import shutil
import subprocess
import sys

from inputs import make_pictures, write_novel

HERE = os.path.dirname(os.path.abspath(__file__))
csv.field_size_limit(1 << 30)  # a picture is one hex field of mdb-export
USER_TABLES = ["配置表", "数据表", "标题表", "插图表"]


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, **kw)
    if r.returncode != 0:
        raise SystemExit("FAILED: %s\n%s%s" % (" ".join(map(str, cmd))[:300],
                                                r.stdout.decode(errors="replace")[-2000:],
                                                r.stderr.decode(errors="replace")[-2000:]))
    return r.stdout.decode()


def norm(v):
    """One comparable text per value: null and empty both become ''."""
    if v is None:
        return ""
    if isinstance(v, bool):
        return "1" if v else "0"
    if isinstance(v, dict):
        return v["sha256"] if v["bytes"] else ""
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    return str(v)


def rows_mdb_reader(book, table):
    out = run(["node", os.path.join(HERE, "mdb_reader_dump.mjs"), book, table], cwd=HERE)
    return [{k: norm(v) for k, v in json.loads(line).items()} for line in out.splitlines() if line]


def rows_mdbtools(book, table, binary_columns):
    out = run(["mdb-export", "-b", "hex", book, table])
    rows = []
    for rec in csv.DictReader(io.StringIO(out)):
        row = {}
        for k, v in rec.items():
            if k in binary_columns and v:
                v = hashlib.sha256(bytes.fromhex(v)).hexdigest()
            row[k] = v
        rows.append(row)
    return rows


def by_key(rows):
    return sorted(rows, key=lambda r: int(r["编号"]))


def check_written(label, reader, rows, written):
    """`written`: 编号 -> {column: normalised value} for every row the workload made; rows of the
    blank book (编号 below 3) are not the workload's."""
    got = {int(r["编号"]): r for r in rows if int(r["编号"]) >= 3}
    if set(got) != set(written):
        raise SystemExit("%s: %s reads rows %s that were not written and misses %s" % (
            label, reader, sorted(set(got) - set(written))[:10], sorted(set(written) - set(got))[:10]))
    for n, want in written.items():
        for column, value in want.items():
            if got[n].get(column) != value:
                raise SystemExit("%s: %s reads %s of row 编号=%d as %r, written %r" % (
                    label, reader, column, n, got[n].get(column), value))


def compare_readers(cli, book, label, written=None):
    tables_mdbtools = set(run(["mdb-tables", "-1", book]).split())
    tables_node = set(run(["node", os.path.join(HERE, "mdb_reader_dump.mjs"), book], cwd=HERE).split())
    info = run([cli, "info", book])
    tables_ours = {l.split()[1] for l in info.splitlines() if l.startswith("table ")}
    for name, tables in (("mdbtools", tables_mdbtools), ("mdb-reader", tables_node), ("ours", tables_ours)):
        if tables != set(USER_TABLES):
            raise SystemExit("%s: %s lists tables %s" % (label, name, sorted(tables)))
    for table in USER_TABLES:
        dumped = [json.loads(l) for l in run([cli, "dump", book, table]).splitlines() if l]
        binary = {k for row in dumped for k, v in row.items() if isinstance(v, dict)}
        ours = by_key([{k: norm(v) for k, v in row.items()} for row in dumped])
        if written is not None and table == "数据表":
            check_written(label, "qwbook-cli", ours, written)
        for name, theirs in (("mdb-reader", rows_mdb_reader(book, table)),
                             ("mdbtools", rows_mdbtools(book, table, binary))):
            theirs = by_key(theirs)
            if written is not None and table == "数据表":
                check_written(label, name, theirs, written)
            if len(theirs) != len(ours):
                raise SystemExit("%s/%s: %s reads %d rows, we read %d" % (label, table, name, len(theirs), len(ours)))
            for a, b in zip(ours, theirs):
                if a != b:
                    diff = {k: (a.get(k), b.get(k)) for k in set(a) | set(b) if a.get(k) != b.get(k)}
                    raise SystemExit("%s/%s row 编号=%s differs from %s: %s" % (label, table, a["编号"], name, diff))
    run([cli, "check", book])
    print("ok %s: %d tables read alike by mdbtools, mdb-reader and qwbook-cli%s; check passes" % (
        label, len(USER_TABLES), "" if written is None else ", each as written"))


def sha(data):
    return hashlib.sha256(data).hexdigest() if data else ""


def workload(cli, book, workdir, inserts, updates, deletes, reinserts, seed=1234):
    """Returns 编号 -> {"字段3": ..., "字段4": ...} as written, normalised as the readers' rows."""
    rnd = random.Random(seed)
    pics = []
    for i in range(8):
        path = os.path.join(workdir, "pic%d.bin" % i)
        with open(path, "wb") as f:
            f.write(rnd.randbytes(40 * 1024 + rnd.randrange(-2000, 2000)))
        pics.append(path)
    digests = {p: sha(open(p, "rb").read()) for p in pics}
    written = {}

    def insert(n):
        pic = rnd.choice(pics)
        run([cli, "sql", book, "insert into 数据表([字段4]) values (?)", "--file", pic])
        written[n] = {"字段3": "", "字段4": digests[pic]}

    for i in range(inserts):
        insert(3 + i)
    ids = list(range(3, 3 + inserts))
    for i in range(updates):
        n = rnd.choice(ids)
        if i % 2:
            pic = rnd.choice(pics)
            run([cli, "sql", book, "update 数据表 set [字段4]=? where 编号=%d" % n, "--file", pic])
            written[n]["字段4"] = digests[pic]
        else:
            text = rnd.randbytes(rnd.randrange(9, 400))
            run([cli, "sql", book, "update 数据表 set [字段3]=? where 编号=%d" % n, "--hex", text.hex()])
            written[n]["字段3"] = sha(text)
    for n in rnd.sample(ids, deletes):
        run([cli, "sql", book, "delete from 数据表 where 编号=%d" % n])
        del written[n]
    # The deletes gave their pages back; new pictures take them before the file grows.
    size = os.path.getsize(book)
    for i in range(reinserts):
        insert(3 + inserts + i)
    grown = os.path.getsize(book) - size
    allowed = 0.1 * min(reinserts, deletes) * 40 * 1024 + max(0, reinserts - deletes) * 12 * 4096
    if grown > allowed:
        raise SystemExit("%d inserts after %d deletes grew the file by %d bytes (allowed %d)"
                         % (reinserts, deletes, grown, allowed))
    print("ok %d inserts after %d deletes grew the file by %d bytes" % (reinserts, deletes, grown))
    for page in (3, 8, 21):
        run([cli, "sql", book, "insert into 标题表([页数]) values (?)", "--text", str(page)])
        run([cli, "sql", book, "update 标题表 set [标题]=? where 页数=%d" % page, "--text", "第%d页的标题" % page])
        run([cli, "sql", book, "update 标题表 set [位置]=? where 页数=%d" % page, "--text", "10,20"])
        run([cli, "sql", book, "insert into 插图表([页数]) values (?)", "--text", str(page)])
        run([cli, "sql", book, "update 插图表 set [插图]=? where 页数=%d" % page, "--file", pics[page % 8]])
    run([cli, "sql", book, "update 配置表 set [页数样式]=? where 编号=1", "--text", "第 * 页 / 总#页"])
    return written


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--workdir", required=True)
    ap.add_argument("--inserts", type=int, default=1000)
    ap.add_argument("--updates", type=int, default=200)
    ap.add_argument("--deletes", type=int, default=300)
    ap.add_argument("--reinserts", type=int, default=300)
    a = ap.parse_args()
    shutil.rmtree(a.workdir, ignore_errors=True)
    os.makedirs(a.workdir)
    blank = run([a.cli, "new", os.path.join(a.workdir, "blank")]).strip()
    if os.path.getsize(blank) != 335872:
        raise SystemExit("the blank book is %d bytes" % os.path.getsize(blank))
    compare_readers(a.cli, blank, "blank book")
    book = os.path.join(a.workdir, "album.qwb")
    shutil.copy(blank, book)
    written = workload(a.cli, book, a.workdir, a.inserts, a.updates, a.deletes, a.reinserts)
    compare_readers(a.cli, book, "after the workload", written)
    run([a.cli, "compact", book])
    compare_readers(a.cli, book, "after compaction", written)

    album = os.path.join(a.workdir, "pictures.qwb")
    run([a.cli, "new", album])
    pictures = make_pictures(a.workdir, 12, random.Random(99), prefix="album")
    run([a.cli, "add-pictures", album] + pictures[:8])
    run([a.cli, "add-pictures", album, "--halves"] + pictures[8:])
    compare_readers(a.cli, album, "album made by add-pictures")

    novel_text = os.path.join(a.workdir, "novel.txt")
    write_novel(novel_text)
    novel = os.path.join(a.workdir, "novel.qwb")
    run([a.cli, "novel", novel_text, "-o", novel])
    compare_readers(a.cli, novel, "book made by novel")
    print("interop: all passed")


if __name__ == "__main__":
    main()

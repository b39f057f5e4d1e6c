#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Damages small archives in every way of three kinds and counts what `vorlix
# -t` makes of each: every cut (the archive kept up to each length), every
# single byte taken out, and a flipped bit at every byte (every bit, or with
# --one-bit the bit (offset mod 8) only). A damaged archive must never test
# with status 0. Prints one table row per archive and kind:
#
#   bench/damage_scan.py [--vorlix build/release/vorlix] [--levels "0 1 5 9"] [--jobs 4] [--one-bit "5 9"]
#
# Cuts are split at the start of the trailer: a cut before it leaves an
# archive of the bare format (no trailer, nothing to check but the end rule).
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def run_test(vorlix, work, data, index):
    path = os.path.join(work, "d%d.vorlix" % index)
    with open(path, "wb") as f:
        f.write(data)
    r = subprocess.run([vorlix, "-t", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.remove(path)
    return r.returncode


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--vorlix", default=os.path.join(ROOT, "build/release/vorlix"))
    p.add_argument("--levels", default="0 1 5 9")
    p.add_argument("--one-bit", default="", help="levels where one bit per byte is flipped")
    p.add_argument("--jobs", type=int, default=4)
    a = p.parse_args()
    one_bit = {int(x) for x in a.one_bit.split()}
    corpus = os.path.join(ROOT, "tests/data/corpus/text")
    with open(os.path.join(corpus, "calgary/paper1"), "rb") as f:
        paper = f.read(400)
    with open(os.path.join(corpus, "canterbury/fields.c"), "rb") as f:
        code = f.read(250)
    print("| level | archive bytes | trailer at | kind | cases | status 0 | status 1 | status 2 | other |")
    print("|---|---|---|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as work:
        src = os.path.join(work, "src")
        os.mkdir(src)
        with open(os.path.join(src, "paper"), "wb") as f:
            f.write(paper)
        with open(os.path.join(src, "fields.c"), "wb") as f:
            f.write(code)
        for level in [int(x) for x in a.levels.split()]:
            subprocess.run([a.vorlix, "-%d" % level, "../a%d" % level, "paper", "fields.c"], cwd=src,
                           stdout=subprocess.DEVNULL, check=True)
            with open(os.path.join(work, "a%d.vorlix" % level), "rb") as f:
                archive = f.read()
            trailer = archive.rfind(b"\xff\xff\xff\x01")
            assert run_test(a.vorlix, work, archive, 0) == 0, "the intact archive must test clean"
            kinds = {
                "cut before the trailer": [archive[:n] for n in range(trailer + 1)],
                "cut in the trailer": [archive[:n] for n in range(trailer + 1, len(archive))],
                "one byte taken out": [archive[:k] + archive[k + 1:] for k in range(len(archive))],
            }
            flips = []
            for k in range(len(archive)):
                bits = [k % 8] if level in one_bit else range(8)
                for b in bits:
                    flips.append(archive[:k] + bytes([archive[k] ^ (1 << b)]) + archive[k + 1:])
            kinds["bit flipped" + (" (one per byte)" if level in one_bit else " (every bit)")] = flips
            for kind, cases in kinds.items():
                with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
                    statuses = list(pool.map(lambda ic: run_test(a.vorlix, work, ic[1], ic[0] + 1), enumerate(cases)))
                counts = {s: statuses.count(s) for s in (0, 1, 2)}
                other = len(statuses) - sum(counts.values())
                print("| -%d | %d | %d | %s | %d | %d | %d | %d | %d |" % (level, len(archive), trailer, kind, len(cases),
                                                                        counts[0], counts[1], counts[2], other))
                sys.stdout.flush()


if __name__ == "__main__":
    main()

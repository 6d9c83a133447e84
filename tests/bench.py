#!/usr/bin/env python3
"""Benchmark: times the built program on a generated tree and counts its system calls.

    python3 tests/bench.py build/pathwren [DIRS_PER_LEVEL] [FILES_PER_DIR]

Makes a tree of DIRS_PER_LEVEL x DIRS_PER_LEVEL directories with FILES_PER_DIR files
each (default 20 x 20 x 50: 20,420 entries), then reports, for a print-only walk and a
listing walk, the best wall time of five runs and, when strace is installed, the
stat-family, getxattr and write calls per entry. Then a command per file (-exec true)
over 2,000 files against find's -exec.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time


def make_tree(root, dirs, files):
    for a in range(dirs):
        for b in range(dirs):
            d = os.path.join(root, "d%03d" % a, "e%03d" % b)
            os.makedirs(d)
            for f in range(files):
                open(os.path.join(d, "f%04d.txt" % f), "w").close()
    return dirs + dirs * dirs + dirs * dirs * files


def best_time(cmd, env, cwd):
    best = None
    for _ in range(5):
        start = time.perf_counter()
        subprocess.run(cmd, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def syscalls(cmd, env, cwd):
    if shutil.which("strace") is None:
        return None
    out = tempfile.mktemp()
    subprocess.run(["strace", "-c", "-o", out] + cmd, env=env, cwd=cwd,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    counts = {}
    with open(out) as f:
        for line in f:
            words = line.split()
            if len(words) >= 5 and words[-1].isidentifier() and words[3].isdigit():
                counts[words[-1]] = int(words[3])
    os.unlink(out)
    return counts


def main():
    program = os.path.abspath(sys.argv[1])
    dirs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    files = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    root = tempfile.mkdtemp(prefix="pathwren-bench-")
    try:
        entries = make_tree(root, dirs, files)
        env = dict(os.environ, PATHWREN_DRIVE_C=root, TZ="UTC")
        print("tree: %d entries" % entries)
        for label, args in (("print", []), ("listing", ["-ls"])):
            cmd = [program] + args
            seconds = best_time(cmd, env, root)
            line = "%-8s %8.1f ms" % (label, seconds * 1000)
            counts = syscalls(cmd, env, root)
            if counts is not None:
                stats = sum(v for k, v in counts.items() if "stat" in k)
                xattr = sum(v for k, v in counts.items() if "xattr" in k)
                line += "   per entry: %.3f stat, %.3f getxattr; %d writes" % (
                    stats / entries, xattr / entries, counts.get("write", 0))
            print(line)
    finally:
        shutil.rmtree(root)
    bench_commands(program)


def bench_commands(program, files=2000):
    """A command per entry against find's -exec, on a folder of small files."""
    root = tempfile.mkdtemp(prefix="pathwren-bench-exec-")
    try:
        for f in range(files):
            open(os.path.join(root, "f%04d.txt" % f), "w").close()
        env = dict(os.environ, PATHWREN_DRIVE_C=root, TZ="UTC")
        ours = best_time([program, "-exec", "true"], env, root)
        theirs = best_time(["find", root, "-exec", "true", "{}", ";"], env, root)
        print("exec     %8.1f ms   find -exec %.1f ms (%.2fx), %d files" % (
            ours * 1000, theirs * 1000, ours / theirs, files))
    finally:
        shutil.rmtree(root)


if __name__ == "__main__":
    main()

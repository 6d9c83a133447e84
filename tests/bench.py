#!/usr/bin/env python3
"""Benchmark: times the built program on a generated tree and counts its system calls.

    python3 tests/bench.py build/pathwren [DIRS_PER_LEVEL] [FILES_PER_DIR]

Makes a tree of DIRS_PER_LEVEL x DIRS_PER_LEVEL directories with FILES_PER_DIR files
each (default 20 x 20 x 50: 20,420 entries), then reports, for a print-only walk and a
listing walk, the best wall time of five runs and, when strace is installed, the
stat-family, getxattr and write calls per entry. Then copies, side by side with the
host's cp (best of three each, a fresh destination every time): -ct of the tree against
"cp -r", and one file of 1 GiB (BIG_MIB, default 1024) against cp. Last, a command per
file (-exec true) over 2,000 files against find's -exec.

    python3 tests/bench.py build/pathwren [DIRS_PER_LEVEL] [FILES_PER_DIR] [BIG_MIB]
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


def best_copy_time(cmd, env, cwd, dest, stdin=b""):
    best = None
    for _ in range(3):
        if os.path.lexists(dest):
            shutil.rmtree(dest) if os.path.isdir(dest) else os.unlink(dest)
        subprocess.run(["sync"])
        start = time.perf_counter()
        done = subprocess.run(cmd, env=env, cwd=cwd, input=stdin, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        if done.returncode != 0:
            raise RuntimeError("%s failed with status %d" % (cmd[0], done.returncode))
        best = elapsed if best is None else min(best, elapsed)
    return best


def compare(label, ours, theirs):
    print("%-10s pathwren %8.1f ms   cp %8.1f ms   ratio %.2f" % (
        label, ours * 1000, theirs * 1000, ours / theirs))


def bench_copies(program, root, env, big_mib):
    # The tree: every directory below the destination is made after a question.
    yes = b"y" * 100000
    dest = os.path.join(root, "copy")
    ours = best_copy_time([program, "C:\\TREE", "-ct", "C:\\COPY"], env, root, dest, yes)
    theirs = best_copy_time(["cp", "-r", os.path.join(root, "tree"), dest], env, root, dest)
    compare("tree -ct", ours, theirs)
    shutil.rmtree(dest)
    big = os.path.join(root, "big", "big.bin")
    os.makedirs(os.path.dirname(big))
    with open(big, "wb") as f:
        block = os.urandom(1 << 20)
        for _ in range(big_mib):
            f.write(block)
    out = os.path.join(root, "out")
    os.makedirs(out)
    target = os.path.join(out, "big.bin")
    ours = best_copy_time([program, "C:\\BIG", "-cp", "C:\\OUT"], env, root, target)
    theirs = best_copy_time(["cp", big, target], env, root, target)
    compare("%d MiB" % big_mib, ours, theirs)


def main():
    program = os.path.abspath(sys.argv[1])
    dirs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    files = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    root = tempfile.mkdtemp(prefix="pathwren-bench-")
    try:
        tree = os.path.join(root, "tree")
        os.makedirs(tree)
        entries = make_tree(tree, dirs, files)
        env = dict(os.environ, PATHWREN_DRIVE_C=root, TZ="UTC")
        print("tree: %d entries" % entries)
        for label, args in (("print", []), ("listing", ["-ls"])):
            cmd = [program, "C:\\TREE"] + args
            seconds = best_time(cmd, env, root)
            line = "%-8s %8.1f ms" % (label, seconds * 1000)
            counts = syscalls(cmd, env, root)
            if counts is not None:
                stats = sum(v for k, v in counts.items() if "stat" in k)
                xattr = sum(v for k, v in counts.items() if "xattr" in k)
                line += "   per entry: %.3f stat, %.3f getxattr; %d writes" % (
                    stats / entries, xattr / entries, counts.get("write", 0))
            print(line)
        bench_copies(program, root, env, int(sys.argv[4]) if len(sys.argv) > 4 else 1024)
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

#!/usr/bin/env python3
"""Benchmark: the built program against the tools its users would run instead.

    python3 tests/bench.py build/pathwren [--large] [--runs N] [--tree DIR] [--only WORD]

Generates a tree of 20 x 10 x 10 folders of 100 files (202,220 entries; with --large
also 100 x 10 x 10 folders of 100 files, 1,011,100 entries), with sizes from 0 to 2,000
bytes (sparse, so the tree takes no room), stamps spread over ten years, and names
ending in .txt or .dat. With --tree DIR the trees are made in DIR and kept there for the
next run (made only once); otherwise in a temporary folder removed afterwards.

Each pair of commands is run on a warm cache (the tree is walked once first), output to
/dev/null, alternately: the program with PATHWREN_THREADS=1, the program with its default
threads, the other tool, then again, N times (default 7). It prints the median wall time
of each, the ratios of the program's medians to the other tool's, and the peak memory
(maximum resident set, by /usr/bin/time) of each, then the issue's targets met or not, the machine and its
load. Pairs whose tool is missing are passed over with a note: the other tools are
`find` (findutils), `bfs`, `fdfind` (fd-find) and a minimal walker that this script
compiles when a C compiler is there (openat + getdents64 + write: the floor of a walk).

    apt-get install bfs fd-find time    # the other tools, when missing

Then copies side by side with the host's cp (best of three each, a fresh destination
every time): -ct of 20,000 small files against "cp -r", and one file of 1 GiB
(--big-mib, default 1024) against cp; last, a command per file (-exec true) over 2,000
files against find's -exec.
Nothing here is part of the test suite: times depend on the machine and its load.
"""
import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MINIMAL_WALKER = r"""
#define _GNU_SOURCE
#include <dirent.h>
#include <stdlib.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

static char out[1 << 16];
static size_t used;

static void put(const char *text, size_t n) {
  if (used + n > sizeof out) { write(1, out, used); used = 0; }
  memcpy(out + used, text, n);
  used += n;
}

/* Prints every entry of the directory open as fd (path in `path`, of length len), then
   walks its subdirectories: the order of the program's walk. */
static void walk(int fd, char *path, size_t len) {
  static char block[1 << 15];
  char *subdirs = 0;
  size_t sub_used = 0, sub_room = 0;
  for (;;) {
    long n = getdents64(fd, block, sizeof block);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      struct dirent64 *e = (struct dirent64 *)(block + at);
      at += e->d_reclen;
      const char *name = e->d_name;
      if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
      size_t k = strlen(name);
      put(path, len);
      put(name, k);
      put("\n", 1);
      if (e->d_type == DT_DIR) {
        if (sub_used + k + 1 > sub_room) {
          sub_room = (sub_room + k + 1) * 2;
          subdirs = realloc(subdirs, sub_room);
        }
        memcpy(subdirs + sub_used, name, k + 1);
        sub_used += k + 1;
      }
    }
  }
  for (size_t at = 0; at < sub_used;) {
    const char *name = subdirs + at;
    size_t k = strlen(name);
    at += k + 1;
    int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    memcpy(path + len, name, k);
    path[len + k] = '/';
    walk(sub, path, len + k + 1);
    close(sub);
  }
  free(subdirs);
}

int main(void) {
  static char path[1 << 16] = "./";
  walk(open(".", O_RDONLY | O_DIRECTORY), path, 2);
  write(1, out, used);
  return 0;
}
"""


# --- Trees -----------------------------------------------------------------------------

def make_tree(root, tops, mids=10, leaves=10, files=100):
    """Makes tops x mids x leaves folders of `files` files below `root`, once; gives the
    number of entries."""
    entries = tops + tops * mids + tops * mids * leaves * (1 + files)
    done = root + ".made"
    if os.path.exists(done):
        return entries
    when = 946684800  # 2000-01-01
    for a in range(tops):
        for b in range(mids):
            for c in range(leaves):
                d = os.path.join(root, "d%03d" % a, "e%02d" % b, "g%02d" % c)
                os.makedirs(d, exist_ok=True)
                for f in range(files):
                    path = os.path.join(d, "file%03d.%s" % (f, "txt" if f % 2 else "dat"))
                    with open(path, "wb") as fh:
                        fh.truncate((f * 7919 + a * 31 + c) % 2001)
                    stamp = when + ((a * 1000 + b * 100 + c) * 100 + f) * 1559 % (10 * 365 * 86400)
                    os.utime(path, (stamp, stamp))
    # Beside the tree, not in it: a file in it would be one entry more.
    with open(done, "w") as fh:
        fh.write("%d\n" % entries)
    return entries


def tree_root(base, name):
    root = os.path.join(base, name)
    os.makedirs(root, exist_ok=True)
    return root


# --- Running ---------------------------------------------------------------------------

def run_once(cmd, env, cwd):
    """Wall seconds of one run, output to /dev/null."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        subprocess.run(cmd, env=env, cwd=cwd, stdout=null, stderr=null)
        return time.perf_counter() - start


def peak_kib(cmd, env, cwd):
    """The peak resident memory of one more run, in KiB: as /usr/bin/time measures it, or
    from the child's resource usage without it (which also counts this script's fork
    before the program starts, so it reads high)."""
    with open(os.devnull, "wb") as null:
        if os.path.exists("/usr/bin/time"):
            with tempfile.NamedTemporaryFile("r") as out:
                subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name] + cmd, env=env,
                               cwd=cwd, stdout=null, stderr=null)
                return int(out.read().split()[-1])
        p = subprocess.Popen(cmd, env=env, cwd=cwd, stdout=null, stderr=null)
        return os.wait4(p.pid, 0)[2].ru_maxrss


def alternate(commands, runs):
    """Runs each (cmd, env, cwd) once in turn, `runs` times over; gives for each the
    median seconds and the peak memory of one more run."""
    times = [[] for _ in commands]
    for _ in range(runs):
        for k, (cmd, env, cwd) in enumerate(commands):
            times[k].append(run_once(cmd, env, cwd))
    return [statistics.median(t) for t in times], [peak_kib(*c) for c in commands]


def program_env(root, threads):
    env = dict(os.environ, PATHWREN_DRIVE_C=root, TZ="UTC", LC_ALL="C")
    env.pop("PATHWREN_THREADS", None)
    if threads is not None:
        env["PATHWREN_THREADS"] = threads
    return env


def tool_version(cmd):
    try:
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=10)
        return (p.stdout or p.stderr).splitlines()[0].strip()
    except (OSError, IndexError, subprocess.SubprocessError):
        return None


def compile_minimal_walker(folder):
    cc = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if cc is None:
        return None
    source = os.path.join(folder, "minimal_walker.c")
    binary = os.path.join(folder, "minimal_walker")
    with open(source, "w") as fh:
        fh.write(MINIMAL_WALKER)
    p = subprocess.run([cc, "-O2", "-o", binary, source], capture_output=True, text=True)
    return binary if p.returncode == 0 else None


# --- The pairs -------------------------------------------------------------------------

def walk_pairs(walker):
    """(label, the program's arguments, the other tool's command line, its name) for the
    issue's pairs; tools that are missing give None."""
    pairs = [
        ("print every path", [], ["find", "."], "find"),
        ("print every path", [], ["bfs", "."] if shutil.which("bfs") else None, "bfs"),
        ("print every path", [], ["fdfind", "-u", ".", "-j1"] if shutil.which("fdfind") else None,
         "fdfind -u -j1"),
        ("print every path", [], [walker] if walker else None, "minimal walker"),
        ("-name '*.txt'", ["-name", "*.txt"], ["find", ".", "-name", "*.txt"], "find -name"),
        ("-size 1000", ["-size", "1000"], ["find", ".", "-size", "+999c"], "find -size +999c"),
        ("-s -sum", ["-s", "-sum"], ["find", ".", "-printf", "%s\\n"], "find -printf %s"),
        ("-ls", ["-ls"], ["find", ".", "-ls"], "find -ls"),
    ]
    return pairs


def bench_walks(program, root, entries, runs, walker, only):
    """Times every pair on the tree at `root`; gives {(label, tool): (ours1, oursN, theirs,
    peaks)}."""
    results = {}
    print("\ntree: %s entries (%s)" % (format(entries, ","), root))
    print("%-18s %-16s %9s %9s %9s %7s %7s   %s" % (
        "work", "against", "1 thread", "default", "other", "1 thr", "default",
        "peak KiB (1 thread / default / other)"))
    for label, args, theirs, tool in walk_pairs(walker):
        if only and only not in label and only not in tool:
            continue
        if theirs is None:
            print("%-18s %-16s (not installed: passed over)" % (label, tool))
            continue
        env1 = program_env(root, "1")
        envn = program_env(root, None)
        commands = [([program] + args, env1, root), ([program] + args, envn, root),
                    (theirs, dict(os.environ, LC_ALL="C"), root)]
        (t1, tn, tt), peaks = alternate(commands, runs)
        results[(label, tool)] = (t1, tn, tt, peaks)
        print("%-18s %-16s %7.0fms %7.0fms %7.0fms %6.2fx %6.2fx   %d / %d / %d" % (
            label, tool, t1 * 1000, tn * 1000, tt * 1000, t1 / tt, tn / tt,
            peaks[0], peaks[1], peaks[2]))
        sys.stdout.flush()
    return results


# The targets: (what, pair, which run of ours: 1 or n, the highest ratio).
TARGETS = [
    ("print-all, 1 thread, against the minimal walker", ("print every path", "minimal walker"), 1, 1.2),
    ("print-all, 1 thread, against find", ("print every path", "find"), 1, 0.65),
    ("print-all, 1 thread, against bfs", ("print every path", "bfs"), 1, 0.7),
    ("-name, 1 thread, against find -name", ("-name '*.txt'", "find -name"), 1, 0.65),
    ("-size, 1 thread, against find", ("-size 1000", "find -size +999c"), 1, 1.0),
    ("-sum, 1 thread, against find -printf", ("-s -sum", "find -printf %s"), 1, 1.0),
    ("-ls, 1 thread, against find -ls", ("-ls", "find -ls"), 1, 0.7),
    ("-size, read ahead, against find", ("-size 1000", "find -size +999c"), "n", 0.5),
    ("-ls, read ahead, against find -ls", ("-ls", "find -ls"), "n", 0.5),
]


def report_targets(results, large_results):
    print("\ntargets (ratio of medians, at most):")
    for what, key, which, limit in TARGETS:
        if key not in results:
            print("  %-50s  not measured" % what)
            continue
        t1, tn, tt, _ = results[key]
        ratio = (t1 if which == 1 else tn) / tt
        print("  %-50s %5.2fx (at most %.2fx)  %s" % (what, ratio, limit,
                                                     "met" if ratio <= limit else "NOT MET"))
    # The floor's own ratios: a target below them asks more than any walk that reads
    # every directory can give on this machine.
    walker = results.get(("print every path", "minimal walker"))
    if walker:
        for tool in ("find", "bfs"):
            other = results.get(("print every path", tool))
            if other:
                print("  %-50s %5.2fx" % ("the minimal walker itself, against " + tool,
                                          walker[2] / other[2]))
    for k, (label, limit) in enumerate((("1 thread", 4096), ("read ahead", 8192))):
        peaks = [r[3][k] for r in results.values()]
        if peaks:
            peak = max(peaks)
            print("  %-50s %5d KiB (under %d KiB)  %s" % (
                "peak memory, 200,000 entries, " + label, peak, limit,
                "met" if peak < limit else "NOT MET"))
    if large_results:
        key = ("print every path", "find")
        if key in results and key in large_results:
            growth = large_results[key][0] / results[key][0]
            print("  %-50s %5.2fx (at most 5.50x)  %s" % (
                "growth, 1,000,000 against 200,000 entries", growth,
                "met" if growth <= 5.5 else "NOT MET"))
        for k, (label, limit) in enumerate((("1 thread", 4096), ("read ahead", 8192))):
            peak = max(r[3][k] for r in large_results.values())
            print("  %-50s %5d KiB (under %d KiB)  %s" % (
                "peak memory, 1,000,000 entries, " + label, peak, limit,
                "met" if peak < limit else "NOT MET"))


def describe_machine(root):
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as fh:
            for line in fh:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    fs = subprocess.run(["stat", "-f", "-c", "%T", root], capture_output=True, text=True).stdout.strip()
    print("machine: %s, %d processors, %s %s, file system %s" % (
        cpu, os.cpu_count() or 1, platform.system(), platform.release(), fs or "?"))
    for tool in (["find", "--version"], ["bfs", "--version"], ["fdfind", "--version"]):
        version = tool_version(tool) if shutil.which(tool[0]) else None
        print("  %s: %s" % (tool[0], version or "not installed"))


def load():
    return "%.2f %.2f %.2f" % os.getloadavg()


def warm(root):
    subprocess.run(["find", root, "-ls"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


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
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("program")
    parser.add_argument("--large", action="store_true", help="also the 1,000,000-entry tree")
    parser.add_argument("--runs", type=int, default=7, help="runs of each command (median)")
    parser.add_argument("--tree", help="make and keep the trees in this folder")
    parser.add_argument("--only", help="only the pairs whose work or tool holds this text")
    parser.add_argument("--big-mib", type=int, default=1024, help="size of the big file copied")
    options = parser.parse_args()
    program = os.path.abspath(options.program)
    base = os.path.abspath(options.tree) if options.tree else tempfile.mkdtemp(prefix="pathwren-bench-")
    try:
        describe_machine(base)
        print("load average at the start: %s" % load())
        walker = compile_minimal_walker(base)
        root = tree_root(base, "t200k")
        entries = make_tree(root, 20)
        warm(root)
        results = bench_walks(program, root, entries, options.runs, walker, options.only)
        large_results = None
        if options.large:
            root = tree_root(base, "t1m")
            entries = make_tree(root, 100)
            warm(root)
            large_results = bench_walks(program, root, entries, max(3, options.runs // 2), walker,
                                        options.only or "print every path")
        report_targets(results, large_results)
        print("load average at the end: %s" % load())
    finally:
        if not options.tree:
            shutil.rmtree(base)
    bench_copy_pairs(program, options.big_mib)
    bench_commands(program, options.runs)


def bench_copy_pairs(program, big_mib):
    """Copies against cp, on a tree of 20 x 20 folders of 50 empty files of their own."""
    root = tempfile.mkdtemp(prefix="pathwren-bench-copy-")
    try:
        tree = os.path.join(root, "tree")
        for a in range(20):
            for b in range(20):
                d = os.path.join(tree, "d%03d" % a, "e%03d" % b)
                os.makedirs(d)
                for f in range(50):
                    open(os.path.join(d, "f%04d.txt" % f), "w").close()
        env = dict(os.environ, PATHWREN_DRIVE_C=root, TZ="UTC")
        print()
        bench_copies(program, root, env, big_mib)
    finally:
        shutil.rmtree(root)


def bench_commands(program, runs=5, files=2000):
    """A command per entry against find's -exec, on a folder of small files."""
    root = tempfile.mkdtemp(prefix="pathwren-bench-exec-")
    try:
        for f in range(files):
            open(os.path.join(root, "f%04d.txt" % f), "w").close()
        env = program_env(root, None)
        (ours, theirs), _ = alternate([([program, "-exec", "true"], env, root),
                                       (["find", root, "-exec", "true", "{}", ";"], env, root)],
                                      runs)
        print("\nexec     %8.1f ms   find -exec %.1f ms (%.2fx), %d files" % (
            ours * 1000, theirs * 1000, ours / theirs, files))
    finally:
        shutil.rmtree(root)


if __name__ == "__main__":
    main()

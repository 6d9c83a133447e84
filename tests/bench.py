#!/usr/bin/env python3
"""Benchmark: the built program against the tools its users would run instead, on real
and generated trees.

    python3 tests/bench.py build/pathwren [--quick] [--rounds N] [--bfs PATH] [--keep DIR]
                           [--trees NAME,...] [--works NAME,...] [--json FILE]
    python3 tests/bench.py --report FILE      # the report of a run saved with --json

The trees (made in a temporary folder and removed afterwards; with --keep DIR made in DIR
once and kept for the next run):
  real       copies of this machine's /usr/include, /usr/share/doc and /usr/lib/python3*
             (one copy, then hard-linked copies of it up to about 290,000 entries: about
             8 entries a folder, real names, sizes and stamps)
  generated  20 x 10 x 10 folders of 100 files (202,220 entries), sparse files of 0 to
             2,000 bytes, stamps over ten years, names ending .txt, .dat, .h, .c
  tiny       10 folders of 19 files (200 entries)
  huge       one folder of 100,000 files
  chain      a chain of 5,000 nested folders

On each tree, four works: print every path, -name '*.h', -size 1000 and -ls, by the
program with PATHWREN_THREADS=1 ("1 thread") and with its default threads ("default"),
and by find, bfs 4.x, fd (Debian's fdfind) and a minimal walker that this script compiles
(openat + getdents64 + write, the floor of a walk; print only), each where it has that
work (fd has no listing of its own). First one run of each under GNU time gives its peak
memory (maximum resident set) and the lines it wrote; then every command runs once per
round, in turn, with its output to /dev/null and the tree in the cache: at least 7 rounds,
and as many more as fit in 10 seconds (at most 35), since short runs move most with the
load; 5 rounds for the actions.

Then the actions, on trees of their own made afresh: -ct of 20,000 small files (1 to
4,000 bytes, 20 x 20 folders of 50) against "cp -r"; -cp of one 1 GiB file against cp;
-rm of the 20,000 files against "rm -rf" (which also removes the 420 folders), and -kill
(files and folders) against "rm -rf"; -exec true over 2,000 files against find -exec
(the program runs each command through /bin/sh, find runs true itself). Each round makes
the destination or the victim again first, and calls sync, outside the time taken.

Ratios are given two ways: the ratio of the medians over the rounds, and in brackets the
median of the ratios within each round (both runs of a round saw the same load). The
report, in Markdown on standard output when the run ends (progress goes to standard
error), has the machine, a table of the walks, the trees and their peak memory, a table of
the actions, issue 21's targets met or not, the load, and the lines each command wrote.
--quick makes small trees and few rounds, to see that everything runs (its figures are not
the targets' trees). An interrupted run reports what it measured.

bfs: give a 4.x binary with --bfs PATH or PATHWREN_BENCH_BFS; otherwise a `bfs` on PATH
is used when it is 4.x or newer (Debian's is older). Build it from its public repository
(a 4.x tag: ./configure --enable-release && make) outside this one. Tools that are
missing are named in the report, and their columns stay empty.

    apt-get install findutils fd-find time gcc    # the other tools, GNU time, the walker

Nothing here is part of the test suite: times depend on the machine and its load. A full
run takes about 10 minutes on 15 processors.
"""
import argparse
import glob
import json
import os
import platform
import random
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
    if (len + k + 1 < (1 << 16)) {
      memcpy(path + len, name, k);
      path[len + k] = '/';
      walk(sub, path, len + k + 1);
    }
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

# Sizes of everything, for a full run and for --quick.
FULL = dict(real_entries=290000, generated_tops=20, huge_files=100000, chain_depth=5000,
            small_files=20000, big_mib=1024, exec_files=2000, rounds=7, budget=10)
QUICK = dict(real_entries=30000, generated_tops=2, huge_files=10000, chain_depth=1000,
             small_files=2000, big_mib=64, exec_files=200, rounds=3, budget=1)

TREES = ["real", "generated", "tiny", "huge", "chain"]
WALK_WORKS = ["print", "name", "size", "ls"]
ACTION_WORKS = ["ct", "cp", "rm", "kill", "exec"]
ACTION_LABELS = dict(ct="`-ct` of the small files", cp="`-cp` of the big file",
                     rm="`-rm` of the small files", kill="`-kill` of the small files",
                     exec="`-exec true`")
ACTION_OTHERS = dict(ct="`cp -r`", cp="`cp`", rm="`rm -rf`", kill="`rm -rf`",
                     exec="`find -exec`")
TOOLS = ["1 thread", "default", "find", "bfs", "fd", "walker"]


HAVE_TIME = os.access("/usr/bin/time", os.X_OK)


def progress(text):
    print(text, file=sys.stderr, flush=True)


def run_quiet(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def remove_tree(path):
    """Removes a tree of any depth (rm copes with chains past PATH_MAX)."""
    if os.path.lexists(path):
        subprocess.run(["rm", "-rf", "--", path], check=True)


# --- Trees -----------------------------------------------------------------------------

def count_tree(root):
    """(entries, folders) below root."""
    out = subprocess.run(["find", ".", "-mindepth", "1", "-printf", "%y\\n"], cwd=root,
                         capture_output=True, check=True).stdout
    return out.count(b"\n"), out.count(b"d\n")


def make_real(root, sizes):
    """Copies of /usr/include, /usr/share/doc and /usr/lib/python3* in root/c00, then
    hard-linked copies c01, c02, ... of it until about real_entries entries."""
    sources = ["/usr/include", "/usr/share/doc"] + sorted(glob.glob("/usr/lib/python3*"))
    sources = [s for s in sources if os.path.isdir(s)]
    first = os.path.join(root, "c00")
    os.makedirs(first)
    for source in sources:
        # Errors (a file root cannot read) leave that entry out; the copy goes on.
        run_quiet(["cp", "-a", source, os.path.join(first, os.path.basename(source))])
    per_copy = count_tree(first)[0] + 1
    copies = max(1, round(sizes["real_entries"] / per_copy))
    for k in range(1, copies):
        subprocess.run(["cp", "-al", first, os.path.join(root, "c%02d" % k)], check=True)
    return "%d %s of %s" % (copies, "copy" if copies == 1 else "copies", ", ".join(sources))


def write_files(folder, names, size_of, when_of):
    """Sparse files: the sizes are real to stat, the tree takes no room."""
    for k, name in enumerate(names):
        path = os.path.join(folder, name)
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        os.ftruncate(fd, size_of(k))
        os.close(fd)
        stamp = when_of(k)
        os.utime(path, (stamp, stamp))


EXTENSIONS = ["txt", "dat", "h", "c"]
Y2000 = 946684800
TEN_YEARS = 10 * 365 * 86400


def make_generated(root, sizes):
    for a in range(sizes["generated_tops"]):
        for b in range(10):
            for c in range(10):
                d = os.path.join(root, "d%03d" % a, "e%02d" % b, "g%02d" % c)
                os.makedirs(d)
                base = (a * 1000 + b * 100 + c) * 100
                write_files(d, ["file%03d.%s" % (f, EXTENSIONS[f % 4]) for f in range(100)],
                            lambda f: (f * 7919 + a * 31 + c) % 2001,
                            lambda f: Y2000 + (base + f) * 1559 % TEN_YEARS)
    return "%d x 10 x 10 folders of 100 files" % sizes["generated_tops"]


def make_tiny(root, sizes):
    for a in range(10):
        d = os.path.join(root, "dir%d" % a)
        os.makedirs(d)
        write_files(d, ["f%02d.%s" % (f, EXTENSIONS[f % 4]) for f in range(19)],
                    lambda f: (f * 211 + a) % 2001, lambda f: Y2000 + (a * 19 + f) * 86400)
    return "10 folders of 19 files"


def make_huge(root, sizes):
    n = sizes["huge_files"]
    write_files(root, ["f%06d.%s" % (f, EXTENSIONS[f % 4]) for f in range(n)],
                lambda f: f * 7919 % 2001, lambda f: Y2000 + f * 1559 % TEN_YEARS)
    return "one folder of %s files" % format(n, ",")


def make_chain(root, sizes):
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(sizes["chain_depth"]):
        os.mkdir("d", dir_fd=fd)
        inner = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = inner
    os.close(fd)
    return "a chain of %s folders" % format(sizes["chain_depth"], ",")


MAKERS = dict(real=make_real, generated=make_generated, tiny=make_tiny, huge=make_huge,
              chain=make_chain)


def tree(base, name, sizes):
    """Makes the tree `name` in base/name unless the one there was made with the same sizes;
    gives {root, shape, entries, folders}."""
    root = os.path.join(base, name)
    marker = root + ".made"  # beside the tree: a file in it would be one entry more
    if os.path.exists(marker):
        with open(marker) as fh:
            made = json.load(fh)
        if made["sizes"] == sizes:
            return made["tree"]
    remove_tree(root)
    progress("making the %s tree" % name)
    os.makedirs(root)
    shape = MAKERS[name](root, sizes)
    entries, folders = count_tree(root)
    made = dict(root=root, shape=shape, entries=entries, folders=folders)
    with open(marker, "w") as fh:
        json.dump(dict(sizes=sizes, tree=made), fh)
    return made


# --- Running ---------------------------------------------------------------------------

class Command:
    """One command line of one tool: how to run it, and what its runs took."""

    def __init__(self, tool, argv, env, cwd, stdin=b""):
        self.tool, self.argv, self.env, self.cwd, self.stdin = tool, argv, env, cwd, stdin
        self.seconds = []
        self.peak_kib = None
        self.lines = None
        self.failed_status = None

    def timed(self):
        start = time.perf_counter()
        done = subprocess.run(self.argv, env=self.env, cwd=self.cwd, input=self.stdin,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.seconds.append(time.perf_counter() - start)
        if done.returncode != 0:
            self.failed_status = done.returncode

    def measured(self):
        """A run before the timed ones, under GNU time where it is: its peak memory, the
        lines it wrote and its status."""
        with tempfile.NamedTemporaryFile("r") as out:
            timer = ["/usr/bin/time", "-f", "%M", "-o", out.name] if HAVE_TIME else []
            done = subprocess.run(timer + self.argv, env=self.env, cwd=self.cwd,
                                  input=self.stdin, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
            words = out.read().split()
        self.lines = done.stdout.count(b"\n")
        self.peak_kib = int(words[-1]) if words and words[-1].isdigit() else None
        if done.returncode != 0:
            self.failed_status = done.returncode

    def record(self):
        """What the report and the --json file keep."""
        return dict(argv=self.argv, seconds=self.seconds, peak_kib=self.peak_kib,
                    lines=self.lines, failed_status=self.failed_status)


def rounds_of(commands, rounds, before=None):
    """Runs every command once per round, in turn (starting one further each round, so
    none is always first); `before(command)` prepares each run outside the time taken."""
    for r in range(rounds):
        for k in range(len(commands)):
            command = commands[(k + r) % len(commands)]
            if before:
                before(command)
            command.timed()


# --- The tools -------------------------------------------------------------------------

def tool_version(argv):
    try:
        p = subprocess.run(argv, capture_output=True, text=True, timeout=10)
        return (p.stdout or p.stderr).splitlines()[0].strip()
    except (OSError, IndexError, subprocess.SubprocessError):
        return None


def find_bfs(given):
    """(path, version) or (None, why there is none)."""
    if given:
        if not os.access(given, os.X_OK):
            return None, "%s is not an executable file" % given
        return os.path.abspath(given), tool_version([given, "--version"]) or "?"
    found = shutil.which("bfs")
    if not found:
        return None, "not found: give a bfs 4.x with --bfs PATH or PATHWREN_BENCH_BFS"
    version = tool_version([found, "--version"]) or ""
    try:
        major = int(version.split()[1].split(".")[0])
    except (IndexError, ValueError):
        major = 0
    if major < 4:
        return None, ("%s is %s, not 4.x: give a bfs 4.x with --bfs PATH or "
                      "PATHWREN_BENCH_BFS" % (found, version or "of unknown version"))
    return found, version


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


class Tools:
    def __init__(self, program, bfs, walker):
        self.program, self.bfs, self.walker = program, bfs, walker
        self.fd = shutil.which("fdfind") or shutil.which("fd")

    def program_env(self, root, threads):
        env = dict(os.environ, PATHWREN_DRIVE_C=root, TZ="UTC", LC_ALL="C")
        for name in ("PATHWREN_THREADS", "COMSPEC"):
            env.pop(name, None)
        if threads is not None:
            env["PATHWREN_THREADS"] = threads
        return env

    def pathwren(self, root, args, stdin=b""):
        """The program with one thread and with its default, in root as drive C."""
        return [Command("1 thread", [self.program] + args, self.program_env(root, "1"), root,
                        stdin),
                Command("default", [self.program] + args, self.program_env(root, None), root,
                        stdin)]

    def others(self, root, work):
        """The other tools' commands for a walk work, where they have it."""
        env = dict(os.environ, LC_ALL="C")
        lines = {
            "print": dict(find=["find", "."], bfs=[self.bfs, "."], fd=[self.fd, "-u"],
                          walker=[self.walker]),
            "name": dict(find=["find", ".", "-name", "*.h"], bfs=[self.bfs, ".", "-name", "*.h"],
                         fd=[self.fd, "-u", "-g", "*.h"]),
            "size": dict(find=["find", ".", "-size", "+999c"],
                         bfs=[self.bfs, ".", "-size", "+999c"],
                         fd=[self.fd, "-u", "-S", "+1000b"]),
            "ls": dict(find=["find", ".", "-ls"], bfs=[self.bfs, ".", "-ls"]),
        }[work]
        return [Command(tool, argv, env, root) for tool, argv in lines.items() if argv[0]]


# --- Walks -----------------------------------------------------------------------------

WORK_LABELS = dict(print="print every path", name="`-name '*.h'`", size="`-size 1000`",
                   ls="`-ls`")
WORK_ARGS = dict(print=[], name=["-name", "*.h"], size=["-size", "1000"], ls=["-ls"])


def bench_tree(tools, made, works, rounds, budget):
    """Times the works on one tree; gives {work: {tool: record}}. A work whose round is
    short gets more rounds, up to `budget` seconds and five times `rounds`: short runs
    move most with the load."""
    root = made["root"]
    run_quiet(["find", root, "-ls"])  # into the cache
    results = {}
    for work in works:
        commands = tools.pathwren(root, WORK_ARGS[work]) + tools.others(root, work)
        start = time.perf_counter()
        for command in commands:
            command.measured()
        n = min(rounds * 5, max(rounds, int(budget / (time.perf_counter() - start))))
        progress("%s tree: %s, %d rounds (load %s)" % (os.path.basename(root),
                                                       WORK_LABELS[work], n, load()))
        rounds_of(commands, n)
        results[work] = {c.tool: c.record() for c in commands}
        progress("  " + ", ".join("%s %s ms" % (t, show_ms(r)) for t, r in results[work].items()))
    return results


# --- Actions ---------------------------------------------------------------------------

def small_files(folder, count):
    """count files of 1 to 4,000 bytes of their own data, in 20 x 20 folders (50 files a
    folder for 20,000)."""
    rng = random.Random(21)
    per_folder = max(1, count // 400)
    data = os.urandom(4000)
    made = 0
    for a in range(20):
        for b in range(20):
            d = os.path.join(folder, "d%02d" % a, "e%02d" % b)
            os.makedirs(d)
            for f in range(per_folder):
                size = rng.randint(1, 4000)
                with open(os.path.join(d, "f%03d.dat" % f), "wb") as fh:
                    fh.write(data[:size])
                made += 1
    return made


def count_files(folder):
    return sum(len(files) for _, _, files in os.walk(folder)) if os.path.isdir(folder) else 0


def fresh(path, template=None):
    """Before a timed run: path removed (or made again as a copy of template), written out."""
    remove_tree(path)
    if template:
        subprocess.run(["cp", "-r", template, path], check=True)
    subprocess.run(["sync"])


def bench_actions(tools, base, sizes, works, rounds):
    """Gives [{work, label, other, commands: {1 thread, default, other: record}}]."""
    results = []
    root = os.path.join(base, "actions")
    remove_tree(root)
    os.makedirs(root)
    yes = b"y" * 100000  # every question for a missing destination folder

    def run_pair(work, label, other_name, ours, theirs, before, check):
        """Times the program's two commands against the other tool's; the first run of each
        is checked, since a fast failure is no figure."""
        progress("actions: %s (load %s)" % (label, load()))
        commands = ours + [theirs]
        for command in commands:
            before(command)
            command.measured()
            problem = check(command) or (
                command.failed_status and "status %d" % command.failed_status)
            if problem:
                raise RuntimeError("%s (%s): %s" % (command.tool, " ".join(command.argv),
                                                    problem))
        rounds_of(commands, rounds, before)
        records = [c.record() for c in commands]
        results.append(dict(work=work, label=label, other=other_name, commands=dict(
            zip(("1 thread", "default", "other"), records))))
        progress("  " + ", ".join("%s %s ms" % (c.tool, show_ms(r))
                                  for c, r in zip(commands, records)))

    try:
        small = os.path.join(root, "small")
        files = 0
        if {"ct", "rm", "kill"} & set(works):
            progress("making %s small files" % format(sizes["small_files"], ","))
            files = small_files(small, sizes["small_files"])
            run_quiet(["find", small, "-ls"])
        if "ct" in works:
            dest = os.path.join(root, "copy")
            run_pair("ct", "`-ct` of %s small files" % format(files, ","), "`cp -r`",
                     tools.pathwren(root, ["C:\\SMALL", "-ct", "C:\\COPY"], yes),
                     Command("cp -r", ["cp", "-r", small, dest], None, root),
                     lambda c: fresh(dest),
                     lambda c: None if count_files(dest) == files else "not every file copied")
            remove_tree(dest)
        if "cp" in works:
            big = os.path.join(root, "big", "big.bin")
            os.makedirs(os.path.dirname(big))
            progress("writing a %d MiB file" % sizes["big_mib"])
            with open(big, "wb") as fh:
                block = os.urandom(1 << 20)
                for _ in range(sizes["big_mib"]):
                    fh.write(block)
            out = os.path.join(root, "out")
            os.makedirs(out)
            target = os.path.join(out, "big.bin")
            run_pair("cp", "`-cp` of one %s file" % (
                "1 GiB" if sizes["big_mib"] == 1024 else "%d MiB" % sizes["big_mib"]), "`cp`",
                     tools.pathwren(root, ["C:\\BIG\\BIG.BIN", "-cp", "C:\\OUT"]),
                     Command("cp", ["cp", big, target], None, root),
                     lambda c: fresh(target),
                     lambda c: None if os.path.getsize(target) == sizes["big_mib"] << 20
                     else "the copy is short")
            remove_tree(os.path.dirname(big))
            remove_tree(out)
        victim = os.path.join(root, "victim")
        for work, args in (("rm", ["-rm"]), ("kill", ["-kill"])):
            if work not in works:
                continue

            def removed(command, work=work):
                if command.tool != "rm -rf" and work == "rm":
                    return None if count_files(victim) == 0 else "files left"
                return None if not os.path.lexists(victim) else "the tree is left"
            run_pair(work, "`%s` of %s files%s" % (args[0], format(files, ","),
                                                   " and their folders" if work == "kill" else ""),
                     "`rm -rf`",
                     tools.pathwren(root, ["C:\\VICTIM"] + args),
                     Command("rm -rf", ["rm", "-rf", victim], None, root),
                     lambda c: fresh(victim, small), removed)
            remove_tree(victim)
        if "exec" in works:
            folder = os.path.join(root, "exec")
            os.makedirs(folder)
            for f in range(sizes["exec_files"]):
                open(os.path.join(folder, "f%04d.txt" % f), "w").close()
            run_pair("exec", "`-exec true` over %s files" % format(sizes["exec_files"], ","),
                     "`find -exec true {} ;`",
                     tools.pathwren(folder, ["-exec", "true"]),
                     Command("find", ["find", ".", "-exec", "true", "{}", ";"], None, folder),
                     lambda c: None, lambda c: None)
    finally:
        remove_tree(root)
    return results


# --- The report ------------------------------------------------------------------------

def median(record):
    return statistics.median(record["seconds"]) if record and record["seconds"] else None


def ratio(a, b):
    """(ratio of the medians, median of the ratios within each round) of a's times to b's."""
    if median(a) is None or median(b) is None:
        return None
    within = [x / y for x, y in zip(a["seconds"], b["seconds"])]
    return median(a) / median(b), statistics.median(within)


def show_ratio(r):
    return "—" if r is None else "%.2f (%.2f)" % r


def show_ms(record):
    m = median(record)
    if m is None:
        return "—"
    text = format(round(m * 1000), ",") if m >= 0.0995 else "%.1f" % (m * 1000)
    return text + (" !" if record["failed_status"] is not None else "")


def show_mib(kib):
    return "—" if kib is None else "%.1f" % (kib / 1024)


def tool_peaks(results, tool):
    """The peak memory of one tool over the works on one tree, in KiB, or None."""
    peaks = [by_tool[tool]["peak_kib"] for by_tool in results.values()
             if tool in by_tool and by_tool[tool]["peak_kib"] is not None]
    return max(peaks) if peaks else None


def print_walks(data):
    print("\n### Walks\n")
    print("| tree | work | 1 thread | default | find | bfs | fd | walker "
          "| default / 1 thread | default / find | default / bfs | 1 thread / walker |")
    print("|---|---|" + "---:|" * 10)
    for name, results in data["walks"].items():
        for work, by_tool in results.items():
            g = by_tool.get
            cells = [name, WORK_LABELS[work]] + [show_ms(g(t)) for t in TOOLS] + [
                show_ratio(ratio(g("default"), g("1 thread"))),
                show_ratio(ratio(g("default"), g("find"))),
                show_ratio(ratio(g("default"), g("bfs"))),
                show_ratio(ratio(g("1 thread"), g("walker")))]
            print("| " + " | ".join(cells) + " |")
    print("\nThe trees, and the peak memory in MiB (maximum resident set, the most over the "
          "four works):\n")
    print("| tree | what | entries | folders | " + " | ".join(TOOLS) + " |")
    print("|---|---|---:|---:|" + "---:|" * len(TOOLS))
    for name, results in data["walks"].items():
        made = data["trees"][name]
        print("| %s | %s | %s | %s | %s |" % (
            name, made["shape"], format(made["entries"], ","), format(made["folders"], ","),
            " | ".join(show_mib(tool_peaks(results, t)) for t in TOOLS)))


def print_lines(data):
    """What each command wrote: a check that the tools did the same work."""
    print("\nLines written, a check that the tools did the same work (find and bfs also print "
          "the start folder; `find -size` takes folders too, `fd -S` does not):\n")
    print("| tree | work | " + " | ".join(TOOLS) + " |")
    print("|---|---|" + "---:|" * len(TOOLS))
    for name, results in data["walks"].items():
        for work, by_tool in results.items():
            cells = ["—" if by_tool.get(t, {}).get("lines") is None
                     else format(by_tool[t]["lines"], ",") for t in TOOLS]
            print("| %s | %s | %s |" % (name, WORK_LABELS[work], " | ".join(cells)))


def print_actions(data):
    print("\n### Actions\n")
    print("| work | 1 thread | default | other tool | default / 1 thread | 1 thread / other "
          "| default / other | peak MiB (1 thread, default, other) |")
    print("|---|---:|---:|---|---:|---:|---:|---:|")
    for action in data["actions"]:
        one, default, other = (action["commands"][k] for k in ("1 thread", "default", "other"))
        print("| %s | %s | %s | %s: %s | %s | %s | %s | %s |" % (
            action["label"], show_ms(one), show_ms(default), action["other"], show_ms(other),
            show_ratio(ratio(default, one)), show_ratio(ratio(one, other)),
            show_ratio(ratio(default, other)),
            ", ".join(show_mib(c["peak_kib"]) for c in (one, default, other))))


# Each target's `get` gives its ratio, None when a tool was missing, or SKIP when its
# tree or work was not run.
SKIP = "skip"


def walk_target(tree, work, mine, theirs, limit):
    def get(data):
        by_tool = data["walks"].get(tree, {}).get(work)
        return SKIP if by_tool is None else ratio(by_tool.get(mine), by_tool.get(theirs))
    return ("%s, %s: %s / %s" % (tree, WORK_LABELS[work], mine, theirs), limit, get)


def action_target(work, mine, limit):
    def get(data):
        for action in data["actions"]:
            if action["work"] == work:
                return ratio(action["commands"][mine], action["commands"]["other"])
        return SKIP
    return ("%s: %s / %s" % (ACTION_LABELS[work], mine, ACTION_OTHERS[work]), limit, get)


def issue_targets():
    """Issue 21's targets: (what, the highest ratio, how to get the ratio)."""
    targets = []
    for tree in ("generated", "real"):
        for work in WALK_WORKS:
            targets.append(walk_target(tree, work, "default", "1 thread", 1.0))
    for work in WALK_WORKS:
        targets.append(walk_target("tiny", work, "default", "1 thread", 1.1))
    for tree in ("real", "generated"):
        targets.append(walk_target(tree, "print", "default", "bfs", 0.35))
    targets.append(walk_target("real", "size", "default", "bfs", 0.25))
    targets.append(walk_target("real", "ls", "default", "find", 0.25))
    for tree in ("generated", "real"):
        targets.append(walk_target(tree, "print", "1 thread", "walker", 1.05))
    targets.append(action_target("ct", "default", 0.5))
    targets.append(action_target("ct", "1 thread", 1.05))
    targets.append(action_target("cp", "default", 1.0))
    targets.append(action_target("rm", "default", 0.6))
    return targets


def verdict(r, limit):
    if r is None:
        return "not measured: a tool is missing"
    ok = [x <= limit for x in r]
    return "met" if all(ok) else "NOT MET" if not any(ok) else "unclear: the measures disagree"


def print_targets(data):
    print("\n### Issue 21's targets%s\n" % (
        " (a --quick run: not the targets' trees)" if data["quick"] else ""))
    print("| target | at most | measured | |")
    print("|---|---:|---:|---|")
    for what, limit, get in issue_targets():
        r = get(data)
        if r is SKIP:
            continue
        print("| %s | %.2f | %s | %s |" % (what, limit, show_ratio(r), verdict(r, limit)))
    for tool, limit in (("1 thread", 4.0), ("default", 16.0)):
        for name, results in data["walks"].items():
            peak = tool_peaks(results, tool)
            if peak is not None:
                print("| peak memory, %s tree, %s | %.0f MiB | %s MiB | %s |" % (
                    name, tool, limit, show_mib(peak),
                    "met" if peak <= limit * 1024 else "NOT MET"))


def print_report(data):
    print("## Benchmark run of %s\n" % data["date"])
    for fact in data["machine"]:
        print("- " + fact)
    print("\nMedians in milliseconds; ratios as the ratio of the medians and (in brackets) "
          "the median of the ratios within each round; \"!\" marks a command that ended "
          "with a failure status.")
    if data["walks"]:
        print_walks(data)
    if data["actions"]:
        print_actions(data)
    print_targets(data)
    loads = data["loads"]
    print("\nLoad average (1 minute) while it ran: %.2f to %.2f, %.2f at the end; the run "
          "took %.0f s." % (min(loads), max(loads), loads[-1], data["took"]))
    if data["walks"]:
        print_lines(data)


# --- The machine -----------------------------------------------------------------------

LOADS = []


def load():
    one = os.getloadavg()[0]
    LOADS.append(one)
    return "%.2f" % one


def machine_facts(base, tools, bfs_note):
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as fh:
            for line in fh:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / (1 << 30)
    fs = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "--target", base],
                        capture_output=True, text=True).stdout.strip()
    commit = subprocess.run(["git", "-C", os.path.dirname(tools.program), "log", "-1",
                             "--format=%h %s"], capture_output=True, text=True).stdout.strip()
    facts = [
        "machine: %s, %d processors, %.0f GiB, %s %s; trees on %s" % (
            cpu, os.cpu_count() or 1, memory, platform.system(), platform.release(), fs or "?"),
        "program: %s, built %s%s" % (
            tools.program, time.strftime("%Y-%m-%d %H:%M", time.localtime(
                os.path.getmtime(tools.program))),
            " (its checkout is now at %s)" % commit[:60] if commit else ""),
        "find: %s" % (tool_version(["find", "--version"]) or "not installed"),
        "bfs: %s" % ("%s (%s)" % (bfs_note, tools.bfs) if tools.bfs else "MISSING: " + bfs_note),
        "fd: %s" % ("%s (%s)" % (tool_version([tools.fd, "--version"]), tools.fd)
                    if tools.fd else "MISSING: apt-get install fd-find"),
        "cp, rm: %s" % (tool_version(["cp", "--version"]) or "?"),
        "minimal walker: %s" % ("compiled" if tools.walker else "MISSING: no C compiler"),
        "load average at the start: %s" % " ".join("%.2f" % x for x in os.getloadavg()),
    ]
    if not HAVE_TIME:
        facts.append("peak memory: MISSING: no /usr/bin/time (apt-get install time)")
    return facts


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program", nargs="?", help="the built pathwren")
    parser.add_argument("--quick", action="store_true", help="small trees, few rounds")
    parser.add_argument("--rounds", type=int, help="the fewest rounds of each walk (default 7, "
                        "--quick 3; short walks get more); the actions have two fewer (at "
                        "least 3)")
    parser.add_argument("--bfs", default=os.environ.get("PATHWREN_BENCH_BFS"),
                        help="a bfs 4.x binary (or PATHWREN_BENCH_BFS)")
    parser.add_argument("--keep", metavar="DIR", help="make the trees in DIR once and keep them")
    parser.add_argument("--trees", default=",".join(TREES),
                        help="which trees (default all: %s; none: -)" % ",".join(TREES))
    parser.add_argument("--works", default=",".join(WALK_WORKS + ACTION_WORKS),
                        help="which works (default all: %s)" % ",".join(WALK_WORKS + ACTION_WORKS))
    parser.add_argument("--json", metavar="FILE", help="also write every time taken to FILE")
    parser.add_argument("--report", metavar="FILE",
                        help="print the report of a run saved with --json, and run nothing")
    options = parser.parse_args()
    if options.report:
        with open(options.report) as fh:
            print_report(json.load(fh))
        return
    if not options.program:
        parser.error("name the built program (or --report FILE)")

    def names(text, allowed, what):
        chosen = [n for n in text.split(",") if n and n != "-"]
        wrong = [n for n in chosen if n not in allowed]
        if wrong:
            parser.error("no %s %s (there are %s)" % (what, ", ".join(wrong), ", ".join(allowed)))
        return chosen

    trees_wanted = names(options.trees, TREES, "tree")
    works = names(options.works, WALK_WORKS + ACTION_WORKS, "work")
    program = os.path.abspath(options.program)
    if not os.access(program, os.X_OK):
        parser.error("%s is not an executable file" % options.program)
    sizes = dict(QUICK if options.quick else FULL)
    rounds = options.rounds or sizes["rounds"]
    bfs, bfs_note = find_bfs(options.bfs)

    started = time.time()
    base = os.path.abspath(options.keep) if options.keep else tempfile.mkdtemp(
        prefix="pathwren-bench-")
    os.makedirs(base, exist_ok=True)
    data = dict(date=time.strftime("%Y-%m-%d %H:%M"), quick=options.quick, sizes=sizes,
                rounds=rounds, trees={}, walks={}, actions=[], loads=LOADS)
    try:
        tools = Tools(program, bfs, compile_minimal_walker(base))
        data["machine"] = machine_facts(base, tools, bfs_note)
        for fact in data["machine"]:
            progress(fact)
        load()
        walk_works = [w for w in WALK_WORKS if w in works]
        for name in trees_wanted if walk_works else []:
            made = tree(base, name, {k: v for k, v in sizes.items()
                                     if k not in ("rounds", "budget")})
            data["trees"][name] = made
            data["walks"][name] = bench_tree(tools, made, walk_works, rounds, sizes["budget"])
        action_works = [w for w in ACTION_WORKS if w in works]
        if action_works:
            data["actions"] = bench_actions(tools, base, sizes, action_works,
                                            max(3, rounds - 2))
        load()
    except KeyboardInterrupt:
        progress("interrupted: the report holds what was measured")
        load()
    finally:
        if options.keep:
            remove_tree(os.path.join(base, "actions"))
        else:
            remove_tree(base)
    data["took"] = time.time() - started
    if options.json:
        with open(options.json, "w") as fh:
            json.dump(data, fh, indent=1)
    print_report(data)


if __name__ == "__main__":
    main()

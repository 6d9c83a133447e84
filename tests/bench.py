#!/usr/bin/env python3
"""Benchmark: the built program against the tools its users would run instead, on real
and generated trees.

    python3 tests/bench.py build/pathwren [--quick] [--rounds N] [--bfs PATH] [--keep DIR]
                           [--trees NAME,...] [--works NAME,...] [--json FILE]
    python3 tests/bench.py --report FILE      # the report of a run saved with --json

The trees (made in a temporary folder and removed afterwards; with --keep DIR made in DIR
once and kept for the next run):
  real       about 1,040,000 entries: hard-linked copies of one copy (cp -a, made once in
             source/) of this machine's /usr/include, /usr/share, /usr/lib, /usr/libexec
             and /usr/src, each below a 44-character folder name, the last copy partial:
             real names, sizes and stamps, about 9 entries a folder, long paths
  real100k   the same, about 100,000 entries
  real3m     the same, about 3,100,000 entries, when the disk has room for its folders
             (only printed: its peak memory and its time)
  generated  20 x 10 x 10 folders of 100 files (202,220 entries), sparse files of 0 to
             2,000 bytes, stamps over ten years, names ending .txt, .dat, .h, .c
  tiny       10 folders of 19 files (200 entries)
  huge       one folder of 100,000 files
  chain      a chain of 5,000 nested folders

On each tree, five works: print every path (to /dev/null, and into a pipe that this
script reads), -name '*.h', -size 1000 and -ls, by the program with PATHWREN_THREADS=1
("1 thread") and with its default threads ("default"), and by find, bfs 4.x, fd (Debian's
fdfind) and a minimal walker that this script compiles (openat + getdents64 + write, the
floor of a walk; print only), each where it has that work (fd has no listing of its own).
First one run of each under GNU time gives its peak memory (maximum resident set) and the
lines it wrote; then every command runs once per round, in turn, the tree in the cache:
at least 7 rounds, and as many more as fit in 10 seconds (at most 35), since short runs
move most with the load; 3 on the 3M tree.

Then studies on the 1M tree, each of one work under conditions of its own:
  threads    the thread curve: 1, 2, 4 and 8 threads and the default
  taskset    under `taskset -c 0,1` (two CPUs allowed, as a container's quota would): the
             default against 2 threads, 1 thread and bfs
  cold       the page cache dropped (echo 3 > /proc/sys/vm/drop_caches, as root) before
             each run: the default, 1 thread, bfs and fd, 3 rounds
  slowfs     through a passthrough FUSE file system (tests/bench_latency_fs.c, built with
             gcc and libfuse3 where /dev/fuse is) that adds 1 ms to every call and gives no
             entry types in its directory reads, over the source's copy of /usr/include:
             the default, 1 thread and bfs, a fresh mount for every run, 3 rounds; and the
             calls each tool made an entry, for the print and for -ls
  syscalls   the system calls an entry (futex calls among them) of one run of the default,
             bfs and find -ls on the 100k and 1M trees, counted by perf stat's tracepoints
             (or, without them, strace -f -c, which slows the threads)

Then the actions, on trees of their own made afresh: -ct of 20,000 small files (1 to
4,000 bytes, 20 x 20 folders of 50) against "cp -r"; -cp of one 1 GiB file against cp;
-rm of the 20,000 files against "rm -rf" (which also removes the 420 folders), and -kill
(files and folders) against "rm -rf"; -exec true over 2,000 files against find -exec
(the program runs each command through /bin/sh, find runs true itself). Each round makes
the destination or the victim again first, and calls sync, outside the time taken. And a
sparse file (1 GiB, three 4 KiB extents): -cp on its drive, cp, and -mv to another drive
(a tmpfs the script mounts as D:, as root): the time, and the bytes the result takes.

Ratios are given two ways: the ratio of the medians over the rounds, and in brackets the
median of the ratios within each round (both runs of a round saw the same load). The
report, in Markdown on standard output when the run ends (progress goes to standard
error), has the machine, a table of the walks, the trees and their peak memory, the
studies, the system calls, a table of the actions, the sparse file, the targets met or
not, the load, and the lines each command wrote. --quick makes small trees and few rounds,
to see that everything runs (its figures are not the targets' trees). An interrupted run
reports what it measured.

bfs: give a 4.x binary with --bfs PATH or PATHWREN_BENCH_BFS; otherwise a `bfs` on PATH
is used when it is 4.x or newer (Debian's is older). Build it from its public repository
(a 4.x tag: ./configure --enable-release && make) outside this one. Tools that are
missing are named in the report, and their columns stay empty.

    apt-get install findutils fd-find time gcc linux-perf strace fuse3 libfuse3-dev pkg-config

Nothing here is part of the test suite: times depend on the machine and its load. A full
run takes about 25 minutes on 15 processors, once the trees are made (--keep).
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
REAL_SOURCES = ["/usr/include", "/usr/share", "/usr/lib", "/usr/libexec", "/usr/src"]
FULL = dict(real_sources=REAL_SOURCES, real_entries=1040000, real100k_entries=100000,
            real3m_entries=3100000, slow_source="usr/include", slow_micros=1000,
            generated_tops=20, huge_files=100000, chain_depth=5000, small_files=20000,
            big_mib=1024, exec_files=2000, rounds=7, budget=10)
QUICK = dict(real_sources=["/usr/include", "/usr/share/doc"], real_entries=30000,
             real100k_entries=10000, real3m_entries=60000, slow_source="usr/include/linux",
             slow_micros=1000, generated_tops=2, huge_files=10000, chain_depth=1000,
             small_files=2000, big_mib=64, exec_files=200, rounds=3, budget=1)

TREES = ["real", "real100k", "real3m", "generated", "tiny", "huge", "chain"]
WALK_WORKS = ["print", "pipe", "name", "size", "ls"]
ACTION_WORKS = ["ct", "cp", "rm", "kill", "exec", "sparse"]
STUDIES = ["threads", "taskset", "cold", "syscalls", "slowfs"]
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


LONG_NAME = "copied-system-folders-for-the-walk-benchmark"


def make_source(base, sizes):
    """One real copy (cp -a) of this machine's folders in base/source, made once and shared
    by the real trees, which hard-link it; gives (root, [(unit, entries)]), where a unit is
    one entry at the second level (usr/share/doc, usr/lib/os-release), the pieces a partial
    copy is made of."""
    root = os.path.join(base, "source")
    marker = root + ".made"
    sources = [s for s in sizes["real_sources"] if os.path.isdir(s)]
    if os.path.exists(marker):
        with open(marker) as fh:
            made = json.load(fh)
        if made["sources"] == sources:
            return root, made["units"]
    remove_tree(root)
    progress("copying %s (once)" % ", ".join(sources))
    for source in sources:
        dest = os.path.join(root, source.strip("/"))
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        # Errors (a file root cannot read) leave that entry out; the copy goes on.
        run_quiet(["cp", "-a", source, dest])
    units = []
    for source in sources:
        top = os.path.join(root, source.strip("/"))
        for name in sorted(os.listdir(top)):
            path = os.path.join(top, name)
            entries = count_tree(path)[0] + 1 if os.path.isdir(path) and not os.path.islink(
                path) else 1
            units.append((os.path.relpath(path, root), entries))
    with open(marker, "w") as fh:
        json.dump(dict(sources=sources, units=units), fh)
    return root, units


def make_real_of(entries_key):
    """A maker of a real tree of about sizes[entries_key] entries: hard-linked copies
    c00, c01, ... of the source below a long folder name (so the paths are as long as a
    user's), the last one partial (the source's units in turn while they fit)."""
    def make(root, sizes):
        source, units = make_source(os.path.dirname(root), sizes)
        per_copy = sum(n for _, n in units)
        # Each copy also has cNN, the long name and the sources' own folders.
        wanted = sizes[entries_key]
        k = 0
        total = 0
        while total < wanted * 0.99:
            copy = os.path.join(root, "c%02d" % k, LONG_NAME)
            room = wanted - total - 2
            taken = units if room >= per_copy else []
            if not taken:
                for unit, n in units:
                    if n <= room:
                        taken.append((unit, n))
                        room -= n
                if not taken:
                    break
            for unit, _ in taken:
                dest = os.path.join(copy, unit)
                os.makedirs(os.path.dirname(dest), exist_ok=True)
                subprocess.run(["cp", "-al", os.path.join(source, unit), dest], check=True)
            total = count_tree(root)[0]
            k += 1
        return "%s of a copy of %s, below a %d-character folder name" % (
            "a partial hard-linked copy" if k == 1 else
            "%d hard-linked copies (the last partial)" % k, ", ".join(sizes["real_sources"]),
            len(LONG_NAME))
    return make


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


MAKERS = dict(real=make_real_of("real_entries"), real100k=make_real_of("real100k_entries"),
              real3m=make_real_of("real3m_entries"), generated=make_generated, tiny=make_tiny,
              huge=make_huge, chain=make_chain)


# The sizes each tree is made from: a tree kept with --keep is made again only when these
# change.
TREE_SIZES = dict(real=["real_sources", "real_entries"],
                  real100k=["real_sources", "real100k_entries"],
                  real3m=["real_sources", "real3m_entries"], generated=["generated_tops"],
                  tiny=[], huge=["huge_files"], chain=["chain_depth"])


def room_for(base, name, sizes):
    """None when the disk under base has room for the tree, else why not. A hard-linked
    copy takes only its folders: about 80 bytes and 0.1 inodes an entry, a fifth more to
    be safe, and 2 GiB left over for the rest of the run."""
    if name != "real3m":
        return None
    made = os.path.join(base, name + ".made")
    if os.path.exists(made):
        return None
    entries = sizes["real3m_entries"]
    disk = os.statvfs(base)
    free, inodes = disk.f_bavail * disk.f_frsize, disk.f_favail
    if free < entries * 100 + (2 << 30) or inodes < entries * 0.12:
        return "%.1f GiB and %s inodes free: too few for %s entries" % (
            free / (1 << 30), format(inodes, ","), format(entries, ","))
    return None


def tree(base, name, sizes):
    """Makes the tree `name` in base/name unless the one there was made with the same sizes;
    gives {root, shape, entries, folders}."""
    root = os.path.join(base, name)
    marker = root + ".made"  # beside the tree: a file in it would be one entry more
    sizes = {k: sizes[k] for k in TREE_SIZES[name]}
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
    progress("  %s entries, %s folders" % (format(entries, ","), format(folders, ",")))
    made = dict(root=root, shape=shape, entries=entries, folders=folders)
    with open(marker, "w") as fh:
        json.dump(dict(sizes=sizes, tree=made), fh)
    return made


# --- Running ---------------------------------------------------------------------------

class Command:
    """One command line of one tool: how to run it, and what its runs took."""

    def __init__(self, tool, argv, env, cwd, stdin=b"", pipe=False):
        self.tool, self.argv, self.env, self.cwd, self.stdin = tool, argv, env, cwd, stdin
        self.pipe = pipe  # output through a pipe that this script reads, not to /dev/null
        self.seconds = []
        self.peak_kib = None
        self.lines = None
        self.failed_status = None

    def timed(self):
        if self.pipe:
            start = time.perf_counter()
            child = subprocess.Popen(self.argv, env=self.env, cwd=self.cwd,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
            while os.read(child.stdout.fileno(), 1 << 20):
                pass
            status = child.wait()
            self.seconds.append(time.perf_counter() - start)
            child.stdout.close()
        else:
            start = time.perf_counter()
            status = subprocess.run(self.argv, env=self.env, cwd=self.cwd, input=self.stdin,
                                    stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL).returncode
            self.seconds.append(time.perf_counter() - start)
        if status != 0:
            self.failed_status = status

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
        return dict(tool=self.tool, argv=self.argv, seconds=self.seconds, peak_kib=self.peak_kib,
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

    def pathwren(self, root, args, stdin=b"", threads=("1", None), prefix=(), pipe=False):
        """The program with each of `threads` (None: its default), in root as drive C; its
        tool names are "1 thread", "N threads" and "default"."""
        return [Command("default" if n is None else "1 thread" if n == "1" else n + " threads",
                        list(prefix) + [self.program] + args, self.program_env(root, n), root,
                        stdin, pipe) for n in threads]

    def others(self, root, work, prefix=(), only=None):
        """The other tools' commands for a walk work, where they have it (those named in
        `only`, when given)."""
        env = dict(os.environ, LC_ALL="C")
        lines = {
            "print": dict(find=["find", "."], bfs=[self.bfs, "."], fd=[self.fd, "-u"],
                          walker=[self.walker]),
            "pipe": dict(find=["find", "."], bfs=[self.bfs, "."], fd=[self.fd, "-u"],
                         walker=[self.walker]),
            "name": dict(find=["find", ".", "-name", "*.h"], bfs=[self.bfs, ".", "-name", "*.h"],
                         fd=[self.fd, "-u", "-g", "*.h"]),
            "size": dict(find=["find", ".", "-size", "+999c"],
                         bfs=[self.bfs, ".", "-size", "+999c"],
                         fd=[self.fd, "-u", "-S", "+1000b"]),
            "ls": dict(find=["find", ".", "-ls"], bfs=[self.bfs, ".", "-ls"]),
        }[work]
        return [Command(tool, list(prefix) + argv, env, root, pipe=work == "pipe")
                for tool, argv in lines.items() if argv[0] and (only is None or tool in only)]


# --- Walks -----------------------------------------------------------------------------

WORK_LABELS = dict(print="print every path", pipe="print every path, into a pipe",
                   name="`-name '*.h'`", size="`-size 1000`", ls="`-ls`")
WORK_ARGS = dict(print=[], pipe=[], name=["-name", "*.h"], size=["-size", "1000"], ls=["-ls"])
# The 3M tree is there for the peak memory and the print at that size.
TREE_WORKS = dict(real3m=["print"])


def bench_tree(tools, made, works, rounds, budget):
    """Times the works on one tree; gives {work: {tool: record}}. A work whose round is
    short gets more rounds, up to `budget` seconds and five times `rounds`: short runs
    move most with the load."""
    root = made["root"]
    run_quiet(["find", root, "-ls"])  # into the cache
    results = {}
    for work in works:
        commands = tools.pathwren(root, WORK_ARGS[work], pipe=work == "pipe") + tools.others(
            root, work)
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


# --- Studies: one work on one tree, under conditions of its own --------------------------

def study(data, name, label, base, commands, rounds, before=None, note=None):
    """Times commands (one measured run each, then `rounds` rounds) into data["studies"];
    `before(command)` runs before each run, outside its time."""
    progress("%s (load %s)" % (label, load()))
    for command in commands:
        if before:
            before(command)
        command.measured()
    rounds_of(commands, rounds, before)
    data["studies"][name] = dict(label=label, base=base, note=note,
                                 commands={c.tool: c.record() for c in commands})
    progress("  " + ", ".join("%s %s ms" % (c.tool, show_ms(c.record())) for c in commands))


def drop_caches(command=None):
    """The page cache, dentries and inodes dropped: the next run reads the tree from disk."""
    subprocess.run(["sync"])
    with open("/proc/sys/vm/drop_caches", "w") as fh:
        fh.write("3\n")


def can_drop_caches():
    return os.access("/proc/sys/vm/drop_caches", os.W_OK)


def cpus_allowed():
    return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()


def bench_threads(tools, data, made, rounds):
    """The thread curve: print every path of the tree with 1, 2, 4 and 8 threads and the
    default."""
    study(data, "threads", "thread curve: print every path of the %s tree" % made["name"],
          "1 thread", tools.pathwren(made["root"], [], threads=("1", "2", "4", "8", None)),
          rounds)


def bench_taskset(tools, data, made, rounds):
    """Two CPUs allowed (taskset -c 0,1, as a container's quota would): the default against
    2 threads and 1 thread, and bfs."""
    if not shutil.which("taskset") or (os.cpu_count() or 1) < 2:
        data["missing"].append("taskset rounds: no taskset or fewer than 2 processors")
        return
    prefix = ["taskset", "-c", "0,1"]
    study(data, "taskset", "`taskset -c 0,1`: print every path of the %s tree" % made["name"],
          "default", tools.pathwren(made["root"], [], threads=(None, "2", "1"), prefix=prefix) +
          tools.others(made["root"], "print", prefix, only=("bfs",)), rounds)


def bench_cold(tools, data, made, rounds):
    """Print every path with the page cache dropped before each run."""
    if not can_drop_caches():
        data["missing"].append("cold rounds: /proc/sys/vm/drop_caches is not writable "
                               "(run as root)")
        return
    study(data, "cold", "cold cache (`echo 3 > /proc/sys/vm/drop_caches` before each run): "
          "print every path of the %s tree" % made["name"], "bfs",
          tools.pathwren(made["root"], [], threads=(None, "1")) +
          tools.others(made["root"], "print", only=("bfs", "fd")), rounds, drop_caches)
    run_quiet(["find", made["root"], "-ls"])  # back into the cache for what follows


SYSCALLS_SHOWN = ["futex", "newfstatat", "statx", "getxattrat", "getdents64", "openat",
                  "write"]


def perf_events():
    """The perf tracepoints that count the system calls (the total first) that this kernel
    has, or None without perf or its tracepoints."""
    if not shutil.which("perf"):
        return None
    events = []
    for event in ["raw_syscalls:sys_enter"] + ["syscalls:sys_enter_" + name
                                               for name in SYSCALLS_SHOWN]:
        if run_quiet(["perf", "stat", "-e", event, "true"]).returncode == 0:
            events.append(event)
        elif not events:
            return None
    return events


def syscall_counts(argv, env, cwd, events):
    """{system call: calls, "total": all} of one run: counted by perf's tracepoints where
    there are `events` (which hardly slows the threads), else by strace -f -c (which
    does, and knows no getxattrat in its 6.1); None when the run fails."""
    with tempfile.NamedTemporaryFile("r") as out:
        if events:
            line = ["perf", "stat", "-x", ",", "-e", ",".join(events), "-o", out.name, "--"]
        else:
            line = ["strace", "-f", "-c", "-o", out.name]
        done = subprocess.run(line + argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        if done.returncode != 0:
            return None
        counts = {}
        for text in out.read().splitlines():
            words = text.split(",") if events else text.split()
            if events and len(words) > 2 and words[0].isdigit():
                name = words[2].split("sys_enter_")[-1]
                counts["total" if name == "raw_syscalls:sys_enter" else name] = int(words[0])
            # % time, seconds, usecs/call, calls, [errors,] syscall
            elif not events and len(words) >= 5 and words[0][0].isdigit() and \
                    words[3].isdigit():
                counts[words[-1]] = int(words[3])
        if not events:
            counts["total"] = sum(counts.values())
        return counts


def bench_syscalls(tools, data, trees):
    """System calls an entry of one run of the default, bfs and find -ls."""
    events = perf_events()
    if not events and not shutil.which("strace"):
        data["missing"].append("system call counts: neither perf nor strace "
                               "(apt-get install linux-perf strace)")
        return
    data["syscalls_by"] = "perf stat" if events else "strace -f -c"
    progress("system call counts, by %s (load %s)" % (data["syscalls_by"], load()))
    results = {}
    for made in trees:
        for work in ("print", "ls"):
            commands = tools.pathwren(made["root"], WORK_ARGS[work], threads=(None,)) + \
                tools.others(made["root"], work, only=("bfs", "find"))
            for command in commands:
                # find's -ls on the small tree says enough.
                if command.tool == "find" and (work == "print" or made is not trees[0]):
                    continue
                counts = syscall_counts(command.argv, command.env, command.cwd, events)
                if counts is not None:
                    results["%s|%s|%s" % (made["name"], work, command.tool)] = dict(
                        entries=made["entries"], counts=counts)
    data["syscalls"] = results


LATENCY_FS = "bench_latency_fs.c"


def build_latency_fs(folder):
    """The passthrough file system of tests/bench_latency_fs.c, built with gcc and libfuse3;
    (binary, None) or (None, why not)."""
    if not os.path.exists("/dev/fuse"):
        return None, "no /dev/fuse"
    if not shutil.which("fusermount3"):
        return None, "no fusermount3 (apt-get install fuse3 libfuse3-dev)"
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "fuse3"], capture_output=True,
                           text=True)
    if flags.returncode != 0:
        return None, "no libfuse3 (apt-get install fuse3 libfuse3-dev pkg-config)"
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), LATENCY_FS)
    binary = os.path.join(folder, "bench_latency_fs")
    p = subprocess.run(["gcc", "-O2", "-o", binary, source] + flags.stdout.split(),
                       capture_output=True, text=True)
    if p.returncode != 0:
        return None, "%s does not build: %s" % (LATENCY_FS, p.stderr.strip()[:200])
    return binary, None


class LatencyMount:
    """The passthrough over `source` at `mountpoint`, `micros` added to every call; gives,
    once unmounted, the calls it served ({kind: count})."""

    def __init__(self, binary, source, mountpoint, micros):
        self.binary, self.source, self.mountpoint, self.micros = (binary, source, mountpoint,
                                                                   micros)
        self.child = None

    def __enter__(self):
        os.makedirs(self.mountpoint, exist_ok=True)
        self.log = tempfile.TemporaryFile("w+")
        self.child = subprocess.Popen(
            [self.binary, self.source, str(self.micros), self.mountpoint, "-f", "-o",
             "ro,max_threads=64"], stdout=subprocess.DEVNULL, stderr=self.log)
        for _ in range(200):
            if os.path.ismount(self.mountpoint):
                return self
            if self.child.poll() is not None:
                break
            time.sleep(0.05)
        self.__exit__()
        raise RuntimeError("the passthrough did not mount")

    def __exit__(self, *exc):
        subprocess.run(["fusermount3", "-u", "-z", self.mountpoint],
                       stderr=subprocess.DEVNULL)
        self.child.wait(timeout=60)
        self.log.seek(0)
        self.calls = {}
        for line in self.log.read().splitlines():
            words = line.split()
            if len(words) == 2 and words[1].isdigit():
                self.calls[words[0]] = int(words[1])
        self.log.close()


def bench_slowfs(tools, data, base, source, entries, micros, rounds):
    """Through a passthrough that adds `micros` to every call and gives no entry types:
    print every path by the default, bfs and one thread; and the calls each tool makes,
    for the print and for -ls."""
    binary, why = build_latency_fs(base)
    if binary is None:
        data["missing"].append("slow file system: " + why)
        return
    mountpoint = os.path.join(base, "slowfs")
    label = "through a passthrough adding %g ms a call, no entry types: %s (%s entries)" % (
        micros / 1000, os.path.relpath(source, base), format(entries, ","))
    calls = {}

    def counted(command, work):
        """One run of command on a fresh mount: the calls it made."""
        with LatencyMount(binary, source, mountpoint, micros) as mount:
            run_quiet(command.argv, env=command.env, cwd=command.cwd)
        calls["%s|%s" % (work, command.tool)] = mount.calls

    def commands_for(work, threads, only):
        return tools.pathwren(mountpoint, WORK_ARGS[work], threads=threads) + \
            tools.others(mountpoint, work, only=only)

    # Every run on a fresh mount, so that none finds what the one before it left in the
    # kernel's caches; the first run of each gives the calls it made.
    mounted = []

    def remount(command):
        if mounted:
            previous, mount = mounted.pop()
            mount.__exit__()
            calls.setdefault("print|" + previous.tool, mount.calls)
        mount = LatencyMount(binary, source, mountpoint, micros).__enter__()
        mounted.append((command, mount))

    try:
        study(data, "slowfs", label, "default", commands_for("print", (None, "1"), ("bfs",)),
              rounds, remount)
    finally:
        remount(None)
        mounted.pop()[1].__exit__()
    progress("counting the calls of `-ls` through the passthrough (load %s)" % load())
    for command in commands_for("ls", (None,), ("bfs", "find")):
        counted(command, "ls")
    data["studies"]["slowfs"]["calls"] = calls
    data["studies"]["slowfs"]["entries"] = entries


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


def allocated(path):
    """The bytes a file takes on its disk."""
    return os.lstat(path).st_blocks * 512 if os.path.lexists(path) else None


def make_sparse(path, length):
    """A file of `length` bytes with three 4 KiB extents of data (at its start, its middle
    and its end) and holes between them."""
    remove_tree(path)
    with open(path, "wb") as fh:
        for at in (0, length // 2, length - 4096):
            fh.seek(at)
            fh.write(os.urandom(4096))
    subprocess.run(["sync"])


def bench_sparse(tools, base, sizes, rounds):
    """A sparse file copied on its drive (-cp, and cp), and moved to another drive (-mv to
    a tmpfs as D:): the time and the bytes the result takes. Gives {label, length, source,
    commands: {what: record + allocated}} or None."""
    root = os.path.join(base, "sparse")
    remove_tree(root)
    source = os.path.join(root, "sparse", "sparse.bin")
    out = os.path.join(root, "out")
    other = os.path.join(root, "other")  # another drive: a tmpfs, when it can be mounted
    os.makedirs(os.path.dirname(source))
    os.makedirs(out)
    os.makedirs(other)
    length = sizes["big_mib"] << 20
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dm" % (sizes["big_mib"] + 64),
                              "tmpfs", other], stderr=subprocess.DEVNULL).returncode == 0
    try:
        make_sparse(source, length)
        made = dict(label="a %s file with 3 extents of 4 KiB" % (
            "1 GiB" if sizes["big_mib"] == 1024 else "%d MiB" % sizes["big_mib"]),
            length=length, source=allocated(source), commands={})
        env = dict(tools.program_env(root, None), PATHWREN_DRIVE_D=other)
        runs = [("`-cp` on its drive", Command("default", [tools.program, "C:\\SPARSE\\SPARSE.BIN",
                                                            "-cp", "C:\\OUT"], env, root),
                 os.path.join(out, "sparse.bin"), False),
                ("`cp`", Command("cp", ["cp", source, os.path.join(out, "sparse.bin")], None,
                                 root), os.path.join(out, "sparse.bin"), False)]
        if mounted:
            runs.append(("`-mv` to another drive (tmpfs)", Command(
                "default", [tools.program, "C:\\SPARSE\\SPARSE.BIN", "-mv", "D:\\"], env, root),
                os.path.join(other, "sparse.bin"), True))
        else:
            made["note"] = "no move to another drive: a tmpfs could not be mounted (run as root)"
        progress("actions: %s (load %s)" % (made["label"], load()))
        for what, command, target, moves in runs:
            sizes_after = []
            for k in range(rounds + 1):
                remove_tree(target)
                if moves or not os.path.exists(source):
                    make_sparse(source, length)
                subprocess.run(["sync"])
                if k == 0:
                    command.measured()
                else:
                    command.timed()
                subprocess.run(["sync"])
                sizes_after.append(allocated(target))
            record = command.record()
            record["allocated"] = sizes_after
            made["commands"][what] = record
            progress("  %s %s ms, %s KiB" % (what, show_ms(record), format(
                max(x or 0 for x in sizes_after) // 1024, ",")))
        return made
    finally:
        if mounted:
            subprocess.run(["umount", other])
        remove_tree(root)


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


def study_target(name, mine, theirs, limit, what):
    def get(data):
        found = data.get("studies", {}).get(name)
        return SKIP if found is None else ratio(found["commands"].get(mine),
                                                found["commands"].get(theirs))
    return ("%s: %s / %s" % (what, mine, theirs), limit, get)


def action_target(work, mine, limit):
    def get(data):
        for action in data["actions"]:
            if action["work"] == work:
                return ratio(action["commands"][mine], action["commands"]["other"])
        return SKIP
    return ("%s: %s / %s" % (ACTION_LABELS[work], mine, ACTION_OTHERS[work]), limit, get)


def issue_targets():
    """The targets: (what, the highest ratio, how to get the ratio)."""
    targets = [
        walk_target("real", "print", "default", "bfs", 0.5),
        walk_target("real", "pipe", "default", "bfs", 0.5),
        walk_target("real", "size", "default", "bfs", 0.25),
        walk_target("real", "ls", "default", "find", 0.25),
        walk_target("real", "print", "default", "1 thread", 0.35),
        study_target("threads", "8 threads", "1 thread", 0.35, "real, thread curve"),
        walk_target("real100k", "print", "default", "bfs", 1.0),
    ]
    for work in WALK_WORKS:
        targets.append(walk_target("tiny", work, "default", "1 thread", 1.1))
    targets += [
        study_target("cold", "default", "bfs", 1.0, "real, cold cache"),
        study_target("taskset", "default", "2 threads", 1.0, "real, `taskset -c 0,1`"),
        study_target("taskset", "default", "1 thread", 1.0, "real, `taskset -c 0,1`"),
        study_target("slowfs", "default", "bfs", 1.0, "slow file system"),
        study_target("slowfs", "default", "1 thread", 0.15, "slow file system"),
    ]
    for tree in ("real", "generated"):
        targets.append(walk_target(tree, "print", "1 thread", "walker", 1.07))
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


def figure_targets(data):
    """The targets that are figures, not ratios: rows of (what, at most, measured, met)."""
    rows = []
    for tool, limit, trees in (("1 thread", 4.0, None), ("default", 32.0, ("real", "real3m"))):
        for name, results in data["walks"].items():
            peak = tool_peaks(results, tool)
            if peak is not None and (trees is None or name in trees):
                rows.append(("peak memory, %s tree, %s" % (name, tool), "%.0f MiB" % limit,
                             "%s MiB" % show_mib(peak),
                             "met" if peak <= limit * 1024 else "NOT MET"))
    sparse = data.get("sparse")
    if sparse:
        room = sparse["source"] + (64 << 10)
        for what, record in sparse["commands"].items():
            if record.get("tool") == "default":
                most = max(x or 0 for x in record["allocated"])
                rows.append(("%s, %s: bytes taken" % (sparse["label"], what),
                             "%s KiB" % format(room >> 10, ","),
                             "%s KiB" % format(most >> 10, ","),
                             "met" if most <= room else "NOT MET"))
    for key, found in sorted(data.get("syscalls", {}).items()):
        tree, work, tool = key.split("|")
        if tree == "real100k" and work == "print" and tool == "default":
            per = found["counts"].get("futex", 0) / found["entries"]
            rows.append(("real100k, print every path: futex calls an entry, default",
                         "0.050", "%.3f" % per, "met" if per <= 0.05 else "NOT MET"))
    return rows


def print_targets(data):
    print("\n### Targets%s\n" % (
        " (a --quick run: not the targets' trees)" if data["quick"] else ""))
    print("| target | at most | measured | |")
    print("|---|---:|---:|---|")
    for what, limit, get in issue_targets():
        r = get(data)
        if r is SKIP:
            continue
        print("| %s | %.2f | %s | %s |" % (what, limit, show_ratio(r), verdict(r, limit)))
    for row in figure_targets(data):
        print("| %s | %s | %s | %s |" % row)


def print_studies(data):
    """Each study: its commands' medians, their ratio to its base, their peak memory."""
    for name, found in data.get("studies", {}).items():
        print("\n### %s%s\n" % (found["label"][0].upper(), found["label"][1:]))
        if found.get("note"):
            print(found["note"] + "\n")
        base = found["commands"].get(found["base"])
        print("| command | median ms | / %s | peak MiB |" % found["base"])
        print("|---|---:|---:|---:|")
        for tool, record in found["commands"].items():
            print("| %s | %s | %s | %s |" % (tool, show_ms(record),
                                              show_ratio(ratio(record, base)),
                                              show_mib(record["peak_kib"])))
        calls = found.get("calls")
        if calls:
            kinds = sorted({k for c in calls.values() for k, n in c.items() if n})
            print("\nCalls the file system served, an entry (%s entries; one run each on a "
                  "fresh mount):\n" % format(found["entries"], ","))
            print("| work, command | " + " | ".join(kinds) + " | all |")
            print("|---|" + "---:|" * (len(kinds) + 1))
            for key, c in calls.items():
                work, tool = key.split("|")
                print("| %s, %s | %s | %.2f |" % (
                    WORK_LABELS[work], tool,
                    " | ".join("%.2f" % (c.get(k, 0) / found["entries"]) for k in kinds),
                    sum(c.values()) / found["entries"]))


def print_syscalls(data):
    found = data.get("syscalls")
    if not found:
        return
    by = data.get("syscalls_by", "strace -f -c")
    shown = SYSCALLS_SHOWN + ["total"]
    print("\n### System calls an entry\n")
    print("One run of each, counted by `%s`%s:\n" % (by, "" if by == "perf stat" else (
        " (which slows the threads: the counts move with it; strace 6.1 knows no "
        "`getxattrat`)")))
    print("| tree, work, command | " + " | ".join(shown) + " |")
    print("|---|" + "---:|" * len(shown))
    for key, result in found.items():
        tree, work, tool = key.split("|")
        counts = result["counts"]
        print("| %s, %s, %s | %s |" % (tree, WORK_LABELS[work], tool, " | ".join(
            "%.3f" % (counts.get(k, 0) / result["entries"]) for k in shown)))


def print_sparse(data):
    sparse = data.get("sparse")
    if not sparse:
        return
    print("\n### Sparse file\n")
    print("%s: %s KiB of data in a length of %s KiB.%s\n" % (
        sparse["label"][0].upper() + sparse["label"][1:], format(sparse["source"] >> 10, ","),
        format(sparse["length"] >> 10, ","), " " + sparse["note"] if sparse.get("note") else ""))
    print("| command | median ms | KiB taken after (the most over the runs) |")
    print("|---|---:|---:|")
    for what, record in sparse["commands"].items():
        print("| %s | %s | %s |" % (what, show_ms(record),
                                    format(max(x or 0 for x in record["allocated"]) >> 10, ",")))


def print_report(data):
    print("## Benchmark run of %s\n" % data["date"])
    for fact in data["machine"]:
        print("- " + fact)
    for what in data.get("missing", []):
        print("- not run: " + what)
    print("\nMedians in milliseconds; ratios as the ratio of the medians and (in brackets) "
          "the median of the ratios within each round; \"!\" marks a command that ended "
          "with a failure status.")
    if data["walks"]:
        print_walks(data)
    print_studies(data)
    print_syscalls(data)
    if data["actions"]:
        print_actions(data)
    print_sparse(data)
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
    every_work = WALK_WORKS + STUDIES + ACTION_WORKS
    parser.add_argument("--works", default=",".join(every_work),
                        help="which works (default all: %s)" % ",".join(every_work))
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
    works = names(options.works, every_work, "work")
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
                rounds=rounds, trees={}, walks={}, actions=[], studies={}, syscalls={},
                sparse=None, missing=[], loads=LOADS)
    try:
        tools = Tools(program, bfs, compile_minimal_walker(base))
        data["machine"] = machine_facts(base, tools, bfs_note)
        for fact in data["machine"]:
            progress(fact)
        load()
        walk_works = [w for w in WALK_WORKS if w in works]
        studies = [w for w in STUDIES if w in works]
        made_trees = {}
        for name in trees_wanted if walk_works or studies else []:
            why = room_for(base, name, sizes)
            if why:
                data["missing"].append("the %s tree: %s" % (name, why))
                continue
            made = dict(tree(base, name, sizes), name=name)
            made_trees[name] = made
            data["trees"][name] = made
            these = [w for w in walk_works if w in TREE_WORKS.get(name, WALK_WORKS)]
            if these:
                data["walks"][name] = bench_tree(tools, made, these,
                                                 3 if name == "real3m" else rounds,
                                                 sizes["budget"])
        big = made_trees.get("real")
        if big:
            if "threads" in studies:
                bench_threads(tools, data, big, rounds)
            if "taskset" in studies:
                bench_taskset(tools, data, big, rounds)
            if "cold" in studies:
                bench_cold(tools, data, big, max(1, (rounds + 1) // 2 - 1))
            if "slowfs" in studies:
                source = os.path.join(base, "source", sizes["slow_source"])
                bench_slowfs(tools, data, base, source, count_tree(source)[0],
                             sizes["slow_micros"], max(1, (rounds + 1) // 2 - 1))
        if "syscalls" in studies:
            bench_syscalls(tools, data, [made_trees[n] for n in ("real100k", "real")
                                         if n in made_trees])
        action_works = [w for w in ACTION_WORKS if w in works and w != "sparse"]
        if action_works:
            data["actions"] = bench_actions(tools, base, sizes, action_works,
                                            max(3, rounds - 2))
        if "sparse" in works:
            data["sparse"] = bench_sparse(tools, base, sizes, max(1, (rounds + 1) // 2 - 1))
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

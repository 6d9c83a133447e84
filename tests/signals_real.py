#!/usr/bin/env python3
"""Every way a run can end, on real folders: copies and moves leave no temporary file and
the run keeps its record.

  - a file-size limit: the write fails with its reason, the old destination stays, the
    walk goes on;
  - SIGINT, SIGTERM, SIGHUP and SIGQUIT at a random moment of many copies: no temporary
    file, each destination old or whole, and standard output holds the line of every
    copy that was done;
  - removals, copies and moves of thousands of files ended by any of the four signals,
    sent twice as `timeout` does, with the output going to a file: every action done has
    its line;
  - a signal during -exec reaches the command, and the run waits for it;
  - SIGKILL where the file system makes no file without a name: the named temporary file
    is shown by no later run and removed by the next that writes into its folder.

Usage: signals_real.py PROGRAM. The last line reads "N passed, N failed, N skipped".
"""
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import copy_real as base
from copy_real import Mounts, Skip, env_for, expect, read, temps_in, used, write


def popen(args, drives, cwd, stdin=b"", extra_env=None, limits=None):
    env = env_for(drives)
    env.update(extra_env or {})

    def preexec():
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        for kind, value in (limits or {}).items():
            resource.setrlimit(kind, (value, value))

    proc = subprocess.Popen([base.PROGRAM] + args, cwd=cwd, env=env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=preexec)
    proc.stdin.write(stdin)
    proc.stdin.close()
    proc.stdin = None  # all of it given: communicate() has nothing more to send
    return proc


def test_a_file_size_limit_fails_the_copy_and_the_walk_goes_on(root):
    c, d = os.path.join(root, "c"), os.path.join(root, "d")
    write(os.path.join(c, "src", "big"), os.urandom(3 << 20))
    write(os.path.join(c, "src", "small"), b"fits")
    write(os.path.join(d, "big"), b"old content")
    proc = popen(["C:\\SRC", "-cp", "D:\\"], {"C": c, "D": d}, c, stdin=b"y",
                 limits={resource.RLIMIT_FSIZE: 1 << 20})
    out, err = proc.communicate(timeout=60)
    expect("not ended by a signal", proc.returncode >= 0, True)
    expect("stdout lines", sorted(out.decode().splitlines()), sorted([
        "COPY: c:\\src\\big TO d:\\big", "Write error on d:\\big ", "",
        "COPY: c:\\src\\small TO d:\\small"]))
    expect("stderr", err.decode(), base.BANNER + "    Destination file exists: Overwrite ('Y', "
           "'N' or A)bort)? Y\n          : File too large\n")
    expect("old destination", read(os.path.join(d, "big")), b"old content")
    expect("the small file", read(os.path.join(d, "small")), b"fits")
    expect("names in the destination", sorted(os.listdir(d)), ["big", "small"])


def test_threads_the_host_refuses_leave_the_output_of_one_thread(root):
    # A memory limit too low for a thread's stack: the run goes on with the threads it
    # could make, down to none, and writes what one thread writes.
    with open(base.PROGRAM, "rb") as built:
        if b"__asan_init" in built.read():
            raise Skip("a sanitized build reserves more address space than the limits allow")

    def tree(name):
        top = os.path.join(root, name)
        for a in range(12):
            for b in range(8):
                for f in range(6):
                    write(os.path.join(top, "d%d" % a, "e%d" % b, "f%d.txt" % f), b"x")
        return top

    def removal(name, threads, limits):
        top = tree(name)
        env = {} if threads is None else {"PATHWREN_THREADS": threads}
        proc = popen(["C:\\" + name.upper(), "-kill"], {"C": root}, root, extra_env=env,
                     limits=limits)
        out, err = proc.communicate(timeout=60)
        expect("status of %s" % name, proc.returncode, 0)
        expect("tree of %s removed" % name, os.path.exists(top), False)
        return out.decode().replace(name, "t"), err.decode().replace(name, "t")

    alone = removal("one", "1", {})
    for megabytes in (24, 48, 96):
        limited = removal("lim%d" % megabytes, None, {resource.RLIMIT_AS: megabytes << 20})
        expect("lines under %d MiB" % megabytes, limited, alone)


def test_interruptions_at_random_moments(root):
    """Many copies of a tree into a tmpfs, each interrupted by one of the four signals after
    a random delay, alternately with and without files that have no name."""
    mounts = Mounts()
    try:
        c, d = os.path.join(root, "c"), os.path.join(root, "d")
        mounts.tmpfs(d, "64m")
        sizes = [0, 1, 4096, 70000, 1 << 20]
        for k in range(60):
            write(os.path.join(c, "src", "f%02d" % k), os.urandom(sizes[k % len(sizes)]))
        random.seed(19)
        signals = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]
        shim = named_temps_shim(root)
        for round_ in range(40):
            shutil.rmtree(os.path.join(d, "bak"), ignore_errors=True)
            os.makedirs(os.path.join(d, "bak"))
            # Every other round overwrites old files, so that a rename takes their place.
            if round_ % 2:
                for k in range(0, 60, 3):
                    write(os.path.join(d, "bak", "f%02d" % k), b"old")
            extra = {"LD_PRELOAD": shim} if shim and round_ % 4 >= 2 else None
            proc = popen(["C:\\SRC", "-cp", "D:\\BAK"], {"C": c, "D": d}, c, stdin=b"y" * 60,
                         extra_env=extra)
            time.sleep(random.uniform(0, 0.08))
            signo = random.choice(signals)
            proc.send_signal(signo)
            out, _ = proc.communicate(timeout=60)
            where = "round %d, signal %d" % (round_, signo)
            expect(where + ": ended", proc.returncode in (0, -signo), True)
            expect(where + ": temporary files", temps_in(os.path.join(d, "bak")), [])
            lines = out.decode().splitlines()
            for name in os.listdir(os.path.join(d, "bak")):
                data = read(os.path.join(d, "bak", name))
                whole = data == read(os.path.join(c, "src", name))
                expect(where + ": %s old or whole" % name, whole or data == b"old", True)
                if whole:
                    expect(where + ": the line of %s" % name,
                           "COPY: c:\\src\\%s TO d:\\bak\\%s" % (name, name) in lines, True)
    finally:
        mounts.release()


def test_a_signal_during_a_command_reaches_it_and_is_waited_for(root):
    c = os.path.join(root, "c")
    write(os.path.join(c, "src", "f"), b"f")
    proc = popen(["C:\\SRC\\F", "-exec", "exec sleep 30"], {"C": c}, c)
    children = "/proc/%d/task/%d/children" % (proc.pid, proc.pid)
    deadline = time.time() + 10
    child = None
    while child is None and time.time() < deadline:
        with open(children) as f:
            found = f.read().split()
        child = int(found[0]) if found else None
        time.sleep(0.01)
    if child is None:
        raise AssertionError("the command never started")
    time.sleep(0.1)
    proc.send_signal(signal.SIGTERM)
    out, _ = proc.communicate(timeout=20)
    expect("ended by SIGTERM", proc.returncode, -signal.SIGTERM)
    expect("the command is gone", os.path.exists("/proc/%d" % child), False)


# Runs ended by a signal: what each does to the tree of C:\W, and the lines that tell it.
RECORD_RUNS = [
    # name, arguments, PATHWREN_THREADS (None: as many as the host gives)
    ("-rm on one thread", ["C:\\W", "-rm"], "1"),
    ("-rm", ["C:\\W", "-rm"], None),
    ("-kill", ["C:\\W", "-kill"], None),
    ("-ct", ["C:\\W", "-ct", "D:\\BK"], None),
    ("-mt to another drive", ["C:\\W", "-mt", "D:\\BK"], None),
]


def record_tree(c, folders=30, files=150):
    """C:\\W with `folders` folders of `files` files, each holding its own name; the DOS
    paths of the folders and of the files."""
    w = os.path.join(c, "w")
    shutil.rmtree(w, ignore_errors=True)
    dirs, names = [], []
    for k in range(folders):
        os.makedirs(os.path.join(w, "d%d" % k))
        dirs.append("d%d" % k)
        for n in range(files):
            name = "d%d\\%d" % (k, n)
            with open(os.path.join(w, "d%d" % k, str(n)), "w") as f:
                f.write(name)
            names.append(name)
    return dirs, names


def host(root, dos):
    return os.path.join(root, *dos.split("\\"))


def check_record(where, out, c, d, dirs, names, copies):
    """Every action that was done has its line, and every line tells of one that was done
    or, for a copy, was under way when the run ended (one a thread)."""
    lines = out.splitlines()
    told, underway = set(), []
    for line in lines:
        verb, _, rest = line.partition(": ")
        source, _, dest = rest.partition(" TO ")
        expect(where + ": a line of the run", verb in ("RM", "RMDIR", "COPY", "MOVE") and
               source.startswith("c:\\w"), True)
        told.add((verb, source[len("c:\\w\\"):], dest[len("d:\\bk\\"):]))
    w, bk = os.path.join(c, "w"), os.path.join(d, "bk")
    done = set()
    for name in names:
        copied = os.path.exists(host(bk, name)) and read(host(bk, name)) == name.encode()
        if copied:
            # A move may be cut short between placing the file and removing its source.
            done.add(("COPY" if copies else "MOVE", name, name))
        elif not os.path.exists(host(w, name)):
            done.add(("RM", name, ""))
    for folder in dirs:
        if not os.path.exists(host(w, folder)):
            done.add(("RMDIR", folder, ""))
    if not os.path.exists(w):
        done.add(("RMDIR", "", ""))
    unsaid = sorted(done - told)
    expect(where + ": the actions done without their lines (of %d)" % len(unsaid),
           unsaid[:5], [])
    underway = [t for t in told - done if t[0] in ("COPY", "MOVE")]
    expect(where + ": lines of removals not done", sorted(told - done - set(underway))[:5], [])
    expect(where + ": at most one copy under way a thread",
           len(underway) <= (os.cpu_count() or 1), True)
    return len(done)


def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def test_every_action_done_has_its_line_after_a_signal(root):
    """Runs that remove, copy or move thousands of files, each ended after a random part of
    its time by one of the four signals as `timeout` sends it (to the program, then to its
    group: twice), with standard output going to a file."""
    mounts = Mounts()
    try:
        c, d = os.path.join(root, "c"), os.path.join(root, "d")
        os.makedirs(c)
        # Another host file system: a move copies, then removes. With room enough that
        # copies go to workers (a destination close to full copies one file at a time).
        mounts.tmpfs(d, "256m")
        random.seed(20)
        names_of = {signal.SIGINT: "INT", signal.SIGTERM: "TERM", signal.SIGHUP: "HUP",
                    signal.SIGQUIT: "QUIT"}
        signals = list(names_of)
        for name, args, threads in RECORD_RUNS:
            env = env_for({"C": c, "D": d})
            if threads is not None:
                env["PATHWREN_THREADS"] = threads

            def run(limit=None, signo=signal.SIGINT):
                shutil.rmtree(os.path.join(d, "bk"), ignore_errors=True)
                os.makedirs(os.path.join(d, "bk"))
                dirs, names = record_tree(c)
                out_path = os.path.join(root, "out")
                wrap = [] if limit is None else ["timeout", "-s", names_of[signo],
                                                  "%.3f" % limit]
                with open(out_path, "wb") as out:
                    started = time.time()
                    done = subprocess.run(wrap + [base.PROGRAM] + args, cwd=c, env=env,
                                          input=b"y" * 100, stdout=out,
                                          stderr=subprocess.DEVNULL, timeout=60,
                                          preexec_fn=no_core)
                    took = time.time() - started
                return done.returncode, read(out_path).decode(), dirs, names, took

            status, out, dirs, names, whole = run()
            copies = "-ct" in args
            expect(name + ": a whole run", (status, check_record(name, out, c, d, dirs, names, copies)),
                   (0, len(names) + (len(dirs) + 1 if args[1] in ("-kill", "-mt") else 0)))
            # Six signals at random moments of the run's time; on a loaded machine a run's
            # time varies, so the moment is then narrowed (between one that came before any
            # action and one that came after the last) until a signal ends a run midway.
            cut_short = 0
            early, late = 0.0, whole * 1.5
            for round_ in range(24):
                if round_ >= 6 and cut_short > 0:
                    break
                signo = signals[round_ % len(signals)]
                limit = whole * random.uniform(0.1, 0.8) if round_ < 6 else \
                    random.uniform(early + (late - early) * 0.25, early + (late - early) * 0.75)
                status, out, dirs, names, _ = run(limit, signo)
                where = "%s, round %d, signal %d" % (name, round_, signo)
                expect(where + ": ended", status in (0, 124), True)
                done = check_record(where, out, c, d, dirs, names, copies)
                if 0 < done < len(names):
                    cut_short += 1
                elif done == 0:
                    early = max(early, limit)
                else:
                    late = min(late, limit)
            expect(name + ": runs ended before their end", cut_short > 0, True)
    finally:
        mounts.release()


def test_a_signal_while_workers_copy_ends_the_run(root):
    """A -ct whose copies have gone to workers, ended by a signal in its first quarter of a
    second, again and again: the run ends (the workers finish their copies, the walking
    thread writes their lines out), and no temporary file is left."""
    mounts = Mounts()
    try:
        c, d = os.path.join(root, "c"), os.path.join(root, "d")
        os.makedirs(c)
        mounts.tmpfs(d, "256m")
        record_tree(c, folders=30, files=150)
        env = env_for({"C": c, "D": d})
        random.seed(21)
        for round_ in range(16):
            shutil.rmtree(os.path.join(d, "bk"), ignore_errors=True)
            limit = "%.3f" % random.uniform(0.02, 0.25)
            try:
                done = subprocess.run(["timeout", "-s", "TERM", limit, base.PROGRAM, "C:\\W",
                                       "-ct", "D:\\BK"], cwd=c, env=env, input=b"y" * 1000,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      timeout=30, preexec_fn=no_core)
                status = done.returncode
            except subprocess.TimeoutExpired:
                status = "still running after 30 s"
            where = "round %d, after %s s" % (round_, limit)
            expect(where + ": ended", status in (0, 124), True)
            left = [n for _, _, names in os.walk(d) for n in names if n.startswith("~pw")]
            expect(where + ": temporary files left", left, [])
    finally:
        mounts.release()


def named_temps_shim(root):
    """A library to preload that makes every file system refuse files without a name, as
    some do (FUSE, vfat, NFS); None when no C compiler is at hand."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        return None
    source = os.path.join(root, "shim.c")
    with open(source, "w") as f:
        f.write(r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
static int refused(int flags) { return (flags & __O_TMPFILE) == __O_TMPFILE; }
#define SHIM(NAME)                                                        \
  int NAME(int dir, const char* path, int flags, ...) {                   \
    static int (*real)(int, const char*, int, ...);                       \
    if (!real) real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, #NAME); \
    va_list args;                                                         \
    va_start(args, flags);                                                \
    int mode = va_arg(args, int);                                         \
    va_end(args);                                                         \
    if (refused(flags)) { errno = EOPNOTSUPP; return -1; }                \
    return real(dir, path, flags, mode);                                  \
  }
SHIM(openat)
SHIM(openat64)
""")
    library = os.path.join(root, "shim.so")
    built = subprocess.run([compiler, "-shared", "-fPIC", "-o", library, source, "-ldl"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if built.returncode != 0:
        return None
    # A program built with the sanitizers runs with no library before theirs.
    tried = subprocess.run([base.PROGRAM, "--version"], env=dict(os.environ, LD_PRELOAD=library),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return library if tried.returncode == 0 else None


def write_mib(path, count):
    """A file of `count` MiB of random bytes."""
    with open(path, "wb") as f:
        block = os.urandom(1 << 20)
        for _ in range(count):
            f.write(block)


def kill_when(proc, ready):
    """Kills the run with SIGKILL as soon as `ready()` holds, within 20 seconds; fails
    when the run ended first."""
    deadline = time.time() + 20
    while not ready() and proc.poll() is None and time.time() < deadline:
        time.sleep(0.001)
    if proc.poll() is not None:
        raise AssertionError("the copy ended before it could be killed")
    proc.kill()
    proc.wait(timeout=20)


def test_a_killed_runs_named_temp_is_hidden_and_removed_later(root):
    shim = named_temps_shim(root)
    if shim is None:
        raise Skip("no library that refuses files without a name: no C compiler, or the "
                   "program takes no library before its own")
    mounts = Mounts()
    try:
        c, d = os.path.join(root, "c"), os.path.join(root, "d")
        os.makedirs(c)
        mounts.tmpfs(d, "600m")
        write_mib(os.path.join(c, "big"), 512)
        write(os.path.join(c, "small"), b"small")
        write(os.path.join(d, "big"), b"old content")
        drives = {"C": c, "D": d}
        proc = popen(["C:\\BIG", "-cp", "D:\\"], drives, c, stdin=b"y",
                     extra_env={"LD_PRELOAD": shim})
        kill_when(proc, lambda: temps_in(d) and used(d) >= 8 << 20)
        left = temps_in(d)
        expect("a named temporary file left", len(left), 1)
        listing = subprocess.run([base.PROGRAM, "D:\\"], cwd=c, env=env_for(drives),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        expect("listed", listing.stdout.decode(), "d:\\big\n")
        expect("still there after a listing", temps_in(d), left)
        done = subprocess.run([base.PROGRAM, "C:\\SMALL", "-cp", "D:\\"], cwd=c,
                              env=env_for(drives), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        expect("the next copy", done.stdout.decode(), "COPY: c:\\small TO d:\\small\n")
        expect("names in the destination", sorted(os.listdir(d)), ["big", "small"])
        expect("old destination", read(os.path.join(d, "big")), b"old content")
    finally:
        mounts.release()


def test_a_killed_runs_unmarked_temp_is_an_ordinary_file(root):
    """On a file system without extended attributes (ramfs) a named temporary file takes
    no mark: what SIGKILL leaves is listed and kept like any file of the user's."""
    shim = named_temps_shim(root)
    if shim is None or os.geteuid() != 0:
        raise Skip("needs root for a ramfs and a library that refuses files without a name")
    c, d = os.path.join(root, "c"), os.path.join(root, "d")
    os.makedirs(c)
    os.makedirs(d)
    if subprocess.run(["mount", "-t", "ramfs", "ramfs", d], stderr=subprocess.DEVNULL).returncode:
        raise Skip("cannot mount a ramfs")
    try:
        write_mib(os.path.join(c, "big"), 256)
        write(os.path.join(c, "small"), b"small")
        drives = {"C": c, "D": d}
        proc = popen(["C:\\BIG", "-cp", "D:\\"], drives, c, extra_env={"LD_PRELOAD": shim})
        kill_when(proc, lambda: [n for n in temps_in(d)
                                 if os.stat(os.path.join(d, n)).st_size > 1 << 20])
        left = temps_in(d)
        expect("a named temporary file left", len(left), 1)
        listing = subprocess.run([base.PROGRAM, "D:\\"], cwd=c, env=env_for(drives),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        expect("listed", listing.stdout.decode(), "d:\\%s\n" % left[0])
        done = subprocess.run([base.PROGRAM, "C:\\SMALL", "-cp", "D:\\"], cwd=c,
                              env=env_for(drives), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        expect("the next copy", done.stdout.decode(), "COPY: c:\\small TO d:\\small\n")
        expect("names in the destination", sorted(os.listdir(d)), sorted(left + ["small"]))
    finally:
        subprocess.run(["umount", d])


def test_placed_copies_keep_no_mark_and_get_their_bits(root):
    """A copy placed from a temporary file, with and without files that have no name,
    keeps no mark of one and gets its bits after the mark went: as a user who is not root
    too. A new copy of a read-only file is writable by its owner; an overwrite keeps the
    old file's bits."""
    shim = named_temps_shim(root)
    ways = [("unnamed", {})] + ([("named", {"LD_PRELOAD": shim})] if shim else [])
    as_nobody = os.geteuid() == 0 and shutil.which("setpriv") is not None
    os.chmod(root, 0o755)
    for way, extra in ways:
        c, d = os.path.join(root, way, "c"), os.path.join(root, way, "d")
        for name, mode in (("ro", 0o444), ("priv", 0o600), ("new", 0o644), ("over", 0o644)):
            write(os.path.join(c, name), b"new " + name.encode(), mode=mode)
        write(os.path.join(d, "over"), b"old", mode=0o640)
        os.chmod(os.path.join(root, way), 0o755)
        prefix = []
        if as_nobody:
            for folder in (c, d):
                for entry in [folder] + [os.path.join(folder, n) for n in os.listdir(folder)]:
                    os.chown(entry, 65534, 65534)
            prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        env = env_for({"C": c, "D": d})
        env.update(extra)
        done = subprocess.run(prefix + [os.path.realpath(base.PROGRAM), "C:\\", "-cp", "D:\\"],
                              cwd=c, env=env, input=b"y", stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        expect(way + ": status", done.returncode, 0)
        for name, mode in (("ro", 0o644), ("priv", 0o600), ("new", 0o644), ("over", 0o640)):
            path = os.path.join(d, name)
            expect(way + ": " + name, read(path), b"new " + name.encode())
            expect(way + ": bits of " + name, os.stat(path).st_mode & 0o7777, mode)
            expect(way + ": mark on " + name,
                   "user.pathwren.unfinished" in os.listxattr(path), False)
        expect(way + ": names", sorted(os.listdir(d)), ["new", "over", "priv", "ro"])


TESTS = [test_a_file_size_limit_fails_the_copy_and_the_walk_goes_on,
         test_threads_the_host_refuses_leave_the_output_of_one_thread,
         test_interruptions_at_random_moments,
         test_every_action_done_has_its_line_after_a_signal,
         test_a_signal_while_workers_copy_ends_the_run,
         test_a_signal_during_a_command_reaches_it_and_is_waited_for,
         test_a_killed_runs_named_temp_is_hidden_and_removed_later,
         test_a_killed_runs_unmarked_temp_is_an_ordinary_file,
         test_placed_copies_keep_no_mark_and_get_their_bits]


if __name__ == "__main__":
    sys.exit(base.main(TESTS))

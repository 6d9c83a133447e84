#!/usr/bin/env python3
"""Runs the built program on large trees with its walk on worker threads and on one thread
(PATHWREN_THREADS=1): every run must write the same bytes to standard output and standard
error, and end with the same status.

    python3 tests/read_ahead.py PATH/TO/pathwren

The tree (over 20,000 entries, made afresh in a temporary folder and removed afterwards)
is irregular on purpose: folders of a few files and of thousands, a chain 40 deep, empty
folders, names in both cases and with dots, symbolic links to files and to folders, sizes
from 0 to 4 GiB, stamps from 1975 to 2120 (both ends clamped), stored attributes and
read-only files, names the DOS view cannot show. Each command line runs with PATHWREN_THREADS unset (the host's cores),
2 and 16 against PATHWREN_THREADS=1. Then some folders are made unreadable and the walks
run as the user nobody: the reports must come at the same points of the output.

Then the shapes that real trees have: a copy of the machine's /usr/include, /usr/share/doc
and /usr/lib/python3* (hard links where the temporary folder is on the same file system,
so nothing is copied), one folder of 100,000 files, and a chain of 5,000 folders; and the
real copy again as nobody with some of its folders unreadable.

Then removals (-rm, -rma, -rmdir, -kill), which remove in several folders at once: each
runs on a fresh copy of the tree, and besides the same bytes and status it must leave the
same entries behind. The trees: the irregular one, and the shape of /usr/include and
/usr/share/doc (their folders, names, links and sizes, the files sparse). As nobody, with
read-only files, folders that cannot be read (0311 and 0) or searched (0644) and folders
whose entries cannot be removed (0555), so that some files and the folders that hold them stay; and with the
current directory deep inside the tree that is removed.
No time is measured. The last line reads "N passed, N failed".
"""
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
THREADS = [None, "2", "16"]

RUNS = [
    [],
    ["-ls"],
    ["-ld"],
    ["-sum", "-s"],
    ["-size", "5000", "-sum"],
    ["-name", "*.txt", "F1*"],
    ["-attr", "hs", "-ls"],
    ["-^attr", "a", "-re"],
    ["-^dir", r"c:\t\d3", r"c:\t\d0\d1", "-ls"],
    ["-si", "1-1-95", "-ld"],
    [r"c:\t\d1", r"c:\t\wide", r"c:\t\d2", "-ls"],
    ["c:\\", "-sum", "-ls"],
    ["-print0", "-attr", "r"],
]


def make_tree(c):
    """Makes c/t and gives the number of entries below it."""
    rng = random.Random(11)
    count = 0

    def entry(path):
        nonlocal count
        count += 1
        return path

    def files(folder, n):
        for i in range(n):
            stem = rng.choice(["f", "F", "file", "Report", ".hidden", "a.b.c", "x" * 40])
            name = "%s%d%s" % (stem, i, rng.choice([".txt", ".c", ".TXT", "", ".tar.gz"]))
            path = entry(os.path.join(folder, name))
            with open(path, "wb") as f:
                f.truncate(rng.choice([0, 1, 999, 1000, 4999, 5000, rng.randrange(100000),
                                       rng.randrange(1 << 32) + (1 << 32)]))
            when = rng.randrange(157766400, 4733510400)  # 1975 to 2120
            os.utime(path, (when, when))
            kind = rng.randrange(10)
            if kind == 0:
                os.chmod(path, 0o444)
            elif kind <= 2:
                os.setxattr(path, "user.DOSATTRIB", rng.choice([b"0x2", b"0x4", b"0x6", b"0x21"]))

    def folders(folder, depth):
        os.makedirs(folder, exist_ok=True)
        files(folder, rng.choice([0, 1, 3, 8, 20, 60, 120]))
        # Names the DOS view cannot show, which each folder counts on standard error.
        for i in range(rng.choice([0, 0, 0, 1, 2])):
            open(os.path.join(folder, "XML::Lib%d.3pm.gz" % i), "wb").close()
        if depth < 4:
            for i in range(rng.choice([0, 1, 2, 4, 6, 9])):
                folders(entry(os.path.join(folder, rng.choice(["d", "D", "dir."]) + str(i))), depth + 1)

    t = os.path.join(c, "t")
    os.makedirs(t)
    for i in range(6):
        folders(entry(os.path.join(t, "d%d" % i)), 1)
    wide = entry(os.path.join(t, "wide"))
    os.makedirs(wide)
    files(wide, 3000)
    deep = t
    for i in range(40):
        deep = entry(os.path.join(deep, "level%d" % i))
        os.makedirs(deep)
        files(deep, 2)
    for i in range(30):
        os.makedirs(entry(os.path.join(t, "empty%d" % i)))
    os.symlink(wide, entry(os.path.join(t, "d1", "link-to-folder")))
    os.symlink("wide/F0.txt", entry(os.path.join(t, "link-to-file")))
    os.setxattr(os.path.join(t, "d2"), "user.DOSATTRIB", b"0x4")
    while count < 20000:
        folders(entry(os.path.join(t, "more%d" % count)), 2)
    return count


def make_shapes(c):
    """Makes c/real, c/huge and c/chain (see above); gives what could not be made."""
    missing = []
    real = os.path.join(c, "real")
    os.makedirs(real)
    sources = ["/usr/include", "/usr/share/doc"] + sorted(
        os.path.join("/usr/lib", n) for n in os.listdir("/usr/lib") if n.startswith("python3"))
    same_fs = os.stat("/usr").st_dev == os.stat(c).st_dev
    for i, source in enumerate(sources):
        if not os.path.isdir(source):
            missing.append(source)
            continue
        target = os.path.join(real, "%d-%s" % (i, os.path.basename(source)))
        subprocess.run(["cp", "-al" if same_fs else "-a", "--no-preserve=ownership",
                        source, target], stderr=subprocess.DEVNULL)
    huge = os.path.join(c, "huge")
    os.makedirs(huge)
    fd = os.open(huge, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for i in range(100000):
            os.close(os.open("file%06d.%s" % (i, "txt" if i % 3 else "h"),
                             os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=fd))
    finally:
        os.close(fd)
    # Deeper than a path can be: every folder is made in its parent's handle.
    fd = os.open(c, os.O_RDONLY | os.O_DIRECTORY)
    for i in range(5000):
        name = "chain" if i == 0 else "c%d" % i
        os.mkdir(name, dir_fd=fd)
        if i % 100 == 0:
            os.close(os.open("f%d.h" % i, os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=fd))
        child = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = child
    os.close(fd)
    return missing


def run(program, root, args, threads, user=(), cwd=None):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "Europe/Berlin",
           "LC_ALL": "C", "PATHWREN_DRIVE_C": os.path.join(root, "c")}
    if threads is not None:
        env["PATHWREN_THREADS"] = threads
    p = subprocess.run(list(user) + [program] + args, cwd=cwd or os.path.join(root, "c"),
                       env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    return p.stdout, p.stderr, p.returncode


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            break
    else:
        i = min(len(a), len(b))
    start = a.rfind(b"\n", 0, i) + 1
    return "at byte %d: %r against %r" % (i, a[start:i + 80], b[start:i + 80])


def compare(program, root, args, user=(), must_report=False):
    problems = []
    base = run(program, root, args, "1", user)
    if base[2] != 0 and not must_report:
        problems.append("status %d in order: %r" % (base[2], base[1][-300:]))
    if must_report and b"Cannot read directory" not in base[1]:
        problems.append("no folder was reported unreadable (the test proves nothing)")
    for threads in THREADS:
        problems += differences(threads, base, run(program, root, args, threads, user))
    return problems


def differences(threads, base, got):
    """How a run with `threads` differs from the run in order: each is (standard output,
    standard error, status) and, for a removal, what it left."""
    problems = []
    for what, k in (("standard output", 0), ("standard error", 1), ("what is left", 3)):
        if k < len(base) and base[k] != got[k]:
            problems.append("PATHWREN_THREADS=%s, %s differs %s" % (
                threads, what, first_difference(base[k], got[k])))
    if got[2] != base[2]:
        problems.append("PATHWREN_THREADS=%s: status %d, in order %d" % (threads, got[2], base[2]))
    return problems


def mirror(sources, target):
    """Makes in target the shape of each source folder: its folders, names and links, and
    its files as sparse files of the same sizes, modes and stamps."""
    for i, source in enumerate(sources):
        top = os.path.join(target, "%d-%s" % (i, os.path.basename(source)))
        for folder, dirs, files in os.walk(source):
            here = os.path.join(top, os.path.relpath(folder, source))
            os.makedirs(here, exist_ok=True)
            for name in dirs + files:
                path = os.path.join(folder, name)
                made = os.path.join(here, name)
                st = os.lstat(path)
                if stat.S_ISLNK(st.st_mode):
                    os.symlink(os.readlink(path), made)
                elif stat.S_ISREG(st.st_mode):
                    with open(made, "wb") as f:
                        f.truncate(st.st_size)
                    os.chmod(made, stat.S_IMODE(st.st_mode))
                    os.utime(made, (st.st_mtime, st.st_mtime))


def left_behind(folder):
    """What is left of a removed tree: every entry with its kind, one a line."""
    if not os.path.lexists(folder):
        return b""
    return subprocess.run(["find", ".", "-printf", "%p %y\\n"], cwd=folder,
                          capture_output=True).stdout


REMOVALS = [["-rm"], ["-rma", "-ls"], ["-kill", "-sum"], ["-rmdir"],
            ["-kill", "-name", "*.c", "-p"], ["-kill", "-^dir", r"c:\v\d3"]]


def compare_removal(program, root, source, args, user=(), locks=(), cwd_below=None):
    """Runs `args` on c:\\v, a fresh copy of `source`, with each number of threads: owned by
    nobody when `user` is given, with the folders `locks` (below v) given their modes, and
    from the folder `cwd_below` (below v) when given."""
    problems = []
    victim = os.path.join(root, "c", "v")
    outcomes = {}
    for threads in ["1", None, "2"]:
        subprocess.run(["cp", "-a", "--sparse=always", source, victim], check=True)
        if user:
            subprocess.run(["chown", "-R", "65534:65534", victim], check=True)
        for below, mode in locks:
            path = os.path.join(victim, below)
            if os.path.isdir(path) and not os.path.islink(path):
                os.chmod(path, mode)
        cwd = os.path.join(victim, cwd_below) if cwd_below else None
        try:
            out, err, status = run(program, root, ["c:\\v"] + args, threads, user, cwd)
        finally:
            subprocess.run(["chmod", "-R", "u+rwx", victim], stderr=subprocess.DEVNULL)
        left = left_behind(victim)
        subprocess.run(["rm", "-rf", victim], check=True)
        outcomes[threads] = (out, err, status, left)
    base = outcomes["1"]
    if not base[0].count(b"RM"):
        problems.append("nothing was removed (the test proves nothing)")
    if user and b"FAILED" not in base[1]:
        problems.append("no removal failed (the test proves nothing)")
    for threads, got in outcomes.items():
        problems += differences(threads, base, got)
    return problems


def removal_tests(c):
    """(name, source, args, user, locks, cwd_below) of every removal compared."""
    t = os.path.join(c, "t")
    shape = os.path.join(c, "shape")
    mirror([d for d in ("/usr/include", "/usr/share/doc") if os.path.isdir(d)], shape)
    tests = [("removal: %s" % " ".join(a), t, a, (), (), None) for a in REMOVALS]
    tests += [("removal, real shape: %s" % " ".join(a), shape, a, (), (), None)
              for a in (["-kill"], ["-rma", "-rmdir", "-ls"])]
    locks = [("d1", 0o311), ("d0/d1", 0), ("wide", 0o555), ("d4", 0o555), ("d3", 0o644),
             ("/".join("level%d" % i for i in range(12)), 0o311)]
    # Never a link: a mode given through one would change what it points to.
    real_dirs = sorted(os.path.relpath(os.path.join(d, n), shape)
                       for d, ns, _ in os.walk(shape) for n in ns
                       if not os.path.islink(os.path.join(d, n)))
    real_locks = [(p, (0o311, 0, 0o555, 0o644)[k % 4])
                  for k, p in enumerate(real_dirs[::max(1, len(real_dirs) // 30)])]
    if shutil.which("setpriv"):
        tests += [("removal as nobody, locked folders: %s" % " ".join(a), t, a, NOBODY, locks, None)
                  for a in (["-rm"], ["-kill"], ["-rma", "-rmdir"])]
        tests += [("removal as nobody, locked real folders: %s" % " ".join(a), shape, a, NOBODY,
                   real_locks, None) for a in (["-kill"], ["-rma"])]
    deep = os.path.relpath(max((d for d, _, _ in os.walk(os.path.join(t, "d0"))),
                               key=lambda d: d.count(os.sep)), t)
    tests += [("removal from a folder deep inside: -kill", t, ["-kill"], (), (), deep),
              ("removal from a folder deep inside: -rmdir -rm", t, ["-rmdir", "-rm"], (), (),
               "d2")]
    return tests


def main():
    program = os.path.abspath(sys.argv[1])
    root = tempfile.mkdtemp(prefix="pathwren-read-ahead-")
    passed = failed = 0
    try:
        os.chmod(root, 0o755)
        c = os.path.join(root, "c")
        count = make_tree(c)
        print("tree: %d entries" % count)
        tests = [(" ".join(args) or "(print every path)", args, (), False) for args in RUNS]
        missing = make_shapes(c)
        if missing:
            print("not on this machine: " + ", ".join(missing))
        shapes = [["-ls"], [], ["-name", "*.h", "-sum"], ["-size", "1000", "-re"], ["-print0"]]
        for where in ("real", "huge", "chain"):
            tests += [("%s: %s" % (where, " ".join(a) or "(print)"), ["c:\\" + where] + a, (), False)
                      for a in shapes]
        # Without read permission (0311) or without any (0): at the top, deeper, a wide
        # folder, and far down the chain.
        locked = [os.path.join(c, "t", *p.split("/")) for p in ("d1", "d0/d1", "wide", "d4")]
        locked.append(os.path.join(c, "t", *["level%d" % i for i in range(12)]))
        real_dirs = sorted(os.path.join(d, n) for d, ns, _ in os.walk(os.path.join(c, "real"))
                           for n in ns)
        locked += real_dirs[::max(1, len(real_dirs) // 40)]
        if shutil.which("setpriv"):
            tests += [("as nobody, unreadable folders: " + (" ".join(a) or "(print)"), a, NOBODY, True)
                      for a in ([], ["-ls"], ["-sum", "-s", "-size", "1000"])]
            tests += [("as nobody, unreadable real folders: " + (" ".join(a) or "(print)"),
                       ["c:\\real"] + a, NOBODY, True) for a in ([], ["-ls"])]
        def attempt(name, check):
            """Runs one comparison and prints its verdict; gives True when it passed."""
            try:
                problems = check()
            except Exception as e:  # a run that cannot be made is a failure, not a crash
                problems = ["the test could not run: %r" % e]
            print("FAIL" if problems else "ok  ", name)
            for p in problems[:6]:
                print("  " + p)
            sys.stdout.flush()
            return not problems

        def compare_locked(args, user, locks):
            modes = {}
            try:
                if locks:
                    for p in locked:
                        if os.path.isdir(p) and not os.path.islink(p):
                            modes[p] = os.stat(p).st_mode
                            os.chmod(p, (0o311, 0, 0o644)[len(modes) % 3])
                return compare(program, root, args, user, locks)
            finally:
                for p, mode in modes.items():
                    os.chmod(p, stat.S_IMODE(mode))

        results = [attempt(name, lambda: compare_removal(program, root, *rest))
                   for name, *rest in removal_tests(c)]
        results += [attempt(name, lambda: compare_locked(args, user, locks))
                    for name, args, user, locks in tests]
        passed = results.count(True)
        failed = results.count(False)
    finally:
        # Folders only: the files of the real copy may be hard links to the machine's own.
        # find and rm cope with the chain, deeper than a path can be.
        subprocess.run(["find", root, "-type", "d", "!", "-perm", "-u+rwx", "-exec", "chmod", "u+rwx",
                        "{}", "+"], stderr=subprocess.DEVNULL)
        subprocess.run(["rm", "-rf", root])
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

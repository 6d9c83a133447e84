#!/usr/bin/env python3
"""Runs the built program on hostile real trees: trees changed while the walk runs, and
trees deeper than the host's path length limit.

    python3 tests/hostile_walk.py PATH/TO/pathwren

Each test makes a fresh temporary folder (drive C is its c/) and removes it afterwards.

  link_swap_kill     while -kill runs, the directory that the walk is in, and directories
                     that it has not reached yet, are renamed and replaced by symbolic
                     links to a folder outside the drive: every file of that folder must
                     survive.
  link_swap_attr     the same during -attr+ h: no file of the outside folder may gain a
                     stored attribute.
  deep_tree_list     a chain of 3,000 directories (host paths of 9,000 characters):
                     every entry is printed, the deepest file too.
  deep_tree_kill     -kill removes the whole chain.
  dir_moved_mid_walk while -kill removes the files of a directory, that directory is
                     moved out of the tree and another real directory with the same file
                     names is moved into its place: the files of the newcomer, which the
                     walk never found, must survive.
  deep_tree_few_files the chain, with side chains at some levels, listed, copied with -ct
                     and removed with -kill under limits of 1,024 (threads on) and 64
                     open files: output, status and the trees afterwards are those of a
                     run without a limit.
  deep_tree_swapped  -kill of a chain under a limit of 64 open files, while it removes
                     the files of its deepest level: a level it let go of is replaced
                     by a real directory with the same names below it (empty ones at
                     the bottom), and a level below is moved out of the chain, so that
                     the walk must come back by name: it finds the newcomer is not the
                     level it left, says so, and removes nothing of it.

The swaps are real and concurrent: the program runs as its own process while this
script changes the tree. Its standard output is a small pipe that the script drains
slowly, so the program waits inside a directory whenever an output block is full and
the swaps land there reliably, also on a busy machine. A swap test that got no swap in
the middle of a walked directory counts as a failure, since it would prove nothing.
The last line reads "N passed, N failed".
"""
import fcntl
import os
import resource
import select
import shutil
import stat
import subprocess
import sys
import tempfile
import time

DIR_FLAGS = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW


def make_files(folder, count, first=0, names=None):
    """Makes `count` files in `folder`, numbered from `first` (modulo `names` when given).
    The names are long so that the program's output fills its blocks often."""
    os.makedirs(folder, exist_ok=True)
    for i in range(first, first + count):
        name = "f%04d-a-long-name-to-fill-output-blocks.txt" % (i % names if names else i)
        os.close(os.open(os.path.join(folder, name), os.O_CREAT | os.O_WRONLY, 0o644))


def environment(root):
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC", "LC_ALL": "C",
            "PATHWREN_DRIVE_C": os.path.join(root, "c")}


def stderr_head(root, lines=5):
    with open(os.path.join(root, "stderr.txt"), "rb") as f:
        text = f.read().decode("latin-1").splitlines()[1:1 + lines]  # after the banner
    return "\n".join(text)


def samples_of(folder):
    """The first, middle and last entries of `folder` in the host's order, with their
    change times: the walk removes or changes them in that order."""
    names = os.listdir(folder)
    picks = [os.path.join(folder, names[i]) for i in (0, len(names) // 2, len(names) - 1)]
    return [(p, os.lstat(p).st_ctime_ns) for p in picks]


def acted_on(samples):
    """How many of the samples the walk has removed or changed so far."""
    count = 0
    for path, ctime in samples:
        try:
            count += os.lstat(path).st_ctime_ns != ctime
        except FileNotFoundError:
            count += 1
    return count


def race(program, root, args, dirs, swap, ahead=(), preexec=None):
    """Runs the program on drive C = root/c while swapping directories of `dirs`: each one
    as soon as the walk is seen acting in it (some of its samples acted on, some not), and
    those of `ahead` that the walk has not touched as soon as it has begun. The program's
    standard output is a one-page pipe read a page at a time between looks at the tree,
    so the program waits in the middle of a directory each time an output block is full,
    and the swap lands there however busy the machine is. Returns the number of swaps
    made in a walk and ahead of it, and whether the program ended in time. `preexec` runs
    in the program's process before it starts (to set a limit)."""
    samples = {d: samples_of(d) for d in dirs}
    out, into = os.pipe()
    fcntl.fcntl(into, getattr(fcntl, "F_SETPIPE_SZ", 1031), 4096)
    with open(os.path.join(root, "stderr.txt"), "wb") as err:
        proc = subprocess.Popen([program] + args, cwd=os.path.join(root, "c"),
                                env=environment(root), stdin=subprocess.DEVNULL,
                                stdout=into, stderr=err, preexec_fn=preexec)
    os.close(into)
    os.set_blocking(out, False)
    begun = False
    in_walk = before = 0
    waiting = list(dirs)
    deadline = time.monotonic() + 60
    ended = False
    while not ended and time.monotonic() < deadline:
        for d in list(waiting):
            done = acted_on(samples[d])
            if done == 0 and not (begun and d in ahead):
                continue
            waiting.remove(d)
            begun = begun or done > 0
            if done == len(samples[d]):
                continue  # the walk went through it between two looks
            try:
                swap(d)
            except OSError:
                continue
            if done:
                in_walk += 1
            else:
                before += 1
        ended = bool(select.select([out], [], [], 0.002)[0]) and not os.read(out, 4096)
    if not ended:
        proc.kill()
    proc.wait()
    os.close(out)
    return in_walk, before, ended


def swap_report(root, in_walk, before, ended):
    problems = [] if ended else ["the program still ran after 60 s"]
    if in_walk == 0:
        problems.append("no swap landed in the middle of a walked directory (the test proves nothing)")
    return problems, "%d directories swapped during their walk, %d ahead of it; stderr begins:\n%s" % (
        in_walk, before, stderr_head(root))


# --- A directory swapped for a symbolic link -------------------------------------------

def link_swap(program, action, check):
    """The tree c/t holds 50 directories of 200 files; outside/ (not on the drive) holds
    5,000 files, and each directory's names are a different window of those names. The
    directory that the walk is in is renamed and at once replaced by a link to outside/;
    so are the directories of the second half in the host's order that the walk has not
    reached yet."""
    root = tempfile.mkdtemp(prefix="pathwren-hostile-")
    try:
        outside = os.path.join(root, "outside")
        make_files(outside, 5000)
        tree = os.path.join(root, "c", "t")
        for i in range(50):
            make_files(os.path.join(tree, "d%04d" % i), 200, first=100 * i, names=5000)
        order = [os.path.join(tree, name) for name in os.listdir(tree)]

        def to_link(d):
            os.rename(d, d + ".old")
            os.symlink(outside, d)

        result = race(program, root, ["C:\\T"] + action, order, to_link,
                      ahead=order[len(order) // 2:])
        problems, detail = swap_report(root, *result)
        problems += check(outside)
        return problems + [detail] if problems else []
    finally:
        shutil.rmtree(root, ignore_errors=True)


def outside_files_kept(outside):
    left = len(os.listdir(outside))
    return [] if left == 5000 else ["%d of 5000 files outside the drive were removed" % (5000 - left)]


def outside_attributes_kept(outside):
    changed = 0
    for name in os.listdir(outside):
        try:
            os.getxattr(os.path.join(outside, name), "user.DOSATTRIB", follow_symlinks=False)
            changed += 1
        except OSError:
            pass
    return [] if changed == 0 else ["%d of 5000 files outside the drive got user.DOSATTRIB" % changed]


def test_link_swap_kill(program):
    return link_swap(program, ["-kill"], outside_files_kept)


def test_link_swap_attr(program):
    return link_swap(program, ["-attr+", "h"], outside_attributes_kept)


# --- A directory moved away mid-walk and another moved in --------------------------------

def test_dir_moved_mid_walk(program):
    """c/t holds 20 directories of 300 files; spare/ holds a directory of the same name and
    files for each. While the walk removes the files of t/dNN, t/dNN is moved to away/
    and spare/dNN takes its place, so the walk's remaining removals in that directory
    no longer reach what it found there."""
    root = tempfile.mkdtemp(prefix="pathwren-hostile-")
    try:
        tree, spare, away = (os.path.join(root, p) for p in ("c/t", "spare", "away"))
        names = ["d%02d" % i for i in range(20)]
        for name in names:
            make_files(os.path.join(tree, name), 300)
            make_files(os.path.join(spare, name), 300)
        os.mkdir(away)
        swapped = []

        def move_in(d):
            name = os.path.basename(d)
            os.rename(d, os.path.join(away, name))
            os.rename(os.path.join(spare, name), d)
            swapped.append(d)

        result = race(program, root, ["C:\\T", "-kill"],
                      [os.path.join(tree, n) for n in names], move_in)
        problems, detail = swap_report(root, *result)
        lost = sum(300 - len(os.listdir(d)) for d in swapped)
        if lost:
            problems.append("%d files that the walk never found were removed (%d directories "
                            "moved in mid-walk)" % (lost, len(swapped)))
        return problems + [detail] if problems else []
    finally:
        shutil.rmtree(root, ignore_errors=True)


# --- A tree deeper than the host's path length limit -------------------------------------

DEPTH = 3000
FILES_AT = (0, 1, 1000, 2047, 2999, DEPTH)  # levels below DEEP holding a file


def make_deep(drive):
    """c/deep/ab/ab/... DEPTH levels, built relative to directory handles."""
    fd = os.open(drive, DIR_FLAGS)
    os.mkdir("deep", dir_fd=fd)
    level_fd = os.open("deep", DIR_FLAGS, dir_fd=fd)
    os.close(fd)
    for level in range(DEPTH + 1):
        if level in FILES_AT:
            os.close(os.open("f%d.txt" % level, os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=level_fd))
        if level < DEPTH:
            os.mkdir("ab", dir_fd=level_fd)
            below = os.open("ab", DIR_FLAGS, dir_fd=level_fd)
            os.close(level_fd)
            level_fd = below
    os.close(level_fd)


def deep_paths():
    paths = []
    for level in range(DEPTH + 1):
        here = "c:\\deep" + "\\ab" * level
        if level > 0:
            paths.append(here)
        if level in FILES_AT:
            paths.append(here + "\\f%d.txt" % level)
    return paths


def remove_tree(parent, name):
    """Removes parent/name and everything below it, holding one directory handle at a
    time, however deep the tree is."""
    top = os.open(parent, DIR_FLAGS)
    fd = os.open(name, DIR_FLAGS, dir_fd=top)
    os.close(top)
    trail = [name]  # names from parent down to the directory fd is open on
    while trail:
        below = None
        for entry in os.scandir(fd):
            if entry.is_dir(follow_symlinks=False):
                below = entry.name
                break
            os.unlink(entry.name, dir_fd=fd)
        if below is not None:
            child = os.open(below, DIR_FLAGS, dir_fd=fd)
            os.close(fd)
            fd = child
            trail.append(below)
            continue
        up = os.open("..", DIR_FLAGS, dir_fd=fd)
        os.close(fd)
        os.rmdir(trail.pop(), dir_fd=up)
        fd = up
    os.close(fd)


def deep_root():
    root = tempfile.mkdtemp(prefix="pathwren-hostile-")
    os.mkdir(os.path.join(root, "c"))
    make_deep(os.path.join(root, "c"))
    return root


def remove_deep_root(root):
    drive = os.path.join(root, "c")
    for name in os.listdir(drive):  # the chain, and a copy of it
        if os.path.isdir(os.path.join(drive, name)):
            remove_tree(drive, name)
    shutil.rmtree(root, ignore_errors=True)


def test_deep_tree_list(program):
    root = deep_root()
    try:
        result = subprocess.run([program, "C:\\DEEP"], cwd=os.path.join(root, "c"),
                                env=environment(root), capture_output=True, timeout=60)
        got = result.stdout.decode("latin-1").splitlines()
        want = deep_paths()
        problems = []
        if sorted(got) != sorted(want):
            problems.append("%d lines printed, want %d; the longest printed has %d characters"
                            % (len(got), len(want), max((len(l) for l in got), default=0)))
        if want[-1] not in got:
            problems.append("the deepest file (%d characters) is not printed" % len(want[-1]))
        if result.returncode != 0:
            problems.append("status %d, want 0" % result.returncode)
        return problems
    finally:
        remove_deep_root(root)


def test_deep_tree_kill(program):
    root = deep_root()
    try:
        drive = os.path.join(root, "c")
        result = subprocess.run([program, "C:\\DEEP", "-kill"], cwd=drive,
                                env=environment(root), capture_output=True, timeout=60)
        problems = []
        left = os.listdir(drive)
        if left:
            depth = 0
            if "deep" in left:
                fd = os.open(os.path.join(drive, "deep"), DIR_FLAGS)
                while "ab" in os.listdir(fd):
                    below = os.open("ab", DIR_FLAGS, dir_fd=fd)
                    os.close(fd)
                    fd = below
                    depth += 1
                os.close(fd)
            problems.append("the drive still holds %s (deep is %d levels deep)" % (left, depth))
        if result.returncode != 0:
            problems.append("status %d, want 0" % result.returncode)
        return problems
    finally:
        remove_deep_root(root)


# Levels of the chain that hold a side chain "cd" of SIDE_DEPTH levels, with a file at
# its end: subtrees that threads may take, and directories the walk comes back to.
SIDE_AT = (10, 30, 1000, 2990)
SIDE_DEPTH = 40


def make_side_chains(drive):
    fd = os.open(os.path.join(drive, "deep"), DIR_FLAGS)
    for level in range(DEPTH + 1):
        if level in SIDE_AT:
            side = fd
            for _ in range(SIDE_DEPTH):
                os.mkdir("cd", dir_fd=side)
                below = os.open("cd", DIR_FLAGS, dir_fd=side)
                if side != fd:
                    os.close(side)
                side = below
            os.close(os.open("end.txt", os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=side))
            os.close(side)
        if level < DEPTH:
            below = os.open("ab", DIR_FLAGS, dir_fd=fd)
            os.close(fd)
            fd = below
    os.close(fd)


def tree_of(drive):
    """Every entry below `drive` as (depth, name, is a directory), in a walk of sorted
    names that holds a handle for each level (the script's own limit allows that)."""
    entries = []
    top = os.open(drive, DIR_FLAGS)
    stack = [(top, iter(sorted(os.listdir(top))))]
    while stack:
        fd, names = stack[-1]
        name = next(names, None)
        if name is None:
            os.close(fd)
            stack.pop()
            continue
        is_dir = stat.S_ISDIR(os.stat(name, dir_fd=fd, follow_symlinks=False).st_mode)
        entries.append((len(stack), name, is_dir))
        if is_dir:
            below = os.open(name, DIR_FLAGS, dir_fd=fd)
            stack.append((below, iter(sorted(os.listdir(below)))))
    return entries


DEEP_ACTIONS = [
    ("list", ["C:\\DEEP"]),
    ("-ct", ["C:\\DEEP", "-ct", "C:\\COPY"]),
    ("-kill", ["C:\\DEEP", "-kill"]),
]


def test_deep_tree_few_files(program):
    problems = []
    for action, args in DEEP_ACTIONS:
        runs = {}
        for limit in (None, 1024, 64):
            root = deep_root()
            try:
                drive = os.path.join(root, "c")
                make_side_chains(drive)

                def set_limit(limit=limit):
                    if limit is not None:
                        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
                # Every folder of the copy is made after a question.
                result = subprocess.run([program] + args, cwd=drive, env=environment(root),
                                        input=b"y" * (2 * DEPTH), capture_output=True,
                                        timeout=120, preexec_fn=set_limit)
                runs[limit] = (result.stdout, result.stderr, result.returncode, tree_of(drive))
            finally:
                remove_deep_root(root)
        out, err, status, tree = runs[None]
        if status != 0:
            problems.append("%s without a limit: status %d: %s" % (action, status, err[-300:]))
        for limit in (1024, 64):
            label = "%s with %d open files: " % (action, limit)
            l_out, l_err, l_status, l_tree = runs[limit]
            if l_out != out:
                problems.append(label + "%d bytes of output, want %d" % (len(l_out), len(out)))
            if l_err != err:
                problems.append(label + "standard error %r, want %r" % (l_err[-300:], err[-300:]))
            if l_status != status:
                problems.append(label + "status %d, want %d" % (l_status, status))
            if l_tree != tree:
                problems.append(label + "%d entries left, want %d" % (len(l_tree), len(tree)))
    return problems


def test_deep_tree_swapped(program):
    depth, replaced, moved = 200, 50, 101
    root = tempfile.mkdtemp(prefix="pathwren-hostile-")
    try:
        chain = os.path.join(root, "c", "deep")
        os.makedirs(chain + "/ab" * depth)
        deepest = chain + "/ab" * depth
        make_files(deepest, 2000)

        def swap(_):
            # The newcomer: a real directory, and below it the names of the chain.
            above = chain + "/ab" * (replaced - 1)
            os.rename(above + "/ab", above + "/old")
            os.makedirs(above + "/ab" * (moved - replaced + 1))
            for k in range(1, 4):
                make_files(above + "/ab" * k, 2)
            os.rename(above + "/old" + "/ab" * (moved - replaced), os.path.join(root, "moved"))

        def set_limit():
            resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64))
        in_walk, _, ended = race(program, root, ["C:\\DEEP", "-kill"], [deepest], swap,
                                 preexec=set_limit)
        problems = [] if ended else ["the program still ran after 60 s"]
        if in_walk == 0:
            problems.append("no swap landed in the middle of the deepest level")
        newcomer = chain + "/ab" * (replaced - 1)
        kept = sum(len([n for n in os.listdir(newcomer + "/ab" * k) if n.endswith(".txt")])
                   for k in range(1, 4))
        if kept != 6:
            problems.append("%d of the newcomer's 6 files were removed" % (6 - kept))
        if not os.path.isdir(newcomer + "/ab" * (moved - replaced + 1)):
            problems.append("the newcomer's empty directories were removed")
        with open(os.path.join(root, "stderr.txt"), "rb") as f:
            err = f.read().decode("latin-1")
        if "moved or replaced during the walk" not in err:
            problems.append("the replaced level is not reported; stderr begins:\n" + stderr_head(root))
        return problems
    finally:
        shutil.rmtree(root, ignore_errors=True)


TESTS = [
    ("link_swap_kill", test_link_swap_kill),
    ("link_swap_attr", test_link_swap_attr),
    ("dir_moved_mid_walk", test_dir_moved_mid_walk),
    ("deep_tree_list", test_deep_tree_list),
    ("deep_tree_kill", test_deep_tree_kill),
    ("deep_tree_few_files", test_deep_tree_few_files),
    ("deep_tree_swapped", test_deep_tree_swapped),
]


def run_tests(tests):
    """Runs each (name, test) of `tests` on the program that the command line names, or
    those whose names hold one of the words after it; a test gives its problems."""
    program = os.path.abspath(sys.argv[1])
    only = sys.argv[2:]
    passed = failed = 0
    for name, test in tests:
        if only and not any(o in name for o in only):
            continue
        try:
            problems = test(program)
        except Exception as e:  # a test that cannot run is a failure, not a crash
            problems = ["the test could not run: %r" % e]
        if problems:
            failed += 1
            print("FAIL", name)
            for p in problems:
                print("  " + p.replace("\n", "\n  "))
        else:
            passed += 1
            print("ok  ", name)
        sys.stdout.flush()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(run_tests(TESTS))

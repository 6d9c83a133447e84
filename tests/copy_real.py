#!/usr/bin/env python3
"""Copy and move on real file systems, where a case file cannot reach:

  - questions in a real terminal, answered by single keys, and an interruption at a
    question that leaves the terminal as it was;
  - a small tmpfs that really fills during a copy: the old destination stays whole and
    no temporary file is left;
  - moves across two host file systems (two tmpfs mounts) within one drive and to
    another drive: date, time, permission bits and stored attributes kept;
  - SIGTERM and SIGKILL during the copy of a big file: no temporary file, the old
    destination intact;
  - a tree deeper than the host's path limit, copied whole;
  - an overwrite that keeps the old file's owner, group, permission bits, access list and
    other extended attributes;
  - copies and attribute changes in a mount namespace without /proc;
  - the progress line of a long copy: shown on a terminal and erased when the copy ends,
    never written when standard error is a pipe;
  - copies on several threads that write, byte for byte, what one thread writes and
    place the same files, with failures among them: an unreadable source, a folder the
    runner may not write, a file-size limit, a disk that fills, case twins;
  - a move to another drive (a tmpfs of its own) whose source is saved anew (a file
    renamed over it) or written in place while it is copied: the source stays;
  - a hard-linked file moved flat, by tree and to another drive: every name arrives;
  - files with holes, copied and moved with the same holes.

Usage: copy_real.py PROGRAM. The tests that mount file systems need root (and a host
that lets it mount); without that they are skipped with a message. The last line reads
"N passed, N failed, N skipped".

copy_real.py --windows PROGRAM.exe runs the Windows build under Wine (tests/wine_run.sh,
in a prefix of the run's own, as run_cases.py makes it) in the tests that Windows has the
same thing for: a run killed in the middle of a copy leaves no temporary file and the
old destination whole. The terminal, signals other than the kill, mounts, other users
and /proc are the host's and have no Windows leg.
"""
import os
import pty
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

import run_cases

BANNER = "pathwren: Pathwren - Version 2.1.0: Date - June 13, 1990\n"
HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = None


class Skip(Exception):
    pass


def env_for(drives):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC", "LC_ALL": "C"}
    for letter, root in drives.items():
        env["PATHWREN_DRIVE_" + letter] = root
    return env


def run(args, drives, cwd, stdin=""):
    return subprocess.run([PROGRAM] + args, cwd=cwd, env=env_for(drives), input=stdin.encode(),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)


def write(path, data, mode=None, mtime=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    if mode is not None:
        os.chmod(path, mode)
    if mtime is not None:
        os.utime(path, (mtime, mtime))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def temps_in(folder):
    return [n for n in os.listdir(folder) if n.startswith("~pw") and n.endswith(".tmp")]


def used(mount):
    """Bytes in use on the file system mounted at `mount`."""
    st = os.statvfs(mount)
    return (st.f_blocks - st.f_bfree) * st.f_frsize


def expect(what, got, want):
    if got != want:
        raise AssertionError("%s:\n  want %r\n  got  %r" % (what, want, got))


class Mounts:
    """tmpfs mounts made for one test and unmounted afterwards."""

    def __init__(self):
        self.points = []

    def tmpfs(self, point, size):
        os.makedirs(point, exist_ok=True)
        if os.geteuid() != 0:
            raise Skip("mounting a tmpfs needs root")
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s" % size, "tmpfs", point],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 0:
            raise Skip("cannot mount a tmpfs: " + done.stderr.decode().strip())
        self.points.append(point)

    def release(self):
        for point in reversed(self.points):
            subprocess.run(["umount", "-l", point], stderr=subprocess.DEVNULL)


def pty_run(args, drives, cwd, answers):
    """Runs the program on a pseudo-terminal; `answers` are (text awaited, key) pairs, each
    key typed once the text has appeared. Gives (status, everything the terminal showed,
    the terminal's local flags after the run)."""
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execve(PROGRAM, [PROGRAM] + args, env_for(drives))
    shown = b""
    pending = list(answers)
    deadline = time.time() + 20
    status = None
    while time.time() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                break
            shown += chunk
        while pending and pending[0][0].encode() in shown:
            awaited, key = pending.pop(0)
            # Type only once the key is read without echo, so it neither races nor echoes.
            for _ in range(200):
                if not termios.tcgetattr(master)[3] & termios.ECHO:
                    break
                time.sleep(0.01)
            os.write(master, key.encode())
            shown = shown.replace(awaited.encode(), b"<asked>", 1)
        done, code = os.waitpid(pid, os.WNOHANG)
        if done:
            status = code
            break
    if status is None:
        os.kill(pid, signal.SIGKILL)
        _, status = os.waitpid(pid, 0)
    try:
        while True:
            ready, _, _ = select.select([master], [], [], 0.05)
            if not ready:
                break
            chunk = os.read(master, 4096)
            if not chunk:
                break
            shown += chunk
    except OSError:
        pass
    flags = termios.tcgetattr(master)[3]
    os.close(master)
    return status, shown.decode("latin-1").replace("\r\n", "\n"), flags


def test_terminal_single_keys(root):
    c = os.path.join(root, "c")
    write(os.path.join(c, "src", "f.txt"), b"new")
    write(os.path.join(c, "src", "sub", "g.txt"), b"g")
    write(os.path.join(c, "bak", "f.txt"), b"old")
    status, shown, flags = pty_run(["C:\\SRC", "-ct", "c:\\bak"], {"C": c}, c, [
        ("Overwrite ('Y', 'N' or A)bort)? ", "y"),
        ("Directory c:\\bak\\sub does not exist.  Create it ('Y', 'N' or A)bort)? ", "y"),
    ])
    expect("status", os.waitstatus_to_exitcode(status), 0)
    expect("terminal", shown, BANNER +
           "COPY: c:\\src\\f.txt TO c:\\bak\\f.txt\n    Destination file exists: <asked>Y\n"
           "COPY: c:\\src\\sub\\g.txt TO c:\\bak\\sub\\g.txt\n    <asked>Y\n")
    expect("echo back on", bool(flags & termios.ECHO), True)
    expect("copied", read(os.path.join(c, "bak", "f.txt")), b"new")
    expect("copied in the made folder", read(os.path.join(c, "bak", "sub", "g.txt")), b"g")


def test_terminal_interrupt_at_question(root):
    c = os.path.join(root, "c")
    write(os.path.join(c, "src", "f.txt"), b"new")
    write(os.path.join(c, "bak", "f.txt"), b"old")
    status, shown, flags = pty_run(["C:\\SRC", "-cp", "c:\\bak"], {"C": c}, c, [
        ("Overwrite ('Y', 'N' or A)bort)? ", "\x03"),
    ])
    expect("ended by SIGINT", os.WIFSIGNALED(status) and os.WTERMSIG(status), signal.SIGINT)
    expect("echo back on", bool(flags & termios.ECHO), True)
    expect("canonical input back on", bool(flags & termios.ICANON), True)
    expect("old destination", read(os.path.join(c, "bak", "f.txt")), b"old")
    expect("temporary files", temps_in(os.path.join(c, "bak")), [])


def test_disk_that_fills(root):
    mounts = Mounts()
    try:
        c, d = os.path.join(root, "c"), os.path.join(root, "d")
        os.makedirs(c)
        mounts.tmpfs(d, "1m")
        write(os.path.join(c, "src", "big"), os.urandom(3 << 20))
        write(os.path.join(c, "src", "small"), b"fits")
        write(os.path.join(d, "big"), b"old content")
        done = run(["C:\\SRC", "-cp", "D:\\"], {"C": c, "D": d}, c, stdin="y")
        out = done.stdout.decode()
        err = done.stderr.decode()
        expect("status", done.returncode, 1)
        expect("stdout lines", sorted(out.splitlines()), sorted([
            "COPY: c:\\src\\big TO d:\\big", "Write error on d:\\big ", "",
            "COPY: c:\\src\\small TO d:\\small"]))
        expect("stderr", err, BANNER + "    Destination file exists: Overwrite ('Y', 'N' or "
               "A)bort)? Y\n          : No space left on device\n")
        expect("old destination", read(os.path.join(d, "big")), b"old content")
        expect("the small file", read(os.path.join(d, "small")), b"fits")
        expect("temporary files", temps_in(d), [])
    finally:
        mounts.release()


def test_moves_across_host_file_systems(root):
    mounts = Mounts()
    try:
        c, e = os.path.join(root, "c"), os.path.join(root, "e")
        os.makedirs(c)
        mounts.tmpfs(os.path.join(c, "a"), "4m")
        mounts.tmpfs(os.path.join(c, "b"), "4m")
        mounts.tmpfs(e, "4m")
        stamp = time.mktime((1990, 6, 12, 14, 5, 0, 0, 0, -1))
        for name in ("one", "two"):
            path = os.path.join(c, "a", name)
            write(path, name.encode() * 1000, mode=0o640, mtime=stamp)
            os.setxattr(path, "user.DOSATTRIB", b"0x26")
        # Within drive C, from one mount to the other: one MOVE line, no question.
        done = run(["C:\\A\\ONE", "-mv", "c:\\b"], {"C": c, "E": e}, c)
        expect("status", done.returncode, 0)
        expect("stdout", done.stdout.decode(), "MOVE: c:\\a\\one TO c:\\b\\one\n")
        expect("stderr", done.stderr.decode(), BANNER)
        moved = os.path.join(c, "b", "one")
        expect("content", read(moved), b"one" * 1000)
        expect("time kept", os.stat(moved).st_mtime, stamp)
        expect("mode kept", os.stat(moved).st_mode & 0o7777, 0o640)
        expect("attributes kept", os.getxattr(moved, "user.DOSATTRIB"), b"0x26")
        expect("source gone", os.path.exists(os.path.join(c, "a", "one")), False)
        # To another drive on a third mount: the date and time go with it.
        done = run(["C:\\A\\TWO", "-mv", "E:\\"], {"C": c, "E": e}, c)
        expect("stdout", done.stdout.decode(), "MOVE: c:\\a\\two TO e:\\two\n")
        expect("time kept", os.stat(os.path.join(e, "two")).st_mtime, stamp)
        expect("source gone", os.path.exists(os.path.join(c, "a", "two")), False)
        for folder in (os.path.join(c, "a"), os.path.join(c, "b"), e):
            expect("temporary files", temps_in(folder), [])
    finally:
        mounts.release()


def test_sigterm_during_a_big_copy(root):
    proc, d, mounts = start_big_copy(root, 512)
    try:
        time.sleep(0.02)
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=20)
        expect("ended by SIGTERM", proc.returncode, -signal.SIGTERM)
        expect("old destination", read(os.path.join(d, "big")), b"old content")
        expect("names in the destination", os.listdir(d), ["big"])
    finally:
        mounts.release()


def start_big_copy(root, size_mib):
    """A run copying a file of `size_mib` MiB from C:\\SRC over an old D:\\BIG (yes
    typed), on a tmpfs of its own, started and caught in the middle of its copy. Gives
    (process, D's folder, mounts)."""
    mounts = Mounts()
    c, d = os.path.join(root, "c"), os.path.join(root, "d")
    os.makedirs(c)
    mounts.tmpfs(d, "%dm" % (size_mib + 64))
    big = os.path.join(c, "src", "big")
    os.makedirs(os.path.dirname(big))
    with open(big, "wb") as f:  # data, not a hole: the copy must take its time
        block = os.urandom(1 << 20)
        for _ in range(size_mib):
            f.write(block)
    write(os.path.join(d, "big"), b"old content")
    proc = subprocess.Popen([PROGRAM, "C:\\SRC", "-cp", "D:\\"], cwd=c,
                            env=env_for({"C": c, "D": d}), stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    proc.stdin.write(b"y")
    proc.stdin.close()
    # The new file has no name while it is written: the disk filling tells.
    deadline = time.time() + 20
    while used(d) < 8 << 20 and proc.poll() is None and time.time() < deadline:
        time.sleep(0.001)
    if proc.poll() is not None:
        mounts.release()
        raise AssertionError("the copy ended before it could be interrupted")
    return proc, d, mounts


def test_sigkill_during_a_big_copy_leaves_nothing(root):
    proc, d, mounts = start_big_copy(root, 512)
    try:
        proc.kill()
        proc.wait(timeout=20)
        expect("ended by SIGKILL", proc.returncode, -signal.SIGKILL)
        expect("names in the destination", os.listdir(d), ["big"])
        expect("old destination", read(os.path.join(d, "big")), b"old content")
    finally:
        mounts.release()


def test_tree_deeper_than_the_host_path_limit(root):
    c = os.path.join(root, "c")
    os.makedirs(os.path.join(c, "src"))
    levels = 30  # 30 names of 200 bytes: past the host's 4,096-byte path limit
    fd = os.open(os.path.join(c, "src"), os.O_RDONLY | os.O_DIRECTORY)
    for k in range(levels):
        name = "%02d" % k + "d" * 198
        os.mkdir(name, dir_fd=fd)
        deeper = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = deeper
    out = os.open("f.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
    os.write(out, b"deep")
    os.close(out)
    os.close(fd)
    done = run(["C:\\SRC", "-ct", "c:\\bak"], {"C": c}, c, stdin="y" * (levels + 1))
    expect("status", done.returncode, 0)
    expect("questions", done.stderr.decode().count("does not exist.  Create it"), levels + 1)
    expect("failures", "error" in done.stdout.decode() + done.stderr.decode(), False)
    fd = os.open(os.path.join(c, "bak"), os.O_RDONLY | os.O_DIRECTORY)
    for k in range(levels):
        deeper = os.open("%02d" % k + "d" * 198, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = deeper
    copy = os.open("f.txt", os.O_RDONLY, dir_fd=fd)
    expect("the deepest copy", os.read(copy, 16), b"deep")
    os.close(copy)
    os.close(fd)


def test_threads_write_what_one_thread_writes(root):
    mounts = Mounts()
    try:
        c = os.path.join(root, "c")
        src, bak = os.path.join(c, "src"), os.path.join(c, "bak")
        for k in range(6):
            for n in range(40):
                write(os.path.join(src, "s%d" % k, "f%02d.txt" % n), os.urandom(100 + 97 * n))
        write(os.path.join(src, "s1", "big.bin"), os.urandom(200 << 10))  # past the limit
        for k in range(6):  # some of them past the first files, which one thread copies
            write(os.path.join(src, "s2", "faq%d.html" % k), b"lower")
            write(os.path.join(src, "s2", "FAQ%d.html" % k), b"upper")
        write(os.path.join(src, "s3", "secret"), b"root's", mode=0o000)
        # Two folders that the DOS view shows as one, walked one after the other: the second
        # one's files are bound for the names that the first one's take, while those may
        # still be under way.
        for twin in ("t", "T"):
            for n in range(200):
                write(os.path.join(src, "s6", twin, "g%03d.txt" % n), twin.encode())
        os.chmod(root, 0o755)
        limit = 100 << 10

        def limits(files):
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            if files is not None:
                resource.setrlimit(resource.RLIMIT_NOFILE, (files, files))

        def run_as_nobody(threads, files=None):
            shutil.rmtree(bak, ignore_errors=True)
            os.makedirs(os.path.join(bak, "s4"))  # root's: the runner may not write there
            os.chmod(bak, 0o777)
            mounts.tmpfs(os.path.join(bak, "s5"), "48k")  # fills after a few files
            os.chmod(os.path.join(bak, "s5"), 0o777)
            env = env_for({"C": c})
            if threads is not None:
                env["PATHWREN_THREADS"] = threads
            done = subprocess.run(
                ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", PROGRAM,
                 "C:\\SRC", "-ct", "c:\\bak"], cwd=c, env=env, input=b"y" * 100,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                preexec_fn=lambda: limits(files))
            placed = {}
            for folder, _, names in os.walk(bak):
                for name in names:
                    path = os.path.join(folder, name)
                    placed[os.path.relpath(path, bak)] = read(path)
            subprocess.run(["umount", os.path.join(bak, "s5")], stderr=subprocess.DEVNULL)
            mounts.points.pop()
            return done, placed

        one, one_placed = run_as_nobody("1")
        out, err = one.stdout.decode(), one.stderr.decode()
        expect("status", one.returncode, 1)
        for failure in ("Open error on source file: c:\\src\\s3\\secret",
                        "Open error on destination file: c:\\bak\\s4\\f00.txt",
                        "Write error on c:\\bak\\s1\\big.bin ",
                        "Write error on c:\\bak\\s5\\",
                        "c:\\bak\\s2\\faq0.html  was placed by this run",
                        "c:\\bak\\s6\\t\\g199.txt  was placed by this run"):
            expect("a failure: " + failure, failure in out, True)
        for reason in ("Permission denied", "File too large", "No space left on device"):
            expect("a reason: " + reason, reason in err, True)
        # Too few descriptors for the threads' open files: they are not used.
        for threads, files in ((None, None), ("8", None), ("8", 40)):
            many, many_placed = run_as_nobody(threads, files)
            for stream, got, want in (("output", many.stdout.decode(), out),
                                      ("error", many.stderr.decode(), err)):
                lines, wanted = got.split("\n"), want.split("\n")
                first = next((k for k in range(max(len(lines), len(wanted)))
                              if lines[k:k + 1] != wanted[k:k + 1]), None)
                expect("standard %s with %s threads, from line %s" % (stream, threads, first),
                       lines[first:first + 3] if first is not None else [],
                       wanted[first:first + 3] if first is not None else [])
            expect("status with %s threads" % threads, many.returncode, one.returncode)
            expect("files placed with %s threads" % threads, many_placed, one_placed)
    finally:
        mounts.release()


def big_file(path, mib):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:  # data, not a hole: the copy must take its time
        block = os.urandom(1 << 20)
        for _ in range(mib):
            f.write(block)


def writing_into(pid, folder):
    """True when the process has a file open in `folder` (named or unnamed) and has
    written to it."""
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
                if os.path.dirname(target) != folder:
                    continue
                with open("/proc/%d/fdinfo/%s" % (pid, fd)) as f:
                    if int(f.readline().split()[1]) > 0:
                        return True
            except OSError:
                continue
    except OSError:
        pass
    return False


def long_copy(args, drives, cwd, into, stderr_pipe):
    """Runs a copy on a pseudo-terminal and holds the program stopped for 1.5 s as soon
    as it writes into the folder `into`, so that the copy runs for longer than a second
    whatever the disk's speed. Standard error is the terminal too, or else a pipe. Gives
    (status, the bytes the terminal got, the bytes the pipe got)."""
    err_read, err_write = os.pipe()
    pid, master = pty.fork()
    if pid == 0:
        if stderr_pipe:
            os.dup2(err_write, 2)
        os.chdir(cwd)
        os.execve(PROGRAM, [PROGRAM] + args, env_for(drives))
    os.close(err_write)
    shown, piped = b"", b""
    held = False
    status = None
    deadline = time.time() + 60
    while status is None and time.time() < deadline:
        ready, _, _ = select.select([master, err_read], [], [], 0.05)
        for fd in ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""
            if fd == master:
                shown += chunk
            else:
                piped += chunk
        while not held and b"COPY:" in shown and time.time() < deadline:
            if not writing_into(pid, into):
                if os.waitpid(pid, os.WNOHANG)[0]:
                    raise AssertionError("the copy ended before it could be held")
                time.sleep(0.001)
                continue
            held = True
            os.kill(pid, signal.SIGSTOP)
            time.sleep(1.5)
            os.kill(pid, signal.SIGCONT)
        done, code = os.waitpid(pid, os.WNOHANG)
        if done:
            status = code
    if status is None:
        os.kill(pid, signal.SIGKILL)
        _, status = os.waitpid(pid, 0)
    for fd in (master, err_read):
        try:
            while select.select([fd], [], [], 0.1)[0]:
                chunk = os.read(fd, 65536)
                if not chunk:
                    break
                if fd == master:
                    shown += chunk
                else:
                    piped += chunk
        except OSError:
            pass
        os.close(fd)
    return status, shown, piped


def screen_lines(data):
    """The lines a terminal shows for these bytes: a carriage return goes back to the
    line's start, and what follows overwrites it."""
    lines = []
    for raw in data.replace(b"\r\n", b"\n").split(b"\n"):
        line = b""
        for part in raw.split(b"\r"):
            line = part + line[len(part):]
        lines.append(line.decode("latin-1").rstrip())
    return lines


PROGRESS = re.compile(rb"\r    \d+\.\d MiB of 256\.0 MiB \(\d+%\), \d+\.\d [KMG]iB/s")


def test_progress_of_a_long_copy(root):
    c = os.path.join(root, "c")
    big_file(os.path.join(c, "src", "big"), 256)
    os.makedirs(os.path.join(c, "bak"))
    drives = {"C": c}
    bak = os.path.join(c, "bak")
    status, shown, piped = long_copy(["C:\\SRC", "-cp", "c:\\bak"], drives, c, bak, False)
    expect("status", status, 0)
    expect("the copy", read(os.path.join(c, "bak", "big")), read(os.path.join(c, "src", "big")))
    if not PROGRESS.search(shown):
        raise AssertionError("no progress line on the terminal: %r" % shown[-400:])
    # Erased: the screen shows what a copy without progress shows.
    expect("the screen after the copy", [l for l in screen_lines(shown) if l],
           [BANNER.strip(), "COPY: c:\\src\\big TO c:\\bak\\big"])
    expect("the progress line ends erased", shown.rstrip(b" ").endswith(b"\r"), True)

    os.remove(os.path.join(c, "bak", "big"))
    status, shown, piped = long_copy(["C:\\SRC", "-cp", "c:\\bak"], drives, c, bak, True)
    expect("status with standard error a pipe", status, 0)
    expect("standard error a pipe", piped.decode("latin-1"), BANNER)
    expect("the terminal", shown.replace(b"\r\n", b"\n"), b"COPY: c:\\src\\big TO c:\\bak\\big\n")


def test_ctrl_c_during_a_long_copy(root):
    """Ctrl-C typed while a long copy shows its progress: the progress line is erased, a
    line says which copy was left unfinished, and the run ends by SIGINT (130 in a
    shell), leaving no copy and no temporary file."""
    c = os.path.join(root, "c")
    big_file(os.path.join(c, "src", "big"), 256)
    bak = os.path.join(c, "bak")
    os.makedirs(bak)
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(c)
        os.execve(PROGRAM, [PROGRAM, "C:\\SRC", "-cp", "c:\\bak"], env_for({"C": c}))
    shown = b""
    held = typed = False
    status = None
    deadline = time.time() + 60
    while status is None and time.time() < deadline:
        if select.select([master], [], [], 0.05)[0]:
            try:
                shown += os.read(master, 65536)
            except OSError:
                pass
        if not held and b"COPY:" in shown and writing_into(pid, bak):
            # Held for longer than a second, so that the progress shows whatever the disk.
            held = True
            os.kill(pid, signal.SIGSTOP)
            time.sleep(1.5)
            os.kill(pid, signal.SIGCONT)
        if held and not typed and PROGRESS.search(shown):
            typed = True
            os.write(master, b"\x03")
        done, code = os.waitpid(pid, os.WNOHANG)
        if done:
            status = code
    if status is None:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        raise AssertionError("the run did not end: %r" % shown[-400:])
    try:
        while select.select([master], [], [], 0.1)[0]:
            chunk = os.read(master, 65536)
            if not chunk:
                break
            shown += chunk
    except OSError:
        pass
    os.close(master)
    expect("Ctrl-C typed during the progress", typed, True)
    expect("ended by SIGINT", os.WIFSIGNALED(status) and os.WTERMSIG(status), signal.SIGINT)
    expect("the status a shell sees", 128 + os.WTERMSIG(status), 130)
    # The terminal echoes the key as ^C where the progress line was erased.
    expect("the screen after the interruption",
           [l.replace("^C", "").strip() for l in screen_lines(shown) if l.replace("^C", "").strip()],
           [BANNER.strip(), "COPY: c:\\src\\big TO c:\\bak\\big",
            "Interrupted: c:\\src\\big not copied"])
    expect("the line after the copy's line", re.search(
        rb"COPY: c:\\src\\big TO c:\\bak\\big\r\n.*\r {20,}\r(\^C)?    Interrupted: "
        rb"c:\\src\\big not copied\r\n$", shown, re.S) is not None, True)
    expect("names in the destination", os.listdir(bak), [])


def test_an_overwrite_keeps_what_an_emptied_file_keeps(root):
    if shutil.which("setfacl") is None:
        raise Skip("setfacl is not installed")
    c = os.path.join(root, "c")
    write(os.path.join(c, "src", "f"), b"new", mode=0o600)
    old = os.path.join(c, "bak", "f")
    write(old, b"old", mode=0o640)
    os.chown(old, 65534, 65534)
    subprocess.run(["setfacl", "-m", "u:daemon:r", old], check=True)
    os.setxattr(old, "user.note", b"kept")
    os.setxattr(old, "user.DOSATTRIB", b"0x22")
    before = {name: os.getxattr(old, name) for name in os.listxattr(old)}
    mode = os.stat(old).st_mode & 0o7777
    done = run(["C:\\SRC", "-cp", "c:\\bak"], {"C": c}, c, stdin="y")
    expect("stdout", done.stdout.decode(), "COPY: c:\\src\\f TO c:\\bak\\f\n")
    expect("content", read(old), b"new")
    st = os.stat(old)
    expect("owner and group", (st.st_uid, st.st_gid), (65534, 65534))
    # The access list's mask is the group's bits: the group gains nothing.
    expect("permission bits", st.st_mode & 0o7777, mode)
    expect("access list and other attributes",
           {name: os.getxattr(old, name) for name in os.listxattr(old)}, before)


def run_without_proc(args, drives, cwd):
    """Runs the program in a mount namespace of its own where /proc is an empty folder."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        raise Skip("a mount namespace needs root and unshare")
    command = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
               'mount -t tmpfs none /proc && exec "$0" "$@"', PROGRAM] + args
    done = subprocess.run(command, cwd=cwd, env=env_for(drives), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    if b"mount:" in done.stderr:
        raise Skip("cannot hide /proc: " + done.stderr.decode().strip())
    if b"Sanitizer" in done.stderr:
        raise Skip("the program's sanitizers need /proc")
    return done


def test_copies_and_attributes_without_proc(root):
    c = os.path.join(root, "c")
    write(os.path.join(c, "src", "f"), b"data", mode=0o640)
    os.makedirs(os.path.join(c, "bak"))
    done = run_without_proc(["C:\\SRC", "-cp", "c:\\bak"], {"C": c}, c)
    expect("copy: stdout", done.stdout.decode(), "COPY: c:\\src\\f TO c:\\bak\\f\n")
    expect("copy: stderr", done.stderr.decode(), BANNER)
    expect("the copy", read(os.path.join(c, "bak", "f")), b"data")
    done = run_without_proc(["C:\\BAK\\F", "-attr+", "hr"], {"C": c}, c)
    expect("attributes: stdout", done.stdout.decode(), "ATTR_ON: c:\\bak\\f\n")
    expect("attributes: stderr", done.stderr.decode(), BANNER)
    expect("stored", os.getxattr(os.path.join(c, "bak", "f"), "user.DOSATTRIB"), b"0x23")
    expect("read-only", os.stat(os.path.join(c, "bak", "f")).st_mode & 0o777, 0o440)
    done = run_without_proc(["C:\\BAK\\F", "-ls"], {"C": c}, c)
    expect("listing", done.stdout.decode()[:6], "a---h-")


def source_open(pid, path):
    """True when the process has the file `path` open."""
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                if os.readlink("/proc/%d/fd/%s" % (pid, fd)) == path:
                    return True
            except OSError:
                continue
    except OSError:
        pass
    return False


def move_while_changed(root, change):
    """Moves a big file from C:\\SRC to drive D (a tmpfs of its own, so another file
    system) and, once the program is caught writing its copy, holds it stopped while
    `change(path of the source)` runs. Gives (the finished run's status, stdout, stderr,
    D's folder, the source's path, mounts)."""
    mounts = Mounts()
    c, d = os.path.join(root, "c"), os.path.join(root, "d")
    os.makedirs(c)
    mounts.tmpfs(d, "400m")
    big = os.path.join(c, "src", "big")
    big_file(big, 256)
    proc = subprocess.Popen([PROGRAM, "C:\\SRC", "-mv", "D:\\"], cwd=c,
                            env=env_for({"C": c, "D": d}), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    deadline = time.time() + 20
    while not (writing_into(proc.pid, d) and source_open(proc.pid, big)):
        if proc.poll() is not None or time.time() > deadline:
            proc.kill()
            mounts.release()
            raise AssertionError("the move ended before its copy could be held")
        time.sleep(0.001)
    os.kill(proc.pid, signal.SIGSTOP)
    try:
        change(big)
    finally:
        os.kill(proc.pid, signal.SIGCONT)
    out, err = proc.communicate(timeout=60)
    return proc.returncode, out.decode(), err.decode(), d, big, mounts


def test_a_move_keeps_a_source_changed_during_its_copy(root):
    def save_anew(path):  # as an editor saves: a new file renamed over the old name
        write(path + ".new", b"saved while moving")
        os.rename(path + ".new", path)

    def write_in_place(path):
        with open(path, "r+b") as f:
            f.seek(1 << 20)
            f.write(b"saved while moving")

    for label, change, at in (("saved anew", save_anew, 0), ("written", write_in_place, 1 << 20)):
        folder = os.path.join(root, label.replace(" ", "_"))
        status, out, err, d, big, mounts = move_while_changed(folder, change)
        try:
            expect(label + ": status", status, 1)
            expect(label + ": stdout", out, "MOVE: c:\\src\\big TO d:\\big\n")
            expect(label + ": stderr", err,
                   BANNER + "    FAILED: changed during the move; the source stays\n")
            with open(big, "rb") as f:
                f.seek(at)
                expect(label + ": the source kept", f.read(18), b"saved while moving")
            # What arrived is a whole copy of what was read, never a partial file.
            expect(label + ": the copy", os.path.getsize(os.path.join(d, "big")), 256 << 20)
            expect(label + ": temporary files", temps_in(d), [])
        finally:
            mounts.release()


def test_every_name_of_a_hard_linked_file_is_moved(root):
    mounts = Mounts()
    try:
        c, d = os.path.join(root, "c"), os.path.join(root, "d")
        drives = {"C": c, "D": d}
        for tree in ("flat", "tree", "other"):
            write(os.path.join(c, tree, "a.txt"), tree.encode())
            os.makedirs(os.path.join(c, tree, "x"))
            os.link(os.path.join(c, tree, "a.txt"), os.path.join(c, tree, "x", "b.txt"))
        os.makedirs(os.path.join(c, "dest"))
        mounts.tmpfs(d, "4m")
        # Flat within the drive: the second name shares its file with the one moved first.
        done = run(["C:\\FLAT", "-mv", "C:\\DEST"], drives, c)
        expect("flat: status", done.returncode, 0)
        expect("flat: stdout", done.stdout.decode(), "MOVE: c:\\flat\\a.txt TO c:\\dest\\a.txt\n"
               "MOVE: c:\\flat\\x\\b.txt TO c:\\dest\\b.txt\n")
        expect("flat: stderr", done.stderr.decode(), BANNER)
        expect("flat: one file, both names",
               os.stat(os.path.join(c, "dest", "a.txt")).st_ino,
               os.stat(os.path.join(c, "dest", "b.txt")).st_ino)
        # By tree: both arrive and the folders they left go.
        done = run(["C:\\TREE", "-mt", "C:\\BAK"], drives, c, stdin="yy")
        expect("tree: status", done.returncode, 0)
        expect("tree: stdout", done.stdout.decode(),
               "MOVE: c:\\tree\\a.txt TO c:\\bak\\a.txt\n"
               "MOVE: c:\\tree\\x\\b.txt TO c:\\bak\\x\\b.txt\n"
               "RMDIR: c:\\tree\\x\nRMDIR: c:\\tree\n")
        expect("tree: what arrived", read(os.path.join(c, "bak", "x", "b.txt")), b"tree")
        expect("tree: left behind", os.path.exists(os.path.join(c, "tree")), False)
        # To another drive: each name is copied, and goes.
        done = run(["C:\\OTHER", "-mt", "D:\\"], drives, c, stdin="y")
        expect("other drive: status", done.returncode, 0)
        expect("other drive: what arrived", (read(os.path.join(d, "a.txt")),
                                             read(os.path.join(d, "x", "b.txt"))),
               (b"other", b"other"))
        expect("other drive: left behind", os.path.exists(os.path.join(c, "other")), False)
    finally:
        mounts.release()


def test_a_killed_windows_copy_leaves_nothing(root):
    x = os.path.join(root, "x")
    big_file(os.path.join(x, "src", "big"), 512)
    write(os.path.join(x, "out", "big"), b"old content")
    out = os.path.join(x, "out")
    links = run_cases.wine_drives({"PATHWREN_DRIVE_X": x})
    env = env_for({})
    env["LC_ALL"] = "C.UTF-8"
    for key in ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES"):
        env[key] = os.environ[key]
    try:
        # wine_run.sh execs Wine, which becomes the program's process.
        proc = subprocess.Popen([os.path.join(HERE, "wine_run.sh"), PROGRAM, "X:\\SRC", "-cp",
                                 "X:\\OUT"], cwd=x, env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        proc.stdin.write(b"y")
        proc.stdin.close()
        deadline = time.time() + 60
        while (not any(os.path.getsize(os.path.join(out, n)) > 8 << 20 for n in temps_in(out))
               and proc.poll() is None and time.time() < deadline):
            time.sleep(0.005)
        if proc.poll() is not None:
            raise AssertionError("the copy ended before it could be killed")
        proc.kill()
        proc.wait(timeout=20)
        # Wine's server closes the killed program's files, and so removes the new one.
        deadline = time.time() + 20
        while temps_in(out) and time.time() < deadline:
            time.sleep(0.05)
        expect("names in the destination", os.listdir(out), ["big"])
        expect("old destination", read(os.path.join(out, "big")), b"old content")
    finally:
        for link in links:
            os.unlink(link)


SPARSE_EXTENTS = (0, 512 << 20, (1 << 30) - 4096)  # three runs of 4 KiB in 1 GiB


def sparse_file(path):
    with open(path, "wb") as f:
        f.truncate(1 << 30)
        for at in SPARSE_EXTENTS:
            f.seek(at)
            f.write(bytes([65 + at % 26]) * 4096)


def expect_sparse_copy(what, path, source):
    st, src = os.stat(path), os.stat(source)
    expect(what + ": length", st.st_size, src.st_size)
    if st.st_blocks * 512 > src.st_blocks * 512 + (64 << 10):
        raise AssertionError("%s: %d bytes allocated, its source %d" %
                             (what, st.st_blocks * 512, src.st_blocks * 512))
    with open(path, "rb") as f:
        for at in SPARSE_EXTENTS + (4096, 300 << 20):
            f.seek(at)
            want = bytes([65 + at % 26]) * 4096 if at in SPARSE_EXTENTS else bytes(4096)
            expect(what + ": bytes at %d" % at, f.read(4096), want)


def test_sparse_files_stay_sparse(root):
    """A file with holes is copied with the same holes, within one file system, to
    another drive on another one, and by a move to another drive: each copy takes little
    more room than its source, on mounts far smaller than the file's length."""
    mounts = Mounts()
    try:
        c, e, f = (os.path.join(root, n) for n in ("c", "e", "f"))
        mounts.tmpfs(c, "16m")
        mounts.tmpfs(e, "16m")
        mounts.tmpfs(f, "16m")
        source = os.path.join(c, "src", "big")
        os.makedirs(os.path.dirname(source))
        sparse_file(source)
        drives = {"C": c, "E": e, "F": f}
        for args, dest in (([r"C:\SRC", "-cp", r"C:\COPY"], os.path.join(c, "copy", "big")),
                           ([r"C:\SRC", "-cp", "E:\\"], os.path.join(e, "big"))):
            done = run(args, drives, c, stdin="y\n")
            expect("status of " + " ".join(args), done.returncode, 0)
            expect_sparse_copy(" ".join(args), dest, source)
        done = run([r"C:\SRC", "-mv", "F:\\"], drives, c)
        expect("status of the move", done.returncode, 0)
        expect("source moved", os.path.exists(source), False)
        expect_sparse_copy("moved to another drive", os.path.join(f, "big"),
                           os.path.join(e, "big"))
    finally:
        mounts.release()


WINDOWS_TESTS = [test_a_killed_windows_copy_leaves_nothing]

TESTS = [test_terminal_single_keys, test_terminal_interrupt_at_question, test_disk_that_fills,
         test_moves_across_host_file_systems, test_sigterm_during_a_big_copy,
         test_sigkill_during_a_big_copy_leaves_nothing, test_tree_deeper_than_the_host_path_limit,
         test_an_overwrite_keeps_what_an_emptied_file_keeps, test_copies_and_attributes_without_proc,
         test_progress_of_a_long_copy, test_ctrl_c_during_a_long_copy,
         test_threads_write_what_one_thread_writes,
         test_a_move_keeps_a_source_changed_during_its_copy,
         test_every_name_of_a_hard_linked_file_is_moved, test_sparse_files_stay_sparse]


def main(tests=None):
    """Runs `tests` (this file's own by default) with the program named on the command
    line."""
    global PROGRAM
    windows = sys.argv[1] == "--windows"
    # The program runs as "pathwren", so its messages begin with that name.
    bin_dir = tempfile.mkdtemp(prefix="pathwren-bin-")
    PROGRAM = os.path.join(bin_dir, "pathwren.exe" if windows else "pathwren")
    os.symlink(os.path.abspath(sys.argv[2 if windows else 1]), PROGRAM)
    if windows:
        tests = tests or WINDOWS_TESTS
        run_cases.start_wine(["x"], sys.argv[2])
    passed = failed = skipped = 0
    try:
        for test in tests or TESTS:
            root = tempfile.mkdtemp(prefix="pathwren-copy-")
            try:
                test(root)
                passed += 1
                print("ok  ", test.__name__)
            except Skip as why:
                skipped += 1
                print("skip", test.__name__ + ":", why)
            except Exception as e:  # a failure of one test is reported, the others run
                failed += 1
                print("FAIL", test.__name__)
                print("  " + str(e).replace("\n", "\n  "))
            finally:
                shutil.rmtree(root, ignore_errors=True)
    finally:
        shutil.rmtree(bin_dir, ignore_errors=True)
        if windows:
            run_cases.stop_wine()
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs the built program with standard input that fails or comes late, and with text
from outside that holds control bytes.

    python3 tests/failing_input.py [--windows] PATH/TO/pathwren

--windows runs the Windows build under Wine (tests/wine_run.sh), on Wine's drive Z:
(the host's root); the reasons of a failing read are Windows' own there, and only the
message's lead is compared.

  input_table      {a directory, a closed stream, a write-only file, a non-blocking pipe
                   whose list comes a second late} x {-^name -, -^fname -, -name -}, each
                   with -rm: a stream that cannot be read ends the run with its reason,
                   status 1 and nothing removed; the late list is waited for and obeyed.
  late_answers     a non-blocking pipe whose answer to "Overwrite" and to "Create it" comes
                   a second late: the answer is taken, not the end of input.
  endless_answers  /dev/zero at a question: the run ends with status 1 after 100 invalid
                   keys, the old file untouched and no control byte echoed.
  control_bytes    a binary index-file line ("Line too long"), an option keyword and an
                   option value holding escape sequences: each control byte shows as '?',
                   and standard error holds none but its own line ends and bells.
  error_texts      (POSIX) a closed standard output, a socket to copy, an interpreter that
                   is open for writing and a user with no process left give the host's
                   reasons: "Bad file descriptor", "Not a regular file", "Text file busy",
                   "Resource temporarily unavailable".

The last line reads "N passed, N failed".
"""
import fcntl
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_cases  # noqa: E402

PROGRAM = None
WINDOWS = False
LATE = 1.0  # seconds before a late pipe gives its text


class Failure(Exception):
    pass


def expect(what, got, want):
    if got != want:
        raise Failure("%s: got %r, want %r" % (what, got, want))


def make_files(folder, *names, text=b"old\n"):
    os.makedirs(folder, exist_ok=True)
    for name in names:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(text)


def dos(root, rel=""):
    """The DOS path of `rel` below the drive: C: is root/c on POSIX, Wine's Z: the host's
    root on Windows."""
    if WINDOWS:
        return "Z:" + os.path.join(root, "c", rel).replace("/", "\\").rstrip("\\")
    return "C:\\" + rel.replace("/", "\\")


def run(root, args, stdin=None, late=None, before=None, timeout=60, prefix=(), extra_env=None):
    """Runs the program in root/c and gives (status, stdout, stderr after the banner).
    `stdin` is a descriptor, or None for an empty pipe; `late` is text that a
    non-blocking pipe gives LATE seconds after the start; `before` runs in the child
    before the program does (to close a stream)."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC", "LC_ALL": "C",
           "PATHWREN_THREADS": "1"}
    env.update(extra_env or {})
    if WINDOWS:
        for key in ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES"):
            env[key] = os.environ[key]
        command = [os.path.join(HERE, "wine_run.sh"), PROGRAM] + args
    else:
        env["PATHWREN_DRIVE_C"] = os.path.join(root, "c")
        command = list(prefix) + [PROGRAM] + args
    writer = None
    if late is not None:
        reader, writer = os.pipe()
        fcntl.fcntl(reader, fcntl.F_SETFL, fcntl.fcntl(reader, fcntl.F_GETFL) | os.O_NONBLOCK)
        stdin = reader
    proc = subprocess.Popen(command, cwd=os.path.join(root, "c"), env=env,
                            stdin=stdin if stdin is not None else subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=before)
    if late is not None:
        os.close(stdin)
        time.sleep(LATE)
        try:
            os.write(writer, late)
        except BrokenPipeError:
            pass  # the program did not wait
        os.close(writer)
    elif stdin is None:
        proc.stdin.close()
        proc.stdin = None
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        raise Failure("%r: no end after %d s" % (args, timeout))
    out = out.replace(b"\r\n", b"\n")
    err = err.replace(b"\r\n", b"\n")
    return proc.returncode, out, err.split(b"\n", 1)[1] if b"\n" in err else err


def remaining(folder):
    return sorted(os.listdir(folder))


def close_stdin():
    os.close(0)


def close_stdout():
    os.close(1)


def test_input_table(root):
    d = os.path.join(root, "c", "d")
    lists = [
        # option, what the late list says, what stays after the late list is obeyed
        ("-^name", b"a.txt\n", ["a.txt"]),
        ("-^fname", (dos(root, "d/a.txt") + "\n").encode(), ["a.txt"]),
        ("-name", b"a.txt\n", ["b.txt"]),
    ]
    streams = [
        # kind, standard input, what runs before the program, the reason on POSIX
        ("a directory", lambda: os.open(root, os.O_RDONLY | os.O_DIRECTORY), None,
         b"Is a directory"),
        ("a closed stream", lambda: None, close_stdin, b"Bad file descriptor"),
        ("a write-only file",
         lambda: os.open(os.path.join(root, "wo"), os.O_WRONLY | os.O_CREAT, 0o644), None,
         b"Bad file descriptor"),
        ("a non-blocking pipe, late", None, None, None),
    ]
    faults = []
    for option, late_list, stays in lists:
        for kind, opened, before, reason in streams:
            shutil.rmtree(d, ignore_errors=True)
            make_files(d, "a.txt", "b.txt")
            what = "%s - with %s" % (option, kind)
            try:
                if opened is None:
                    status, out, err = run(root, [dos(root, "d"), option, "-", "-rm"],
                                           late=late_list)
                    expect(what + ": status", status, 0)
                    expect(what + ": left", remaining(d), stays)
                    continue
                fd = opened()
                try:
                    status, out, err = run(root, [dos(root, "d"), option, "-", "-rm"], stdin=fd,
                                           before=before)
                finally:
                    if fd is not None:
                        os.close(fd)
                expect(what + ": status", status, 1)
                expect(what + ": left", remaining(d), ["a.txt", "b.txt"])
                expect(what + ": stdout", out, b"")
                lead = b"pathwren: Cannot read standard input: "
                if WINDOWS:
                    expect(what + ": stderr", err[:len(lead)], lead)
                    expect(what + ": one line", err.count(b"\n"), 1)
                else:
                    expect(what + ": stderr", err, lead + reason + b"\n")
            except Failure as e:
                faults.append(str(e))
    if faults:
        raise Failure("\n".join(faults))


def test_late_answers(root):
    c = os.path.join(root, "c")
    make_files(os.path.join(c, "src"), "f.txt", text=b"new\n")
    make_files(os.path.join(c, "bak"), "f.txt")
    status, out, err = run(root, [dos(root, "src"), "-cp", dos(root, "bak")], late=b"y\n")
    expect("overwrite: status", status, 0)
    expect("overwrite: answer", err.endswith(b")? Y\n"), True)
    with open(os.path.join(c, "bak", "f.txt"), "rb") as f:
        expect("overwrite: content", f.read(), b"new\n")
    status, out, err = run(root, [dos(root, "src"), "-cp", dos(root, "made")], late=b"y\n")
    expect("create: status", status, 0)
    expect("create: asked", b"Create it" in err, True)
    expect("create: copied", remaining(os.path.join(c, "made")), ["f.txt"])


def test_endless_answers(root):
    c = os.path.join(root, "c")
    make_files(os.path.join(c, "src"), "f.txt", text=b"new\n")
    make_files(os.path.join(c, "bak"), "f.txt")
    zero = os.open("/dev/zero", os.O_RDONLY)
    try:
        status, out, err = run(root, [dos(root, "src"), "-cp", dos(root, "bak")], stdin=zero,
                               timeout=60)
    finally:
        os.close(zero)
    expect("status", status, 1)
    expect("asked 100 times", err.count(b"? is invalid.\n"), 100)
    expect("last line", err.rsplit(b"\n", 2)[-2], b"pathwren: no answer: 100 invalid keys in a row")
    expect("NUL echoed", b"\0" in err, False)
    with open(os.path.join(c, "bak", "f.txt"), "rb") as f:
        expect("old file", f.read(), b"old\n")


def control_bytes_in(text):
    return sorted(set(b for b in text if (b < 0x20 and b not in b"\n\a") or b == 0x7F))


def test_control_bytes(root):
    c = os.path.join(root, "c")
    make_files(os.path.join(c, "d"), "a.txt")
    with open(os.path.join(c, "bin.lst"), "wb") as f:
        f.write(b"ok\n\x1b[2J\x00\x07\x9b" + b"x" * 90 + b"\n")
    cases = [
        (["d", "-name", "@bin.lst"],
         b"pathwren: Index file: bin.lst - Line too long\n ?[2J??\x9b" + b"x" * 71 + b"\n\n"),
        (["d", "-zz\x1b]0;owned\x07"], b"pathwren: Invalid option: zz?]0;owned?\n"),
        (["d", "-size", "\x1b[31m9"], b'pathwren: "-size" Invalid size - ?[31m9\n\n'),
    ]
    for args, want in cases:
        status, out, err = run(root, [os.fsencode(a).decode("utf-8", "surrogateescape")
                                      for a in args])
        expect(repr(args) + ": status", status, 1)
        expect(repr(args) + ": stderr", err, want)
        expect(repr(args) + ": control bytes", control_bytes_in(err), [])


def test_error_texts(root):
    c = os.path.join(root, "c")
    make_files(os.path.join(c, "d"), "a.txt")
    status, out, err = run(root, ["d"], before=close_stdout)
    expect("closed stdout: status", status, 1)
    expect("closed stdout: stderr", err, b"pathwren: Cannot write standard output: "
           b"Bad file descriptor\n")
    s = socket.socket(socket.AF_UNIX)
    s.bind(os.path.join(c, "d", "sock"))
    try:
        os.mkdir(os.path.join(c, "e"))
        status, out, err = run(root, ["d", "-name", "sock", "-cp", "e"])
    finally:
        s.close()
    expect("socket: status", status, 1)
    expect("socket: stdout", out, b"COPY: c:d\\sock TO c:\\e\\sock\nOpen error on source file: "
           b"c:d\\sock\n\n")
    expect("socket: stderr", err, b"    " + b"      : Not a regular file\n")
    os.unlink(os.path.join(c, "d", "sock"))
    # An interpreter that is open for writing cannot be run.
    busy = os.path.join(root, "busy-shell")
    writing = os.open(busy, os.O_WRONLY | os.O_CREAT, 0o755)
    try:
        status, out, err = run(root, ["d", "-name", "a.txt", "-exec", "echo %f"],
                               extra_env={"COMSPEC": busy})
    finally:
        os.close(writing)
    expect("busy interpreter: stderr", err, b"pathwren: The command interpreter cannot be "
           b"started: Text file busy\n")
    expect("busy interpreter: status", status, 1)
    # One process for the user at most: the program itself, so no command can start.
    # Another process of that user meanwhile (a test run beside this one) keeps the
    # program itself from starting: then it is tried again.
    if shutil.which("prlimit") is None or shutil.which("setpriv") is None or os.getuid() != 0:
        return
    os.chmod(root, 0o755)
    for attempt in range(5):
        status, out, err = run(root, ["d", "-name", "a.txt", "-exec", "echo %f"],
                               prefix=["prlimit", "--nproc=1", "setpriv", "--reuid=nobody",
                                       "--regid=nogroup", "--clear-groups"])
        if err != b"":
            break
        time.sleep(1)
    expect("no process: stderr", err, b"pathwren: The command interpreter cannot be started: "
           b"Resource temporarily unavailable\n")
    expect("no process: status", status, 1)


TESTS = [test_input_table, test_late_answers, test_endless_answers, test_control_bytes,
         test_error_texts]
WINDOWS_TESTS = [test_input_table, test_late_answers, test_endless_answers, test_control_bytes]


def main():
    global PROGRAM, WINDOWS
    WINDOWS = sys.argv[1] == "--windows"
    # The program runs as "pathwren", so its messages begin with that name.
    bin_dir = tempfile.mkdtemp(prefix="pathwren-bin-")
    PROGRAM = os.path.join(bin_dir, "pathwren.exe" if WINDOWS else "pathwren")
    os.symlink(os.path.abspath(sys.argv[2 if WINDOWS else 1]), PROGRAM)
    if WINDOWS:
        run_cases.start_wine([], sys.argv[2])
    passed = failed = 0
    try:
        for test in WINDOWS_TESTS if WINDOWS else TESTS:
            root = tempfile.mkdtemp(prefix="pathwren-input-")
            os.mkdir(os.path.join(root, "c"))
            try:
                test(root)
                passed += 1
                print("ok  ", test.__name__)
            except Exception as e:  # a failure of one test is reported, the others run
                failed += 1
                print("FAIL", test.__name__)
                print("  " + str(e).replace("\n", "\n  "))
            finally:
                shutil.rmtree(root, ignore_errors=True)
    finally:
        shutil.rmtree(bin_dir, ignore_errors=True)
        if WINDOWS:
            run_cases.stop_wine()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

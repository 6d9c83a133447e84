#!/usr/bin/env python3
"""Runs the built program on real entries that the host protects in ways the program
cannot read or undo, and checks that each is refused before anything changes.

    python3 tests/protected_real.py PATH/TO/pathwren [NAME ...]

  stored_attribute   a stored attribute longer than a small buffer, and one that the
                     runner may not read (another user's file it may only write): the
                     listing shows what is known, and every removal, overwrite and
                     attribute change of the entry is refused with its reason.
  append_only        a folder that refuses removals (chattr +a): a copy over a file
                     there fails before it names anything, and leaves no name behind.

Each case makes a fresh temporary folder (drive C is its c/) and removes it afterwards.
Cases that need a second user run the program through setpriv as nobody. The last line
reads "N passed, N failed".
"""
import os
import shutil
import subprocess
import sys
import tempfile

from hostile_walk import run_tests

BANNER = "pathwren: Pathwren - Version 2.1.0: Date - June 13, 1990\n"
NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]

# user.DOSATTRIB values longer than 255 bytes that say read-only and archive (0x21):
# hexadecimal digits to the end, and a text up to its NUL with a record after it.
LONG_TEXT = b"0x" + b"0" * 300 + b"21"
LONG_AFTER_NUL = b"0x21\0" + b"\x01" * 300


def environment(root):
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC", "LC_ALL": "C",
            "PATHWREN_DRIVE_C": os.path.join(root, "c")}


def run(program, root, args, user=None, answers=b""):
    command = (NOBODY if user == "nobody" else []) + [program] + args
    result = subprocess.run(command, cwd=os.path.join(root, "c"), env=environment(root),
                            input=answers, capture_output=True, timeout=60)
    err = result.stderr.decode("latin-1")
    return result.stdout.decode("latin-1"), err[len(BANNER):] if err.startswith(BANNER) else err, \
        result.returncode


def write(path, text, mode=0o644, stored=None):
    with open(path, "w") as f:
        f.write(text)
    if stored is not None:
        os.setxattr(path, "user.DOSATTRIB", stored)
    os.chmod(path, mode)


def stored_of(path):
    try:
        return os.getxattr(path, "user.DOSATTRIB")
    except OSError:
        return None


# --- Stored attributes that do not fit, or cannot be read ---------------------------------

# Each case: its name, the stored value and mode of c/d/f (a root's file in a folder that
# every user may write), who runs, the arguments, the answers, and what standard output
# and standard error must be. Every case must leave f as it was, with status 1 unless
# it only lists.
COPY_REFUSED = "COPY: c:\\s\\f TO c:\\d\\f\nOpen error on destination file: c:\\d\\f\n\n"
STORED_CASES = [
    ("long text, listed", LONG_TEXT, 0o644, None, ["C:\\D\\F", "-ls"], b"",
     "a-----                4  1-Jan-100  0:00 c:\\d\\f\n", ""),
    ("long text, removed", LONG_TEXT, 0o644, None, ["C:\\D\\F", "-rm"], b"",
     "RM: c:\\d\\f\n", "    FAILED: Permission denied\n"),
    ("long after NUL, removed", LONG_AFTER_NUL, 0o644, None, ["C:\\D\\F", "-rm"], b"",
     "RM: c:\\d\\f\n", "    FAILED: Permission denied\n"),
    ("long after NUL, copied over", LONG_AFTER_NUL, 0o644, None,
     ["C:\\S\\F", "-cpo", "C:\\D"], b"y",
     COPY_REFUSED, None),
    # Another user's file that nobody may write but not read: what is stored is unknown.
    ("unreadable, listed", b"0x1", 0o222, "nobody", ["C:\\D\\F", "-ls"], b"",
     "-----w                4  1-Jan-100  0:00 c:\\d\\f\n", ""),
    ("unreadable, removed", b"0x1", 0o222, "nobody", ["C:\\D\\F", "-rm"], b"",
     "RM: c:\\d\\f\n", "    FAILED: Permission denied\n"),
    ("unreadable, hidden set", b"0x1", 0o222, "nobody", ["C:\\D\\F", "-attr+", "h"], b"",
     "ATTR_ON: c:\\d\\f\n", "    FAILED: Permission denied\n"),
    ("unreadable, copied over", b"0x1", 0o222, "nobody", ["C:\\S\\F", "-cpo", "C:\\D"], b"y",
     COPY_REFUSED, None),
    ("unreadable, moved over", b"0x1", 0o222, "nobody", ["C:\\S\\F", "-mv", "C:\\D"], b"y",
     "MOVE: c:\\s\\f TO c:\\d\\f\nFAILED\n\n", None),
]


def test_stored_attribute(program):
    problems = []
    for name, stored, mode, user, args, answers, want_out, want_err in STORED_CASES:
        root = tempfile.mkdtemp(prefix="pathwren-protected-")
        try:
            os.chmod(root, 0o755)
            drive = os.path.join(root, "c")
            os.makedirs(os.path.join(drive, "d"))
            os.makedirs(os.path.join(drive, "s"))
            os.chmod(os.path.join(drive, "d"), 0o777)
            os.chmod(os.path.join(drive, "s"), 0o777)
            target = os.path.join(drive, "d", "f")
            write(target, "old\n", mode, stored)
            os.utime(target, (946684800, 946684800))  # 1 January 2000
            write(os.path.join(drive, "s", "f"), "new content\n", 0o666)
            out, err, status = run(program, root, args, user, answers)
            label = "%s: " % name
            if out != want_out:
                problems.append(label + "standard output %r, want %r" % (out, want_out))
            if want_err is not None and err != want_err:
                problems.append(label + "standard error %r, want %r" % (err, want_err))
            if want_err is None and not err.endswith(": Permission denied\n"):
                problems.append(label + "standard error %r gives no reason" % err)
            lists = "-ls" in args
            if status != (0 if lists else 1):
                problems.append(label + "status %d" % status)
            if not os.path.exists(target):
                problems.append(label + "the file was removed")
                continue
            with open(target) as f:
                if f.read() != "old\n":
                    problems.append(label + "the file was overwritten")
            if stored_of(target) != stored:
                problems.append(label + "the stored attribute is now %r" % stored_of(target))
            if os.stat(target).st_mode & 0o7777 != mode:
                problems.append(label + "the mode is now %o" % (os.stat(target).st_mode & 0o7777))
            left = sorted(os.listdir(os.path.join(drive, "d")))
            if left != ["f"]:
                problems.append(label + "the folder holds %s" % left)
        finally:
            shutil.rmtree(root, ignore_errors=True)
    return problems


# --- A folder that refuses removals -----------------------------------------------------

# Each case: its name, what c/s/f is (a file or a link), whether c/d/f is there already,
# and the names that c/d must hold afterwards, with the content of f.
APPEND_ONLY_CASES = [
    ("file over a file", "file", True, 1, "old\n"),
    ("link over a file", "link", True, 1, "old\n"),
    ("new file", "file", False, 0, "new content\n"),
]


def append_only(path, on):
    return subprocess.run(["chattr", "+a" if on else "-a", path], capture_output=True).returncode


def test_append_only(program):
    problems = []
    for name, kind, exists, want_status, want_text in APPEND_ONLY_CASES:
        root = tempfile.mkdtemp(prefix="pathwren-protected-")
        folder = os.path.join(root, "c", "d")
        try:
            os.makedirs(folder)
            os.makedirs(os.path.join(root, "c", "s"))
            source = os.path.join(root, "c", "s", "f")
            if kind == "link":
                write(os.path.join(root, "c", "s", "target"), "new content\n")
                os.symlink("target", source)
            else:
                write(source, "new content\n")
            if exists:
                write(os.path.join(folder, "f"), "old\n")
            if append_only(folder, True) != 0:
                return ["chattr +a fails here: the file system keeps no append-only folders"]
            # Every run is a first one: which way it names new files is found out anew.
            out, err, status = run(program, root, ["C:\\S\\F", "-cpo", "C:\\D"], answers=b"y")
            label = "%s: " % name
            if status != want_status:
                problems.append(label + "status %d, want %d (%r)" % (status, want_status, err))
            if want_status != 0 and not err.endswith(": Permission denied\n"):
                problems.append(label + "standard error %r gives no reason" % err)
            left = sorted(os.listdir(folder))
            if left != ["f"]:
                problems.append(label + "the folder holds %s" % left)
            elif kind == "file" or not exists:
                with open(os.path.join(folder, "f")) as f:
                    text = f.read()
                if text != want_text:
                    problems.append(label + "f holds %r, want %r" % (text, want_text))
            elif os.path.islink(os.path.join(folder, "f")):
                problems.append(label + "f was replaced by a link")
        finally:
            append_only(folder, False)
            shutil.rmtree(root, ignore_errors=True)
    return problems


TESTS = [
    ("stored_attribute", test_stored_attribute),
    ("append_only", test_append_only),
]


if __name__ == "__main__":
    sys.exit(run_tests(TESTS))

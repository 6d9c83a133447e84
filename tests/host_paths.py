#!/usr/bin/env python3
"""-print0 writes each selected entry's host path and a NUL, for other tools.

Usage: host_paths.py PROGRAM

A tree whose names hold blanks, quotes, a backslash-free dollar, a leading dash and
letters beyond ASCII (and case twins) is walked through the drive mapping; the output
must be exactly the host paths (the real case, '/' separators) each followed by a NUL,
in walk order, with no DOS path line, and `xargs -0 wc -l` must count the lines of every
file, whatever its name holds. The last line reads "N passed, N failed".
"""
import os
import shutil
import subprocess
import sys
import tempfile

NAMES = ["plain.c", "two words.c", "it's.c", 'say "hi".c', "$HOME.c", "-dash.c",
         "naïve Ünïcode.c", "日本語.c", "Twin.c", "twin.c", "notes.txt"]


def main():
    program = os.path.abspath(sys.argv[1])
    root = tempfile.mkdtemp(prefix="pathwren-print0-")
    passed = failed = 0

    def check(what, got, want):
        nonlocal passed, failed
        if got == want:
            passed += 1
            print("ok  ", what)
        else:
            failed += 1
            print("FAIL", what)
            print("  want %r\n  got  %r" % (want, got))

    try:
        src = os.path.join(root, "x", "Src")
        os.makedirs(os.path.join(src, "Sub Folder"))
        for k, name in enumerate(NAMES):
            with open(os.path.join(src, name), "w") as f:
                f.write("line\n" * (k + 1))
        with open(os.path.join(src, "Sub Folder", "deep 'one'.c"), "w") as f:
            f.write("x\n")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8",
               "PATHWREN_DRIVE_X": os.path.join(root, "x"), "PROGRAM": program}
        cwd = os.path.join(root, "x")

        got = subprocess.run([program, "X:\\SRC", "-name", "*.c", "-print0"], cwd=cwd, env=env,
                             capture_output=True).stdout
        listed = subprocess.run([program, "X:\\SRC", "-name", "*.c"], cwd=cwd, env=env,
                                capture_output=True, text=True).stdout.splitlines()
        # The entries of the path lines, in their order, each as the host spells it (the
        # case twins each as itself).
        on_host = sorted(os.path.join(f, n).encode() for f, _, names in os.walk(src)
                         for n in names if n.endswith(".c"))
        paths = got.split(b"\0")
        check("each path ended by NUL, and no line end", (paths[-1], b"\n" in got), (b"", False))
        check("every selected file, as the host spells it", sorted(paths[:-1]), on_host)
        in_order = [os.path.join(root, "x", l[3:].replace("\\", "/")).lower() for l in listed]
        check("in walk order", [p.decode().lower() for p in paths[:-1]], in_order)

        shell = subprocess.run(
            ["sh", "-c", "\"$PROGRAM\" 'X:\\SRC' -name '*.c' -print0 2>/dev/null | xargs -0 wc -l"],
            cwd=cwd, env=env, capture_output=True, text=True)
        counts = sorted(l.strip() for l in shell.stdout.splitlines() if not l.strip().endswith(" total"))
        want = sorted("%d %s" % (k + 1, os.path.join(src, n)) for k, n in enumerate(NAMES)
                      if n.endswith(".c"))
        want = sorted(want + ["1 %s" % os.path.join(src, "Sub Folder", "deep 'one'.c")])
        check("xargs -0 wc -l counts every file, whatever its name", counts, want)
        check("xargs -0 reports no error", shell.stderr, "")

        got = subprocess.run([program, "X:\\SRC\\NOTES.TXT", "-print0", "-p"], cwd=cwd, env=env,
                             capture_output=True).stdout
        check("with -p, the path line and then the host path",
              got, b"x:\\src\\notes.txt\n" + os.path.join(src, "notes.txt").encode() + b"\0")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

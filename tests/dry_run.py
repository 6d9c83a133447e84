#!/usr/bin/env python3
"""A dry run (-dry) writes what the run writes and changes nothing.

Usage: dry_run.py PROGRAM

Each case makes a small tree on two drives (X: and Y:, real folders), then:
  - runs the command line with -dry and checks that the tree is byte for byte what it
    was: every entry, its kind, content, permission bits, last-write time to the
    nanosecond, link target and extended attributes (where the stored DOS attributes
    live), and that no command ran;
  - runs the same command line for real, with -md and the answers to its overwrite
    questions, and checks that the dry run wrote the same standard output (less its
    "Would create directory" lines, and with the command of each -exec in place of the
    command's run), the same standard error (less the questions), the same exit status,
    and one "Would create directory" line for each directory the real run made.
The commands run through COMSPEC, a script that notes each command line before it runs
it, so that what a dry run says it would run is compared with what ran. The last line
reads "N passed, N failed".
"""
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

BANNER = "pathwren: Pathwren - Version 2.1.0: Date - June 13, 1990\n"
QUESTION = re.compile(r"    [^\n]*\('Y', 'N' or A\)bort\)\? [YN]\n")
WOULD = "    Would create directory "

# (name, arguments, answers for the real run, tree: (path, text or None for a folder,
# mode)). Paths are relative to the case's root, x/ and y/ the two drives.
TREE = [
    ("x/src/a.txt", "a", 0o644),
    ("x/src/keep.ro", "read-only", 0o444),
    ("x/src/sub/b.c", "b", 0o644),
    ("x/src/sub/A.TXT", "another a", 0o644),
    ("x/src/sub/deeper/c.c", "c", 0o600),
    ("x/src/empty", None, 0o755),
    ("x/bak/a.txt", "old a", 0o644),
    ("y/out", None, 0o755),
]
CASES = [
    ("removal", ["-rm"], ""),
    ("removal of read-only files too", ["-rma"], ""),
    ("kill", ["-kill"], ""),
    ("directory removal", ["-rmdir"], ""),
    ("flat copy over an old file", ["-cp", "x:\\bak"], "y"),
    ("flat copy of two files of one name", ["-cp", "y:\\flat"], ""),
    ("tree copy into missing folders", ["-ct", "x:\\bak\\new\\tree"], ""),
    ("tree copy with dates", ["-cto", "x:\\bak"], "y"),
    ("move within the drive", ["-mv", "x:\\moved"], ""),
    ("tree move, then the walked folders", ["-mt", "x:\\moved\\tree"], ""),
    ("move to another drive", ["-mv", "y:\\out"], ""),
    ("attributes set", ["-attr+", "hs"], ""),
    ("attributes cleared", ["-attr-", "ra"], ""),
    ("a command for each entry", ["-name", "*.c", "-exec", "echo %F in %D"], ""),
    ("copy, then a command", ["-name", "*.txt", "-ct", "y:\\", "-exec", "wc -c %P"], ""),
]


def make_tree(root):
    for path, text, mode in TREE:
        full = os.path.join(root, path)
        if text is None:
            os.makedirs(full, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        os.chmod(full, mode)
    os.setxattr(os.path.join(root, "x/src/a.txt"), "user.DOSATTRIB", b"0x20")
    os.utime(os.path.join(root, "x/src/sub/b.c"), ns=(1_000_000_000, 946_684_800_123_456_789))


def snapshot(root):
    """Everything a run could change, for every entry below `root`."""
    seen = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            entry = [stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode), st.st_mtime_ns,
                     st.st_uid, st.st_gid]
            if stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    entry.append(f.read())
            elif stat.S_ISLNK(st.st_mode):
                entry.append(os.readlink(path))
            entry.append(sorted((k, os.getxattr(path, k, follow_symlinks=False))
                                for k in os.listxattr(path, follow_symlinks=False)))
            seen[os.path.relpath(path, root)] = entry
    return seen


def run(program, root, args, answers, log):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC", "LC_ALL": "C",
           "PATHWREN_DRIVE_X": os.path.join(root, "x"),
           "PATHWREN_DRIVE_Y": os.path.join(root, "y"),
           "COMSPEC": os.path.join(os.path.dirname(log), "noting-sh"), "NOTES": log}
    return subprocess.run([program, "X:\\SRC"] + args, cwd=os.path.join(root, "x"), env=env,
                          input=answers.encode(), capture_output=True, timeout=60)


def made_dirs(before, after):
    return sorted("%s:\\%s" % (p[0], p[2:].replace("/", "\\").lower())
                  for p in after if p not in before and stat.S_ISDIR(after[p][0]))


def check_case(program, work, name, args, answers):
    """What is wrong with the dry run of `args`, as texts."""
    root = os.path.join(work, "tree")
    log = os.path.join(work, "commands")
    shutil.rmtree(root, ignore_errors=True)
    make_tree(root)
    open(log, "w").close()
    problems = []
    before = snapshot(root)
    dry = run(program, root, args + ["-dry"], "", log)
    if snapshot(root) != before:
        changed = sorted(set(before) ^ set(snapshot(root))) or "an entry's content or details"
        problems.append("the dry run changed the tree: %s" % (changed,))
    with open(log) as f:
        if f.read():
            problems.append("the dry run ran a command")
    real = run(program, root, args + ["-md"], answers, log)
    with open(log) as f:
        ran = f.read().splitlines()
    after = snapshot(root)

    dry_out = dry.stdout.decode("utf-8", "replace").splitlines()
    would = sorted(l[len(WOULD):] for l in dry_out if l.startswith(WOULD))
    dry_out = [l for l in dry_out if not l.startswith(WOULD)]
    real_out = real.stdout.decode("utf-8", "replace").splitlines()
    if "-exec" in args:
        # The dry run writes each command where the real one ran it; the commands here
        # print one line each.
        commands = [l for l in dry_out if l in ran]
        if commands != ran:
            problems.append("commands: dry %r, ran %r" % (commands, ran))
        dry_out = [l for l in dry_out if l not in ran]
        real_out = real_out[:]
        for line in ran:
            # What each command printed, as the real run's output holds it.
            printed = subprocess.run(["sh", "-c", line], capture_output=True, text=True,
                                     cwd=os.path.join(root, "x")).stdout.splitlines()
            for p in printed:
                if p in real_out:
                    real_out.remove(p)
    if dry_out != real_out:
        problems.append("standard output:\n dry  %r\n real %r" % (dry_out, real_out))
    dry_err = dry.stderr.decode("utf-8", "replace")
    real_err = QUESTION.sub("", real.stderr.decode("utf-8", "replace"))
    if dry_err != real_err:
        problems.append("standard error:\n dry  %r\n real %r" % (dry_err, real_err))
    if dry.returncode != real.returncode:
        problems.append("status: dry %d, real %d" % (dry.returncode, real.returncode))
    if would != made_dirs(before, after):
        problems.append("directories: would make %r, made %r" % (would, made_dirs(before, after)))
    return problems


def main():
    program = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="pathwren-dry-")
    # The program runs as "pathwren", so its messages begin with that name.
    link = os.path.join(work, "pathwren")
    os.symlink(program, link)
    noting = os.path.join(work, "noting-sh")
    with open(noting, "w") as f:
        f.write('#!/bin/sh\nprintf "%s\\n" "$2" >> "$NOTES"\nexec /bin/sh "$@"\n')
    os.chmod(noting, 0o755)
    passed = failed = 0
    try:
        for name, args, answers in CASES:
            problems = check_case(link, work, name, args, answers)
            if problems:
                failed += 1
                print("FAIL", name, " ".join(args))
                print("  " + "\n".join(problems).replace("\n", "\n  "))
            else:
                passed += 1
                print("ok  ", name, " ".join(args))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

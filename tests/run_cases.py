#!/usr/bin/env python3
"""Runs the built program on real temporary trees, one case file at a time.

Usage: run_cases.py [--windows] PROGRAM FOLDER [NAME ...] (only the cases whose file
names hold one of the NAMEs).

--windows runs PROGRAM, the Windows build, under Wine (tests/wine_run.sh, in a prefix
of the run's own with one wineserver kept for all cases and stopped at the end). Only
the cases with a "== windows" section run there, the others are skipped. The host's
folders are on Wine's drive Z:, so PATHWREN_DRIVE_ variables mean nothing; a section
"== NAME windows" (such as "== stdout windows") takes the place of "== NAME" for the
Windows build, and $DOSROOT stands for the case's root as the program prints it there
(z:\tmp\pathwren-case-...). Cases with a "user" run on POSIX only.

A case file has sections, each headed by a line "== NAME":

  about    what the case shows (free text)
  tree     the tree to make, one entry a line, paths relative to the case's root:
             dir PATH [mode=0755] [attr=0x22] [mtime=1990-06-12T14:05:00] [owner=nobody]
             file PATH [text=...] [size=N] [mode=0444] [attr=0x22] [mtime=...] [owner=...]
             link PATH TARGET
             fifo PATH
           text= takes Python escapes (\\n, \\t); quote values with blanks. A PATH
           may hold any character but "/" ("c/src/*.c", "c/we\\ird"). owner= gives the
           entry to that host user (and the user's group); entries are made as root.
           count=N makes N entries, "#" in the line numbered 1 to N ("file c/f#.c count=9").
  env      KEY=VALUE lines; $ROOT is the case's root. Without any PATHWREN_DRIVE_
           variable, drive C is $ROOT/c.
  cwd      the working directory, relative to the root (default: c)
  user     the host user the program runs as (default: the runner's own). "nobody"
           runs it through setpriv --reuid=65534 --regid=65534 --clear-groups, after
           the tree was made; the case's root is then open to every user (0755).
  args     the command line, split as a POSIX shell would (backslashes stay)
  stdin    what standard input holds (default: nothing)
  stdout   what standard output must be; "== stdout sorted" compares sorted lines.
           "== stdout file PATH" (no lines below it) sends standard output to the host
           file PATH (such as /dev/full) instead of capturing it; the "after" section
           can then check what arrived there, when PATH is in the tree.
  windows  the case runs against the Windows build too; its text says what differs.
  stderr   what standard error must be after the banner line. Without this section
           standard error must be the banner line alone.
  status   the exit status (default 0)
  after    every entry of the tree afterwards, sorted: dirs end in "/", links in "@";
           a line "PATH = TEXT" also checks a file's content, "PATH attr=0x23 mode=0444"
           its user.DOSATTRIB (or "none") and permission bits, "PATH mtime=..." its
           last-write time
  mtime= takes a local time or now-Nd (N days before the run).

In stdout and stderr, "^M" stands for a carriage return (cmd's echo ends its lines with
one).

An unknown section is a failure of its case, and so is a case that expects nothing
(none of the sections stdout, stderr, status and after). $ROOT stands for the case's
root in env, args, stdout, stderr and after.

The program runs as "pathwren" (through a link of that name), so messages begin with
"pathwren:" whatever the built file is called. TZ is UTC and the locale C. The last
line reads "N passed, N failed".
"""
import os
import pwd
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

BANNER = "pathwren: Pathwren - Version 2.1.0: Date - June 13, 1990\n"
SECTIONS = {"about", "tree", "env", "cwd", "user", "args", "stdin", "stdout",
            "stdout sorted", "stderr", "status", "after"}
# Sections that a case may give again for the Windows build: "== stdout windows".
PER_PLATFORM = {"env", "args", "stdin", "stdout", "stdout sorted", "stderr", "status", "after"}
HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTING = ("stdout", "stderr", "status", "after")
TREE_OPTIONS = {"mode", "attr", "mtime", "text", "size", "owner", "count"}
USERS = {"nobody": ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]}


def parse_case(path):
    sections, name, lines = {}, None, []
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith("== "):
                if name is not None:
                    sections[name] = lines
                name, lines = line[3:].strip(), []
            elif name is not None:
                lines.append(line)
    if name is not None:
        sections[name] = lines
    return sections


def split(text):
    lex = shlex.shlex(text, posix=True)
    lex.whitespace_split = True
    lex.escape = ""
    lex.commenters = ""  # "#" is an ordinary character (count= numbers paths with it)
    return list(lex)


def set_attr(path, value):
    os.setxattr(path, "user.DOSATTRIB", value.encode(), follow_symlinks=False)


def stamp(value):
    if value.startswith("now"):  # now, now-3d: days before the moment the case runs
        days = int(value[4:-1]) if len(value) > 3 else 0
        return time.time() - days * 86400
    return time.mktime(time.strptime(value, "%Y-%m-%dT%H:%M:%S"))


def case_faults(case):
    """What is wrong with the case file itself: sections the runner does not know,
    a user it cannot run as, or nothing expected at all."""
    faults = []
    for key in case:
        if key == "windows" or (key.endswith(" windows") and key[:-8] in PER_PLATFORM):
            continue
        if key not in SECTIONS and not key.startswith("stdout file "):
            faults.append("unknown section: == " + key)
        if key.startswith("stdout file ") and any(l.strip() for l in case[key]):
            faults.append("== %s takes no lines" % key)
    if not any(k.split()[0] in EXPECTING for k in case if k):
        faults.append("the case expects nothing (no stdout, stderr, status or after section)")
    user = "".join(case.get("user", [])).strip()
    if user and user not in USERS:
        faults.append("unknown user: " + user)
    return faults


def make_tree(root, lines):
    dirs_later = []
    for line in lines:
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        words = split(line)
        opts = dict(w.split("=", 1) for w in words[2:] if "=" in w)
        unknown = set(opts) - TREE_OPTIONS
        if unknown:
            raise ValueError("unknown tree option %s in: %s" % (", ".join(sorted(unknown)), line))
        if "count" in opts:  # count=N: the line N times, "#" in PATH numbered 1 to N
            again = [w for w in words if not w.startswith("count=")]
            make_tree(root, [" ".join(shlex.quote(w.replace("#", str(n))) for w in again)
                             for n in range(1, int(opts["count"]) + 1)])
            continue
        kind, rel = words[0], words[1]
        full = os.path.join(root, rel)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        if kind == "dir":
            os.makedirs(full, exist_ok=True)
        elif kind == "file":
            with open(full, "wb") as f:
                if "text" in opts:
                    f.write(opts["text"].encode().decode("unicode_escape").encode("latin-1"))
                elif "size" in opts:
                    f.write(b"x" * int(opts["size"]))
        elif kind == "link":
            os.symlink(words[2], full)
        elif kind == "fifo":
            os.mkfifo(full)
        else:
            raise ValueError("unknown tree entry: " + line)
        if "owner" in opts:
            who = pwd.getpwnam(opts["owner"])
            os.chown(full, who.pw_uid, who.pw_gid, follow_symlinks=False)
        if "attr" in opts:
            set_attr(full, opts["attr"])
        if "mtime" in opts:
            t = stamp(opts["mtime"])
            (dirs_later if kind == "dir" else []).append((full, t))
            os.utime(full, (t, t), follow_symlinks=False)
        if "mode" in opts:
            (dirs_later if kind == "dir" else []).append((full, int(opts["mode"], 8)))
            if kind != "dir":
                os.chmod(full, int(opts["mode"], 8))
    # Directory stamps and modes last: making their entries changed them.
    for full, value in reversed(dirs_later):
        if isinstance(value, float):
            os.utime(full, (value, value))
        else:
            os.chmod(full, value)


def checks_of(full, keys):
    words = []
    for key in keys:
        if key == "mtime":
            value = time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(os.lstat(full).st_mtime))
        elif key == "attr":
            try:
                value = os.getxattr(full, "user.DOSATTRIB", follow_symlinks=False).decode("latin-1")
            except OSError:
                value = "none"
        else:
            value = "%04o" % (os.lstat(full).st_mode & 0o7777)
        words.append("%s=%s" % (key, value))
    return "".join(" " + w for w in words)


def list_tree(root, want_content, want_checks):
    out = []
    for base, dirs, files in os.walk(root):
        for name in sorted(dirs + files):
            full = os.path.join(base, name)
            rel = os.path.relpath(full, root)
            extra = checks_of(full, want_checks.get(rel, []))
            if os.path.islink(full):
                out.append(rel + "@")
            elif os.path.isdir(full):
                out.append(rel + "/" + extra)
            elif rel in want_content:
                with open(full, "rb") as f:
                    out.append(rel + " = " + f.read().decode("latin-1"))
            else:
                out.append(rel + extra)
    return sorted(out)


def for_platform(case, windows):
    """The case's sections as they hold for one build: "NAME windows" in place of "NAME"
    for the Windows build."""
    if not windows:
        return {k: v for k, v in case.items() if not k.endswith(" windows")}
    out = {k: v for k, v in case.items() if not k.endswith(" windows")}
    for key, lines in case.items():
        if key.endswith(" windows"):
            base = key[:-8]
            if base.startswith("stdout"):
                out.pop("stdout", None)
                out.pop("stdout sorted", None)
            out[base] = lines
    return out


def run_case(program, path, windows=False):
    case = parse_case(path)
    faults = case_faults(case)
    if faults:
        return faults
    case = for_platform(case, windows)
    root = tempfile.mkdtemp(prefix="pathwren-case-")
    # The program runs as "pathwren", through a link in a folder of its own.
    bin_dir = tempfile.mkdtemp(prefix="pathwren-bin-")
    os.chmod(bin_dir, 0o755)
    os.symlink(program, os.path.join(bin_dir, "pathwren.exe" if windows else "pathwren"))
    dos_root = "z:" + root.replace("/", "\\").lower()
    out_file = None
    try:
        make_tree(root, case.get("tree", []))
        for d in ("c",):
            os.makedirs(os.path.join(root, d), exist_ok=True)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC", "LC_ALL": "C"}
        extra = {}
        for line in case.get("env", []):
            if "=" in line:
                key, value = line.split("=", 1)
                extra[key.strip()] = value.replace("$DOSROOT", dos_root).replace("$ROOT", root)
        if not any(k.startswith("PATHWREN_DRIVE_") for k in extra):
            env["PATHWREN_DRIVE_C"] = os.path.join(root, "c")
        env.update(extra)
        cwd = os.path.join(root, "\n".join(case.get("cwd", ["c"])).strip() or "c")
        args = split(" ".join(case.get("args", [])).replace("$DOSROOT", dos_root)
                     .replace("$ROOT", root))
        stdin = "\n".join(case["stdin"]) + "\n" if "stdin" in case else ""
        user = "".join(case.get("user", [])).strip()
        if windows:
            # Wine reads host names and arguments in the locale's character set.
            env["LC_ALL"] = "C.UTF-8"
            for key in ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES"):
                if key in os.environ:
                    env[key] = os.environ[key]
            command = [os.path.join(HERE, "wine_run.sh"), os.path.join(bin_dir, "pathwren.exe")]
            command += args
        else:
            command = [os.path.join(bin_dir, "pathwren")] + args
        if user:
            os.chmod(root, 0o755)
            command = USERS[user] + command
        targets = [k[len("stdout file "):].strip() for k in case if k.startswith("stdout file ")]
        stdout = subprocess.PIPE
        if targets:
            out_file = open(targets[0].replace("$ROOT", root), "wb")
            stdout = out_file
        result = subprocess.run(command, cwd=cwd, env=env, input=stdin.encode(),
                                stdout=stdout, stderr=subprocess.PIPE, timeout=60)
        problems = []
        # UTF-8 as the case files are; a byte that is no UTF-8 stays a byte of its own.
        out = (result.stdout or b"").decode("utf-8", "surrogateescape")
        err = result.stderr.decode("utf-8", "surrogateescape")
        sub = lambda lines: "".join(l.replace("$DOSROOT", dos_root).replace("$ROOT", root)
                                    .replace("^M", "\r") + "\n" for l in lines)
        for key in case:
            if key in ("stdout", "stdout sorted"):
                want = sub(case[key])
                got = out
                if key.endswith("sorted"):
                    want = "".join(sorted(want.splitlines(True)))
                    got = "".join(sorted(out.splitlines(True)))
                if got != want:
                    problems.append("stdout:\n--- want\n%s--- got\n%s" % (want, got))
        if not err.startswith(BANNER):
            problems.append("stderr does not begin with the banner:\n" + err)
        elif err[len(BANNER):] != sub(case.get("stderr", [])):
            problems.append("stderr:\n--- want\n%s--- got\n%s" % (sub(case.get("stderr", [])), err[len(BANNER):]))
        want_status = int("".join(case.get("status", ["0"])).strip() or 0)
        if result.returncode != want_status:
            problems.append("status %d, want %d" % (result.returncode, want_status))
        if "after" in case:
            want = sorted(l for l in case["after"] if l.strip())
            content = {l.split(" = ", 1)[0] for l in want if " = " in l}
            checks = {}
            for l in want:
                if " = " not in l and "=" in l:
                    words = l.split()
                    checks[words[0].rstrip("/")] = [w.split("=")[0] for w in words[1:]]
            got = list_tree(root, content, checks)
            if got != want:
                problems.append("tree after:\n--- want\n%s\n--- got\n%s" % ("\n".join(want), "\n".join(got)))
        return problems
    finally:
        if out_file is not None:
            out_file.close()
        subprocess.run(["chmod", "-R", "u+rwx", root], check=False)
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(bin_dir, ignore_errors=True)


def start_wine():
    """A prefix of the run's own and one wineserver for every case; the prefix is
    thrown away by stop_wine."""
    os.environ["WINEPREFIX"] = tempfile.mkdtemp(prefix="pathwren-wine-")
    os.rmdir(os.environ["WINEPREFIX"])  # wine_run.sh makes it on first use
    os.environ["WINEDEBUG"] = "-all"
    os.environ["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    subprocess.run([os.path.join(HERE, "wine_run.sh"), "cmd.exe", "/c", "exit"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    subprocess.run(["wineserver", "-p"], check=False)


def stop_wine():
    subprocess.run([os.path.join(HERE, "wine_run.sh"), "--stop"], check=False)


def main():
    argv = sys.argv[1:]
    windows = bool(argv) and argv[0] == "--windows"
    if windows:
        argv = argv[1:]
    program, folder = os.path.abspath(argv[0]), argv[1]
    only = argv[2:]
    passed = failed = skipped = 0
    if windows:
        start_wine()
    try:
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".case") or (only and not any(o in name for o in only)):
                continue
            outcome = run_one(program, folder, name, windows)
            passed += outcome == "passed"
            failed += outcome == "failed"
            skipped += outcome == "skipped"
    finally:
        if windows:
            stop_wine()
    print("%d passed, %d failed" % (passed, failed) + (", %d skipped" % skipped if windows else ""))
    return 1 if failed else 0


def run_one(program, folder, name, windows):
    if windows:
        case = parse_case(os.path.join(folder, name))
        if "windows" not in case or "user" in case:
            return "skipped"
    try:
        problems = run_case(program, os.path.join(folder, name), windows)
    except Exception as e:  # a broken case file is a failure, not a crash
        problems = ["the case could not run: %r" % e]
    if problems:
        print("FAIL", name)
        for p in problems:
            print("  " + p.replace("\n", "\n  "))
        return "failed"
    print("ok  ", name)
    return "passed"


if __name__ == "__main__":
    sys.exit(main())

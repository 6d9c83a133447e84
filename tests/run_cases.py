#!/usr/bin/env python3
"""Runs the built program on real temporary trees, one case file at a time.

Usage: run_cases.py [--windows] PROGRAM FOLDER [NAME ...] (only the cases whose file
names hold one of the NAMEs).

--windows runs PROGRAM, the Windows build, under Wine (tests/wine_run.sh, in a prefix
of the run's own with one wineserver kept for all cases and stopped at the end). Every
case runs there except those in NOT_UNDER_WINE below, each listed with its reason (a case
with a "user" must be one of them). The case's drives become Wine's: each PATHWREN_DRIVE_
variable turns into a drive of the prefix (dosdevices/x: -> $ROOT/x) for the time of the
case, and the variables themselves are not passed on. Wine keeps C: (its own system
drive) and Z: (the host's root) for itself, so cases are written on other letters: drive
X is the default. Every letter that some case maps is a drive in every case, so a case
that needs a missing drive takes a letter no case maps (Q:). The program is started by
wine_case_env.exe (tests/wine_case_env.cpp, built beside PROGRAM), which hands it the
case's environment as it is, whatever the prefix's registry holds: COMSPEC is what the
case's environment gives, and none without it (the program then runs cmd.exe). Before
the first case the runner checks in the prefix that a program started so sees a COMSPEC
of the case's and every drive, and stops with a message when it does not. A section "== NAME windows" (such as "== stdout windows") takes the place of "== NAME" for
the Windows build, and a case that has one says in "== windows" why it differs.

A case file has sections, each headed by a line "== NAME":

  about    what the case shows (free text)
  tree     the tree to make, one entry a line, paths relative to the case's root:
             dir PATH [mode=0755] [attr=0x22] [mtime=1990-06-12T14:05:00] [owner=nobody]
             file PATH [text=...] [size=N] [mode=0444] [attr=0x22] [mtime=...] [owner=...]
             link PATH TARGET
             fifo PATH
           text= takes Python escapes (\\n, \\t); quote values with blanks. A PATH
           may hold any character but "/" ("x/src/*.c", "x/we\\ird"). owner= gives the
           entry to that host user (and the user's group); entries are made as root.
           count=N makes N entries, "#" in the line numbered 1 to N ("file x/f#.c count=9").
  env      KEY=VALUE lines; $ROOT is the case's root. Without any PATHWREN_DRIVE_
           variable, drive X is $ROOT/x.
  cwd      the working directory, relative to the root (default: x)
  user     the host user the program runs as (default: the runner's own). "nobody"
           runs it through setpriv --reuid=65534 --regid=65534 --clear-groups, after
           the tree was made; the case's root is then open to every user (0755).
  today    the moment the run begins, such as 2080-02-29T12:00:00 (UTC): the program
           runs under faketime, its clock going on from there
  args     the command line, split as a POSIX shell would (backslashes stay)
  stdin    what standard input holds (default: nothing)
  stdout   what standard output must be; "== stdout sorted" compares sorted lines.
           "== stdout file PATH" (no lines below it) sends standard output to the host
           file PATH (such as /dev/full) instead of capturing it; the "after" section
           can then check what arrived there, when PATH is in the tree. "== stdout
           closed" (no lines) makes it a pipe whose reading end is closed already.
  windows  what differs for the Windows build, when the case has "NAME windows" sections
  stderr   what standard error must be after the banner line. Without this section
           standard error must be the banner line alone.
  status   the exit status (default 0)
  after    every entry of the tree afterwards, sorted: dirs end in "/", links in "@";
           a line "PATH = TEXT" also checks a file's content, "PATH attr=0x23 mode=0444"
           its user.DOSATTRIB (or "none") and permission bits, "PATH mtime=..." its
           last-write time
  mtime= takes a local time or now-Nd (N days before the run).

The Windows build ends the lines it writes into a pipe with CR LF, and so do cmd and
its programs: under Wine, a line of standard output or standard error that ends in a
line feed alone is a failure, and CR LF is compared as a line feed.

In stdout and stderr, a line that ends in "^$" is text with no line end after it (the
indent that a report writes to standard error before its text on standard output).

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
SECTIONS = {"about", "tree", "env", "cwd", "user", "today", "args", "stdin", "stdout",
            "stdout sorted", "stdout closed", "stderr", "status", "after"}
# Sections that a case may give again for the Windows build: "== stdout windows".
PER_PLATFORM = {"tree", "env", "cwd", "args", "stdin", "stdout", "stdout sorted", "stderr", "status",
                "after"}
HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTING = ("stdout", "stderr", "status", "after")
TREE_OPTIONS = {"mode", "attr", "mtime", "text", "size", "owner", "count"}
# Cases that cannot run under Wine, and why; every other case runs there.
NOT_UNDER_WINE = {
    "attributes_owner_cannot_read": "a second user: Wine runs as the user who started it",
    "attributes_read_only_owner_clears": "a second user: Wine runs as the user who started it",
    "attributes_read_only_owner_sets": "a second user: Wine runs as the user who started it",
    "attributes_another_users_file_all_or_nothing":
        "a second user: Wine runs as the user who started it",
    "attributes_another_users_file_stays_as_it_was":
        "a second user: Wine runs as the user who started it",
    "unreadable_directory_reported": "a second user: Wine runs as the user who started it",
    "unsearchable_directory_reported": "a second user: Wine runs as the user who started it",
    "unsearchable_directory_start_path_reported":
        "a second user: Wine runs as the user who started it",
    "unsearchable_directory_attributes_reported":
        "a second user: Wine runs as the user who started it",
    "bad_drive_variables": "drive variables: Windows drives are the system's own",
    "missing_drive_root": "drive variables: Windows drives are the system's own",
    "current_directory_not_its_twin": "case twins: Wine takes a host folder for either twin",
    "current_directory_not_its_twin_typed": "case twins: Wine takes a host folder for either twin",
    "current_directory_unshowable":
        "a name holding a backslash: Wine reads it as two names, another folder",
    "copy_tree_level_link_never_followed": "symbolic links: Wine shows a link as what it names",
    "move_tree_level_link_never_followed": "symbolic links: Wine shows a link as what it names",
    "copy_permission_bits_never_widened": "permission bits: Windows keeps access lists instead",
    "copy_links_as_links": "symbolic links: Wine shows a link as what it names",
    "copy_case_twins_never_lost": "case twins: Wine takes a host file for either twin",
    "copy_overwrite_needs_write_permission": "a second user: Wine runs as the user who started it",
    "copy_overwrite_in_a_sticky_folder": "a second user: Wine runs as the user who started it",
    "copy_overwrite_in_a_folder_the_runner_may_not_write":
        "a second user: Wine runs as the user who started it",
    "move_links_to_another_drive": "symbolic links: Wine shows a link as what it names",
    "move_over_a_link_refused": "symbolic links: Wine shows a link as what it names",
    "move_onto_itself_through_a_linked_folder":
        "symbolic links: Wine shows a link as what it names",
    "copy_tree_folders_never_widened": "permission bits: Windows keeps access lists instead",
    "move_tree_folders_never_widened": "permission bits: Windows keeps access lists instead",
    "command_codes_inside_expansions_refused": "cmd has no ${...} or $((...)) to refuse",
    "dates_since_no_days_back_is_today": "a fixed today: faketime does not reach Wine's clock",
    "dates_count_back_in_the_gregorian_calendar":
        "a fixed today: faketime does not reach Wine's clock",
}
# Drives that a prefix keeps: C: is Wine's system drive, Z: the host's root.
WINE_OWN_DRIVES = {"c", "z"}
WINE_DRIVES = None  # the folder of the drive links that the cases point (start_wine)
WINE_CASE_ENV = None  # what starts a case's program with its environment (start_wine)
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


def case_faults(case, name):
    """What is wrong with the case file itself: sections the runner does not know,
    a user it cannot run as, or nothing expected at all."""
    faults = []
    for key in case:
        if key == "windows" or (key.endswith(" windows") and key[:-8] in PER_PLATFORM):
            continue
        if key not in SECTIONS and not key.startswith("stdout file "):
            faults.append("unknown section: == " + key)
        if key.startswith(("stdout file ", "stdout closed")) and any(l.strip() for l in case[key]):
            faults.append("== %s takes no lines" % key)
    if not any(k.split()[0] in EXPECTING for k in case if k):
        faults.append("the case expects nothing (no stdout, stderr, status or after section)")
    user = "".join(case.get("user", [])).strip()
    if user and user not in USERS:
        faults.append("unknown user: " + user)
    if user and name not in NOT_UNDER_WINE:
        faults.append("a case with a user cannot run under Wine: list it in NOT_UNDER_WINE")
    if "today" in case and name not in NOT_UNDER_WINE:
        faults.append("a case with a today cannot run under Wine: list it in NOT_UNDER_WINE")
    if any(k.endswith(" windows") for k in case) and "windows" not in case:
        faults.append("the case differs on Windows without saying why (no == windows section)")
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
    faults = case_faults(case, os.path.basename(path)[:-len(".case")])
    if faults:
        return faults
    case = for_platform(case, windows)
    root = tempfile.mkdtemp(prefix="pathwren-case-")
    # The program runs as "pathwren", through a link in a folder of its own.
    bin_dir = tempfile.mkdtemp(prefix="pathwren-bin-")
    os.chmod(bin_dir, 0o755)
    os.symlink(program, os.path.join(bin_dir, "pathwren.exe" if windows else "pathwren"))
    out_file = None
    links = []
    try:
        make_tree(root, case.get("tree", []))
        os.makedirs(os.path.join(root, "x"), exist_ok=True)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC", "LC_ALL": "C"}
        extra = {}
        for line in case.get("env", []):
            if "=" in line:
                key, value = line.split("=", 1)
                extra[key.strip()] = value.replace("$ROOT", root)
        if not any(k.startswith("PATHWREN_DRIVE_") for k in extra):
            extra["PATHWREN_DRIVE_X"] = os.path.join(root, "x")
        if windows:
            links = wine_drives(extra)
        else:
            env.update(extra)
        cwd = os.path.join(root, "\n".join(case.get("cwd", ["x"])).strip() or "x")
        args = split(" ".join(case.get("args", [])).replace("$ROOT", root))
        stdin = "\n".join(case["stdin"]) + "\n" if "stdin" in case else ""
        user = "".join(case.get("user", [])).strip()
        if windows:
            # Wine reads host names and arguments in the locale's character set.
            env["LC_ALL"] = "C.UTF-8"
            command = wine_command(windows_path(os.path.join(bin_dir, "pathwren.exe")), args,
                                   extra, env)
        else:
            command = [os.path.join(bin_dir, "pathwren")] + args
        today = "".join(case.get("today", [])).strip()
        if today:
            command = ["faketime", today.replace("T", " ")] + command
            # faketime's library comes before a sanitized build's own runtime.
            options = [o for o in [env.get("ASAN_OPTIONS", ""), "verify_asan_link_order=0"] if o]
            env["ASAN_OPTIONS"] = ":".join(options)
        if user:
            os.chmod(root, 0o755)
            command = USERS[user] + command
        targets = [k[len("stdout file "):].strip() for k in case if k.startswith("stdout file ")]
        stdout = subprocess.PIPE
        if targets:
            out_file = open(targets[0].replace("$ROOT", root), "wb")
            stdout = out_file
        elif "stdout closed" in case:
            reader, writer = os.pipe()
            os.close(reader)
            out_file = os.fdopen(writer, "wb")
            stdout = out_file
        result = subprocess.run(command, cwd=cwd, env=env, input=stdin.encode(),
                                stdout=stdout, stderr=subprocess.PIPE, timeout=60)
        problems = []
        # UTF-8 as the case files are; a byte that is no UTF-8 stays a byte of its own.
        out = (result.stdout or b"").decode("utf-8", "surrogateescape")
        err = result.stderr.decode("utf-8", "surrogateescape")
        if windows:
            for name, text in (("stdout", out), ("stderr", err)):
                if text.replace("\r\n", "").count("\n"):
                    problems.append("%s has lines that do not end in CR LF:\n%r" % (name, text))
            out, err = out.replace("\r\n", "\n"), err.replace("\r\n", "\n")
        # A line that ends in "^$" is text with no line end after it.
        sub = lambda lines: "".join(l[:-2].replace("$ROOT", root) if l.endswith("^$")
                                    else l.replace("$ROOT", root) + "\n" for l in lines)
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
        for link in links:
            os.unlink(link)
        subprocess.run(["chmod", "-R", "u+rwx", root], check=False)
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(bin_dir, ignore_errors=True)


def case_drives(case):
    """The letters of the drives a case maps (its PATHWREN_DRIVE_ variables, or x)."""
    letters = {line.split("=", 1)[0].strip()[len("PATHWREN_DRIVE_"):].lower()
               for line in case.get("env", []) + case.get("env windows", [])
               if line.startswith("PATHWREN_DRIVE_") and "=" in line}
    return letters or {"x"}


def wine_drives(extra):
    """Makes the case's PATHWREN_DRIVE_ variables (taken out of extra) Wine's drives.
    Wine learns its drives when its services start, so start_wine made every letter
    that some case maps a link to a link of the run's own; the case points that second
    link at its folder. Returns the links to take away after the case."""
    links = []
    for key in sorted(k for k in extra if k.startswith("PATHWREN_DRIVE_")):
        link = os.path.join(WINE_DRIVES, key[len("PATHWREN_DRIVE_"):].lower())
        if not os.path.lexists(os.path.join(os.environ["WINEPREFIX"], "dosdevices",
                                            os.path.basename(link) + ":")):
            raise ValueError("drive %s: was not made at the start of the run" % link[-1])
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(extra.pop(key), link)
        links.append(link)
    return links


def windows_path(path):
    """The host path as Wine's programs name it: drive Z: is the host's root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_command(program, args, variables, env):
    """The command that runs the Windows program (a Windows path) under Wine with exactly the case's
    `variables` added to the environment (and no COMSPEC but theirs); `env` gets what
    Wine and wine_case_env.exe read."""
    for key in ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES"):
        if key in os.environ:
            env[key] = os.environ[key]
    env["PATHWREN_CASE_ENV"] = "".join("%s=%s\n" % kv for kv in sorted(variables.items()))
    return [os.path.join(HERE, "wine_run.sh"), WINE_CASE_ENV, program] + args


def check_wine(letters):
    """Fails loudly unless a program started as the cases' are sees the COMSPEC it is
    given and reaches each drive's folder: the prefix is checked, not trusted."""
    probe = tempfile.mkdtemp(prefix="pathwren-probe-")
    links = []
    try:
        drives = {}
        for letter in sorted(letters):
            folder = os.path.join(probe, letter)
            os.mkdir(folder)
            open(os.path.join(folder, "drive-" + letter), "w").close()
            drives["PATHWREN_DRIVE_" + letter.upper()] = folder
        links = wine_drives(drives)
        cmd = r"C:\windows\system32\cmd.exe"
        checks = [
            (["/d", "/c", "echo", "%COMSPEC%"], {"COMSPEC": r"Q:\pathwren-probe.exe"},
             r"Q:\pathwren-probe.exe" + "\n", "the COMSPEC it is given"),
            (["/d", "/c", "dir", "/b"] + ["%s:\\" % l for l in sorted(letters)], {},
             "".join("drive-%s\n" % l for l in sorted(letters)), "its drives"),
        ]
        for args, variables, want, what in checks:
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8"}
            done = subprocess.run(wine_command(cmd, args, variables, env), cwd=probe, env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            got = done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
            if got != want:
                raise RuntimeError("the Wine prefix %s does not give a program %s: %s %s gave "
                                   "%r (status %d, %r), want %r" % (
                                       os.environ["WINEPREFIX"], what, cmd, " ".join(args), got,
                                       done.returncode, done.stderr.decode("utf-8", "replace"),
                                       want))
    finally:
        for link in links:
            os.unlink(link)
        shutil.rmtree(probe, ignore_errors=True)


def start_wine(letters, program):
    """A prefix of the run's own and one wineserver for every case, with the drives of
    the given letters (each a link that a case points at its folder), checked before the
    first case; the Windows `program`'s cases are started by wine_case_env.exe beside
    it. The prefix is thrown away by stop_wine."""
    global WINE_DRIVES, WINE_CASE_ENV
    WINE_CASE_ENV = os.path.join(os.path.dirname(os.path.abspath(program)), "wine_case_env.exe")
    if not os.path.exists(WINE_CASE_ENV):
        raise RuntimeError("%s is missing: it is built with the Windows build's tests"
                           % WINE_CASE_ENV)
    prefix = tempfile.mkdtemp(prefix="pathwren-wine-")
    os.environ["WINEPREFIX"] = prefix
    os.rmdir(prefix)  # wine_run.sh makes it on first use
    os.environ["WINEDEBUG"] = "-all"
    os.environ["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    boot = [os.path.join(HERE, "wine_run.sh"), "cmd.exe", "/c", "exit"]
    subprocess.run(boot, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    subprocess.run(["wineserver", "-k"], check=False)
    subprocess.run(["wineserver", "-w"], check=False)
    WINE_DRIVES = os.path.join(prefix, "pathwren-drives")
    os.mkdir(WINE_DRIVES)
    for letter in sorted(letters):
        if letter in WINE_OWN_DRIVES:
            raise ValueError("drive %s: is Wine's own: write the case on another drive" % letter)
        os.symlink(os.path.join(WINE_DRIVES, letter),
                   os.path.join(prefix, "dosdevices", letter + ":"))
    subprocess.run(["wineserver", "-p"], check=False)
    subprocess.run(boot, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    check_wine(letters)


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
    names = sorted(n for n in os.listdir(folder) if n.endswith(".case"))
    stale = sorted(set(NOT_UNDER_WINE) - {n[:-len(".case")] for n in names})
    if stale and os.path.samefile(folder, os.path.join(HERE, "cases")):
        print("NOT_UNDER_WINE lists cases that do not exist:", ", ".join(stale))
        return 1
    if windows:
        try:
            start_wine(set().union(*(case_drives(parse_case(os.path.join(folder, n)))
                                     for n in names)), program)
        except (RuntimeError, OSError, subprocess.SubprocessError) as e:
            print("FAILED: the cases cannot run under Wine:", e)
            stop_wine()
            return 1
    try:
        for name in names:
            if only and not any(o in name for o in only):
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
    if windows and name[:-len(".case")] in NOT_UNDER_WINE:
        print("skip", name + ":", NOT_UNDER_WINE[name[:-len(".case")]])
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

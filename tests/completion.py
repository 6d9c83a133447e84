#!/usr/bin/env python3
"""Drives the shell completion of pathwren in real bash, zsh and fish sessions.

Usage: completion.py COMPLETIONS_FOLDER OPTIONS_SOURCE

COMPLETIONS_FOLDER holds what the build made: pathwren.bash, _pathwren (zsh) and
pathwren.fish. Each shell runs interactively on a pseudo-terminal, in a small tree on
two drives (C: and D:, through PATHWREN_DRIVE_C and PATHWREN_DRIVE_D) with the
completion loaded and "pathwren" a shell function that prints its arguments. Each case
types a line, presses Tab (and what the case types after it) and Enter: the arguments
the function gets are what the completion put on the line, as the shell reads it, so
the quoting is checked with the text. The lists a completion offers are checked too:
in bash by calling its function as bash's completion does, in zsh from the list it
shows at a Tab, in fish with "complete -C"; the keywords must be those of the option
table in OPTIONS_SOURCE, and zsh and fish must show beside each the table's words for
it (an alias those of its keyword). A shell that is not installed is skipped. The last line reads "N passed,
N failed, N skipped".
"""
import concurrent.futures
import os
import pty
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# (typed line, arguments the shell passes after Tab and Enter, keys typed after Tab).
# The tree's working folder is C:\Projects; C:\tmp and D:\backup are empty, so that
# they are the only match in every shell.
CASES = [
    ("pathwren 'C:\\tm", ["C:\\tmp\\"]),
    ("pathwren C:\\\\PRO", ["C:\\Projects\\"]),
    ('pathwren "C:\\my docs\\i', ["C:\\my docs\\it's $x\\"]),
    ("pathwren Sr", ["Src\\"]),
    ("pathwren C:no", ["C:notes.txt"]),
    ("pathwren ..\\\\tm", ["..\\tmp\\"]),
    ("pathwren d:\\\\B", ["d:\\backup\\"]),
    ("pathwren . -cp 'D:\\b", [".", "-cp", "D:\\backup\\"]),
    ("pathwren . -name @'C:\\li", [".", "-name", "@C:\\list.txt"]),
    ("pathwren . -^na", [".", "-^name"]),
    ("pathwren . -attr+ advsh", [".", "-attr+", "advshr"]),
    # Nothing is offered for a number, a date, a command, or a name the view cannot show.
    ("pathwren . -size ", [".", "-size", "1"], "1"),
    ("pathwren . -si ", [".", "-si", "7"], "7"),
    ("pathwren . -exec ", [".", "-exec", "x"], "x"),
    ("pathwren C:\\\\w", ["C:\\w"]),
]
# With no drive variable, drive C is the host's root.
ROOT_CASES = [("pathwren C:\\\\us", ["C:\\usr\\"])]

# (typed line, what is offered), checked in every shell.
LISTS = [
    ("pathwren 'C:\\Projects\\", ["C:\\Projects\\Src\\", "C:\\Projects\\notes.txt"]),
    ("pathwren C:\\\\.", ["C:\\.hidden\\"]),
    ("pathwren . -mv C:\\\\Projects\\\\", ["C:\\Projects\\Src\\"]),
    ("pathwren . -^d Src C:\\\\Projects\\\\", ["C:\\Projects\\Src\\"]),
    ("pathwren . -attr ", ["a", "d", "v", "s", "h", "r"]),
    ("pathwren . -lt ", ["Src\\", "notes.txt"]),
    ("pathwren . -size 1", []),
]

SHELLS = {
    "bash": (["bash", "--norc", "--noprofile", "-i"],
             ["source {folder}/pathwren.bash",
              "pathwren() { printf 'ARG<%s>\\n' \"$@\"; echo END; }"]),
    "zsh": (["zsh", "-f", "-i"],
            ["fpath=({folder} $fpath)", "autoload -Uz compinit && compinit -u -D",
             # Every list is shown, however long, without a question first.
             "LISTMAX=1000",
             "pathwren() { printf 'ARG<%s>\\n' \"$@\"; echo END; }"]),
    "fish": (["fish", "--no-config", "-i"],
             ["source {folder}/pathwren.fish",
              "function pathwren; printf 'ARG<%s>\\n' $argv; echo END; end"]),
}


def option_words(source):
    """{"-keyword": its words} for every row of the option table; an alias row, whose
    words are empty, has those of the row before it."""
    with open(source, encoding="utf-8") as f:
        text = f.read()
    table = text[text.index("option_keywords[] = {"):]
    table = table[:table.index("};")]
    words, last = {}, ""
    for keyword, said in re.findall(r'\{"([^"]+)",\s*[a-z_]+[^"]*"[^"]*",\s*"([^"]*)"\}', table):
        last = said or last
        words["-" + keyword] = last
    return words


class Session:
    """An interactive shell on a pseudo-terminal."""

    def __init__(self, argv, env, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execvpe(argv[0], argv, env)
        self.seen = b""

    def read(self, until=None, quiet=0.15, limit=5.0):
        """Reads what the terminal shows: until `until` has appeared, or until nothing
        came for `quiet` seconds."""
        end = time.time() + limit
        last = time.time()
        while time.time() < end:
            if until is not None and until in self.seen:
                return True
            if until is None and time.time() - last > quiet:
                return True
            ready, _, _ = select.select([self.fd], [], [], 0.02)
            if ready:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    return False
                if not chunk:
                    return False
                self.seen += chunk
                last = time.time()
        return until is None

    def type(self, text):
        os.write(self.fd, text.encode())

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except OSError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def start(shell, folder, env, cwd):
    argv, setup = SHELLS[shell]
    session = Session(argv, env, cwd)
    session.read(quiet=0.3)
    for line in setup:
        session.type(line.replace("{folder}", folder) + "\r")
        session.read(quiet=0.2)
    session.type('echo RE""ADY\r')
    if not session.read(until=b"READY\r\n", limit=10):
        raise RuntimeError("%s did not start: %r" % (shell, session.seen[-300:]))
    return session


def complete_line(session, typed, after):
    """The arguments that the line typed, Tab, `after` and Enter give the function."""
    session.seen = b""
    session.type(typed)
    session.read()
    session.type("\t")
    session.read(quiet=0.3)
    session.type(after + "\r")
    if not session.read(until=b"END\r\n"):
        shown = session.seen.decode("latin-1")
        session.type("\x03")
        session.read(quiet=0.3)
        return None, shown
    shown = session.seen.decode("latin-1")
    return re.findall(r"ARG<(.*?)>\r\n", shown, re.S), shown


def bash_offers(script, cwd, env, line):
    """What the bash completion function offers for the line, called as bash calls it
    (with its own word, $2: after the last blank, after an open quote, or after ":" or
    "@"), each reply put back in the line's last word and read by bash as the program
    would get it."""
    program = "\n".join([
        "source %s" % shquote(script),
        "line=%s" % shquote(line),
        "COMP_LINE=$line COMP_POINT=${#line}",
        "last=${line##*[[:space:]]} word=$last close=''",
        "quotes=${line//[^\\']/}",
        "if (( ${#quotes} % 2 )); then word=${word##*\\'} close=\\'",
        "elif [[ $word == *[:@]* ]]; then word=${word##*[:@]}; fi",
        "_pathwren pathwren \"$word\" ''",
        "for reply in \"${COMPREPLY[@]}\"; do",
        "  eval \"set -- ${last:0:${#last}-${#word}}$reply$close\"",
        "  printf '%s\\n' \"$1\"",
        "done",
    ])
    result = subprocess.run(["bash", "--norc", "--noprofile", "-c", program], cwd=cwd, env=env,
                            capture_output=True, text=True, timeout=30)
    return sorted(l for l in result.stdout.splitlines() if l), result.stderr


def fish_offers(script, cwd, env, line):
    program = "source %s\ncomplete -C %s\n" % (shquote(script), fish_quote(line))
    result = subprocess.run(["fish", "--no-config", "-c", program], cwd=cwd, env=env,
                            capture_output=True, text=True, timeout=30)
    return sorted(l.split("\t")[0] for l in result.stdout.splitlines() if l), result.stderr


def shquote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def fish_quote(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


def make_tree(root):
    c, d = os.path.join(root, "c"), os.path.join(root, "d")
    for folder in ("c/tmp", "c/Projects/Src", "c/my docs/it's $x", "c/.hidden", "c/weird:name",
                   "d/backup"):
        os.makedirs(os.path.join(root, folder))
    for name in ("c/list.txt", "c/Projects/notes.txt", "c/Projects/Src/main.c", "d/readme.txt"):
        open(os.path.join(root, name), "w").close()
    return c, d


def zsh_offers(session, line):
    """What zsh lists for the line at a Tab: the words between the line and the prompt
    drawn again under the list."""
    session.seen = b""
    session.type(line)
    session.read()
    session.type("\t")
    session.read(quiet=0.4)
    shown = session.seen.decode("latin-1")
    session.type("\x03")
    session.read(quiet=0.3)
    if "\r\n$ " in shown:
        words = shown[shown.find("\r\n") + 2:shown.rfind("\r\n$ ")].split()
        # Shown as they would be typed, unless the word is in quotes.
        if line.count("'") % 2 == 0:
            words = [shlex.split(w)[0] for w in words]
        return sorted(words), shown
    # The only match is put on the line.
    typed = shlex.split(line)
    drawn = shlex.split(re.sub(r"\x1b\[[?0-9]*[a-zA-Z]|\x07", "", shown).split("\r")[-1])
    return ([drawn[-1]] if drawn != typed and len(drawn) == len(typed) else []), shown


def zsh_described(session, line):
    """The keywords that zsh lists at a Tab after the line, each with the description it
    shows: a listed line reads "-name  -n  -- entries whose names match a pattern"."""
    session.seen = b""
    session.type(line)
    session.read()
    session.type("\t")
    session.read(quiet=0.4)
    shown = re.sub(r"\x1b\[[?0-9;]*[a-zA-Z]|\x07", "", session.seen.decode("utf-8", "replace"))
    session.type("\x03")
    session.read(quiet=0.3)
    described = {}
    for listed in shown.split("\r\n"):
        if " -- " in listed:
            names, said = listed.split(" -- ", 1)
            for name in names.split():
                described[name] = said.strip()
    return described, shown


def fish_described(script, cwd, env, line):
    program = "source %s\ncomplete -C %s\n" % (shquote(script), fish_quote(line))
    result = subprocess.run(["fish", "--no-config", "-c", program], cwd=cwd, env=env,
                            capture_output=True, text=True, timeout=30)
    return dict(l.split("\t", 1) for l in result.stdout.splitlines() if "\t" in l), result.stderr


def run_shell(shell, folder, words, cwd, drives, base):
    """Every check of one shell: (passed, label, what went wrong) each."""
    results = []
    for env, cases in ((drives, CASES), (base, ROOT_CASES)):
        session = start(shell, folder, env, cwd)
        try:
            for case in cases:
                typed, want = case[0], case[1]
                after = case[2] if len(case) > 2 else ""
                got, shown = complete_line(session, typed, after)
                results.append((got == want, "%s: %s<Tab>%s" % (shell, typed, after),
                                "want %r\ngot  %r\nterminal: %r" % (want, got, shown[-400:])))
            if env is drives and shell == "zsh":
                for line, want in LISTS:
                    got, shown = zsh_offers(session, line)
                    results.append((got == sorted(want), "zsh offers for %s" % line,
                                    "want %r\ngot  %r\nterminal: %r" % (sorted(want), got, shown)))
                got, shown = zsh_described(session, "pathwren src -")
                results.append((got == words, "zsh offers every keyword with its words",
                                "want %r\ngot  %r\nterminal: %r" % (words, got, shown[-600:])))
        finally:
            session.close()
    offers = {"bash": lambda line: bash_offers(os.path.join(folder, "pathwren.bash"), cwd,
                                               drives, line),
              "fish": lambda line: fish_offers(os.path.join(folder, "pathwren.fish"), cwd,
                                               drives, line)}
    keywords = sorted(words)
    if shell == "fish":
        got, err = fish_described(os.path.join(folder, "pathwren.fish"), cwd, drives,
                                  "pathwren src -")
        results.append((got == words and not err, "fish offers every keyword with its words",
                        "want %r\ngot  %r\n%s" % (words, got, err)))
    if shell in offers:
        for line, want in LISTS + [("pathwren src -", keywords)]:
            got, err = offers[shell](line)
            results.append((got == sorted(want) and not err, "%s offers for %s" % (shell, line),
                            "want %r\ngot  %r\n%s" % (sorted(want), got, err)))
    return results


def main():
    folder, source = os.path.abspath(sys.argv[1]), sys.argv[2]
    words = option_words(source)
    root = tempfile.mkdtemp(prefix="pathwren-completion-")
    passed = failed = skipped = 0
    try:
        c, d = make_tree(root)
        cwd = os.path.join(c, "Projects")
        home = os.path.join(root, "home")
        os.makedirs(home)
        base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "dumb", "HOME": home,
                "XDG_CONFIG_HOME": home, "XDG_DATA_HOME": home, "LC_ALL": "C.UTF-8",
                "PS1": "$ ", "fish_greeting": ""}
        drives = dict(base, PATHWREN_DRIVE_C=c, PATHWREN_DRIVE_D=d)
        shells = [s for s in SHELLS if shutil.which(s) is not None]
        for shell in SHELLS:
            if shell not in shells:
                skipped += 1
                print("skip %s: not installed" % shell)
        # The shells run side by side, each in sessions of its own.
        with concurrent.futures.ThreadPoolExecutor(len(shells) or 1) as pool:
            runs = [pool.submit(run_shell, s, folder, words, cwd, drives, base) for s in shells]
            for run in runs:
                for ok, label, detail in run.result():
                    if ok:
                        passed += 1
                        print("ok  ", label)
                    else:
                        failed += 1
                        print("FAIL", label)
                        print("  " + detail.replace("\n", "\n  "))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    if failed:
        return 1
    return 77 if skipped else 0


if __name__ == "__main__":
    sys.exit(main())

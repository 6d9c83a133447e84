#!/usr/bin/env python3
"""Drives the bash completion function in a bash subprocess, on a small tree.

Usage: completion.py COMPLETION_SCRIPT OPTIONS_SOURCE

Each case is a command line typed up to the cursor and the replies bash must get.
bash splits the line into its words at blanks and at the characters of
COMP_WORDBREAKS, which by default hold "@" and ":"; the cases run with that default
and with "@" taken out of it. The keywords offered must be those of the option table
in OPTIONS_SOURCE. The last line reads "N passed, N failed".
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

DEFAULT_BREAKS = "\"'@><=;|&(:"

# (typed line, replies). Replies are what the program's word becomes, "@" and "c:"
# included; the runner removes the part that lies before bash's own word.
CASES = [
    ("pathwren src -na", ["-name"]),
    ("pathwren src -^", ["-^name", "-^n", "-^fname", "-^fn", "-^attr", "-^exist", "-^comp",
                         "-^dir", "-^d"]),
    ("pathwren src -attr", ["-attr", "-attr+", "-attr-"]),
    ("pathwren -rm", ["-rm", "-rma", "-rmdir"]),
    ("pathwren src -name @", ["@list.txt", "@lists", "@src", "@backup", "@Keep"]),
    ("pathwren src -name @li", ["@list.txt", "@lists"]),
    ("pathwren src -^fn @lists/", ["@lists/more.txt"]),
    ("pathwren src -cp ", ["src", "backup", "Keep", "lists"]),
    ("pathwren src -cp b", ["backup"]),
    ("pathwren src -mv K", ["Keep"]),
    ("pathwren src -exist src/", ["src/lib"]),
    ("pathwren src -^comp ", ["src", "backup", "Keep", "lists"]),
    ("pathwren src -^dir backup ", ["src", "backup", "Keep", "lists"]),
    ("pathwren src -^d src/", ["src/lib"]),
    ("pathwren src -cp backup ", ["list.txt", "src", "backup", "Keep", "lists"]),
    ("pathwren src -lt li", ["list.txt", "lists"]),
    ("pathwren l", ["list.txt", "lists"]),
]


def option_keywords(source):
    with open(source, encoding="utf-8") as f:
        text = f.read()
    table = text[text.index("option_keywords[] = {"):]
    table = table[:table.index("};")]
    return ["-" + k for k in re.findall(r'\{"([^"]*)",', table) if k]


def bash_words(line, breaks):
    """The words bash makes of the line, and the index of the one at the cursor."""
    words, word = [], ""
    for c in line:
        if c.isspace():
            if word:
                words.append(word)
            word = ""
        elif c in breaks:
            if word and word[-1] not in breaks:
                words.append(word)
                word = ""
            word += c
        else:
            if word and word[-1] in breaks:
                words.append(word)
                word = ""
            word += c
    if word or line.endswith(" "):
        words.append(word)
    return words, len(words) - 1


def complete(script, folder, line, breaks):
    words, index = bash_words(line, breaks)
    program = "\n".join([
        "source %s" % shquote(script),
        "COMP_WORDBREAKS=%s" % shquote(breaks),
        "COMP_LINE=%s" % shquote(line),
        "COMP_POINT=%d" % len(line),
        "COMP_WORDS=(%s)" % " ".join(shquote(w) for w in words),
        "COMP_CWORD=%d" % index,
        "_pathwren pathwren %s %s" % (shquote(words[index]), shquote(words[index - 1])),
        'printf "%s\\n" "${COMPREPLY[@]}"',
    ])
    result = subprocess.run(["bash", "--norc", "--noprofile", "-c", program], cwd=folder,
                            capture_output=True, text=True, timeout=30)
    return words[index], sorted(l for l in result.stdout.splitlines() if l), result.stderr


def shquote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def main():
    script, source = os.path.abspath(sys.argv[1]), sys.argv[2]
    if shutil.which("bash") is None:
        print("skipped: bash is not installed")
        return 77
    folder = tempfile.mkdtemp(prefix="pathwren-completion-")
    passed = failed = 0
    try:
        for d in ("src/lib", "backup", "Keep", "lists"):
            os.makedirs(os.path.join(folder, d))
        for f in ("list.txt", "lists/more.txt", "src/main.c"):
            open(os.path.join(folder, f), "w").close()
        cases = list(CASES)
        cases.append(("pathwren src -", option_keywords(source)))
        for breaks in (DEFAULT_BREAKS, DEFAULT_BREAKS.replace("@", "")):
            for line, want in cases:
                word, got, err = complete(script, folder, line, breaks)
                typed = line.split()[-1] if not line.endswith(" ") else ""
                before = typed[:len(typed) - len(word)] if typed.endswith(word) else ""
                want = sorted(w[len(before):] for w in want)
                label = "%r (word breaks %s)" % (line, "with @" if "@" in breaks else "without @")
                if got == want and not err:
                    passed += 1
                    print("ok  ", label)
                else:
                    failed += 1
                    print("FAIL", label)
                    print("  want %s\n  got  %s\n  %s" % (want, got, err))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

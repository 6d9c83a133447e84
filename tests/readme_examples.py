#!/usr/bin/env python3
"""Runs the worked examples of the README, so that the README cannot drift from the
program.

Usage: readme_examples.py PROGRAM README

An example is an HTML comment "<!-- example NAME [sorted]" whose lines up to "-->"
are its tree, in the form of the end-to-end cases (tests/run_cases.py: "file PATH
size=N mtime=... mode=... attr=..."), followed by an indented block of commands, each
after "$ ", and the standard output each must give. The commands run through /bin/sh
in the tree's c folder, with PATHWREN_DRIVE_C and PATHWREN_DRIVE_D naming its c and d
folders, "pathwren" the program, TZ UTC and the locale C; each must end with status 0.
"sorted" compares the lines without regard to order (the host's directory order is
its file system's). "<!-- example-pending NAME: why -->" marks an example whose test
is still to be added: it is reported, not run. The last line reads "N passed,
N failed".
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_cases import make_tree  # noqa: E402

EXAMPLE = re.compile(r"<!-- example (\S+)( sorted)?\n(.*?)-->\n\n((?:    [^\n]*\n|\n)+)", re.S)
PENDING = re.compile(r"<!-- example-pending (\S+): (.*?) -->")


def commands_of(block):
    """The block's commands, each with the lines of output that follow it."""
    commands = []
    for line in block.splitlines():
        if not line.strip():
            continue
        text = line[4:]
        if text.startswith("$ "):
            commands.append((text[2:], []))
        elif commands:
            commands[-1][1].append(text)
    return commands


def run_example(program, tree, block, sorted_lines):
    root = tempfile.mkdtemp(prefix="pathwren-example-")
    bin_dir = tempfile.mkdtemp(prefix="pathwren-bin-")
    os.symlink(program, os.path.join(bin_dir, "pathwren"))
    problems = []
    try:
        make_tree(root, tree.splitlines())
        for d in ("c", "d"):
            os.makedirs(os.path.join(root, d), exist_ok=True)
        env = {"PATH": bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
               "LC_ALL": "C", "PATHWREN_DRIVE_C": os.path.join(root, "c"),
               "PATHWREN_DRIVE_D": os.path.join(root, "d")}
        for command, want in commands_of(block):
            result = subprocess.run(["/bin/sh", "-c", command], cwd=os.path.join(root, "c"),
                                    env=env, capture_output=True, timeout=60)
            got = result.stdout.decode("latin-1").splitlines()
            if sorted_lines:
                got, want = sorted(got), sorted(want)
            if got != want or result.returncode != 0:
                problems.append("$ %s\n--- want\n%s\n--- got (status %d)\n%s\n%s" % (
                    command, "\n".join(want), result.returncode, "\n".join(got),
                    result.stderr.decode("latin-1")))
    finally:
        subprocess.run(["chmod", "-R", "u+rwx", root], check=False)
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(bin_dir, ignore_errors=True)
    return problems


def main():
    program, readme = os.path.abspath(sys.argv[1]), sys.argv[2]
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    passed = failed = 0
    examples = EXAMPLE.findall(text)
    if not examples:
        print("FAIL no examples found in " + readme)
        failed += 1
    for name, sorted_flag, tree, block in examples:
        problems = run_example(program, tree, block, bool(sorted_flag))
        if problems:
            failed += 1
            print("FAIL", name)
            for p in problems:
                print("  " + p.replace("\n", "\n  "))
        else:
            passed += 1
            print("ok  ", name)
    for name, why in PENDING.findall(text):
        print("to be added:", name, "-", why)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

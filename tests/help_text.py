#!/usr/bin/env python3
"""--help names every option of the option table, with its values and its words, under
the heading of its group, one line an option, its aliases beside it.

Usage: help_text.py PROGRAM OPTIONS_SOURCE

The rows are read from the option table in OPTIONS_SOURCE (src/cli/options.cpp), so
that the usage cannot drift from the program; the checks are also run on a usage made
wrong on purpose (one option's words dropped) and must refuse it. The last line reads
"N passed, N failed".
"""
import re
import subprocess
import sys

HEADINGS = {"SELECTING": "Selecting", "ACTING": "Acting", "COPYING": "Copying and moving"}


def option_rows(source):
    """(keyword, aliases, group, values, words) for each option, in the table's order."""
    with open(source, encoding="utf-8") as f:
        text = f.read()
    table = text[text.index("option_keywords[] = {"):]
    table = table[:table.index("};")]
    rows = []
    for keyword, group, values, words in re.findall(
            r'\{"([^"]+)",\s*[a-z_]+[^"]*?\b(SELECTING|ACTING|COPYING),\s*"([^"]*)",\s*"([^"]*)"\}',
            table):
        if words:
            rows.append((keyword, [], group, values, words))
        else:
            rows[-1][1].append(keyword)
    return rows


def problems_of(usage, rows):
    problems = []
    lines = usage.splitlines()
    heading = None
    placed = {}
    for line in lines:
        for group, title in HEADINGS.items():
            if line.startswith(title + " ("):
                heading = group
        if line.startswith("  -"):
            placed[line.split()[0].rstrip(",")] = (heading, " ".join(line.split()))
    for keyword, aliases, group, values, words in rows:
        names = ", ".join("-" + k for k in [keyword] + aliases)
        want = " ".join((names + (" " + values if values else "") + " " + words).split())
        got = placed.get("-" + keyword)
        if got is None:
            problems.append("-%s has no line" % keyword)
        elif got[1] != want:
            problems.append("-%s: %r, not %r" % (keyword, got[1], want))
        elif got[0] != group:
            problems.append("-%s is under %s, not %s" % (keyword, got[0], HEADINGS[group]))
    if len(placed) != len(rows):
        problems.append("%d option lines for %d options" % (len(placed), len(rows)))
    return problems


def main():
    program, source = sys.argv[1], sys.argv[2]
    passed = failed = 0

    def check(what, ok, detail=""):
        nonlocal passed, failed
        if ok:
            passed += 1
            print("ok  ", what)
        else:
            failed += 1
            print("FAIL", what + (":\n  " + detail.replace("\n", "\n  ") if detail else ""))

    rows = option_rows(source)
    check("the option table is read", len(rows) > 40 and sum(len(r[1]) for r in rows) >= 6,
          str(len(rows)))
    result = subprocess.run([program, "--help"], capture_output=True, text=True)
    check("--help ends with status 0", result.returncode == 0, str(result.returncode))
    problems = problems_of(result.stdout, rows)
    check("--help gives every option its line, values and words, in its group",
          not problems, "\n".join(problems))
    wrong = result.stdout.replace(" " + rows[0][4], "", 1)
    check("a usage without one option's words is refused", problems_of(wrong, rows) != [])
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

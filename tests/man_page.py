#!/usr/bin/env python3
"""The man page renders without a warning and names every option keyword.

Usage: man_page.py MAN_PAGE OPTIONS_SOURCE

The keywords are read from the option table in OPTIONS_SOURCE, so an option added to
the program and left out of the page fails here. The last line reads "N passed,
N failed".
"""
import re
import shutil
import subprocess
import sys


def option_keywords(source):
    with open(source, encoding="utf-8") as f:
        text = f.read()
    table = text[text.index("option_keywords[] = {"):]
    table = table[:table.index("};")]
    return [k for k in re.findall(r'\{"([^"]*)",', table) if k]


def main():
    page, source = sys.argv[1], sys.argv[2]
    passed = failed = 0
    if shutil.which("groff") is None:
        print("skipped: groff is not installed (Debian: apt-get install groff-base)")
        return 77
    result = subprocess.run(["groff", "-ww", "-z", "-man", page], capture_output=True, text=True)
    if result.returncode == 0 and result.stderr == "":
        passed += 1
        print("ok   groff -ww -z -man renders without a warning")
    else:
        failed += 1
        print("FAIL groff -ww -z -man:\n" + result.stderr)
    with open(page, encoding="utf-8") as f:
        text = f.read().replace("\\-", "-")
    keywords = option_keywords(source)
    missing = [k for k in keywords if not re.search(r"(?<![\w^+-])-" + re.escape(k) + r"(?![\w+-])", text)]
    if len(keywords) > 40 and not missing:
        passed += 1
        print("ok   every one of the %d option keywords is in the page" % len(keywords))
    else:
        failed += 1
        print("FAIL option keywords not in the page: %s (of %d read)" % (" ".join(missing), len(keywords)))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

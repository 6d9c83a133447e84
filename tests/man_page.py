#!/usr/bin/env python3
"""The man page renders without a warning and says what the program does.

Usage: man_page.py MAN_PAGE OPTIONS_SOURCE

The option keywords and their traits are read from the option table in OPTIONS_SOURCE
(src/cli/options.cpp), and the variables the program reads from the sources beside it,
so that the page cannot drift from the program:
  - every keyword is in the page;
  - every option with the STOPS_PRINTING trait (an action) is described under "Acting"
    or "Copying and moving", every one with SELECTS (a condition) under "Selecting",
    and neither under the other;
  - no text calls an option or action not built;
  - ENVIRONMENT names every variable the program reads.
The checks are also run on two pages made wrong on purpose (an action called not built,
the copy options moved out of the actions) and must refuse both. The last line reads
"N passed, N failed".
"""
import os
import re
import shutil
import subprocess
import sys

ACTION_SECTIONS = ("Acting", "Copying and moving")
SELECTION_SECTION = "Selecting"
NOT_BUILT = re.compile(r"\b(not (yet )?(built|implemented|available|supported)|unbuilt|"
                       r"unimplemented|has no effect|does nothing yet)\b", re.I)


def option_table(source):
    """(keyword, traits) for every row of the option table, in its order."""
    with open(source, encoding="utf-8") as f:
        text = f.read()
    table = text[text.index("option_keywords[] = {"):]
    table = table[:table.index("};")]
    rows = []
    # {"keyword", reader, traits, group, "values", "words"}
    for keyword, traits in re.findall(r'\{"([^"]*)",\s*[^,{}]+,\s*([^,{}]*),\s*[A-Z]+,', table):
        if keyword:
            rows.append((keyword, set(re.findall(r"[A-Z_]+", traits))))
    return rows


def read_variables(src):
    """The environment variables the program's sources ask for by name."""
    names = set()
    for folder, _, files in os.walk(src):
        for name in files:
            if name.endswith(".cpp") and not name.endswith(("_test.cpp", "_fuzz.cpp")):
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    text = f.read()
                names.update(re.findall(r'getenv\("([A-Z_]+)"\)', text))
                names.update(re.findall(r'"(PATHWREN_[A-Z_]+)"', text))
    return names


def plain(roff):
    """The text of roff lines without requests' names, font changes and escapes."""
    text = re.sub(r"^\.[A-Za-z]+ ?", "", roff, flags=re.M)
    text = re.sub(r"\\f[BIRP]", "", text)
    text = text.replace("\\-", "-").replace("\\(aq", "'").replace("\\(rs", "\\")
    return text.replace('"', "")


def keywords_in(text, keywords):
    found = set(re.findall(r"(?<![\w^+-])-(\^?[A-Za-z][A-Za-z0-9]*[+-]?)(?![\w+-])", plain(text)))
    return found & keywords


def described(page):
    """For each option subsection and section: the keywords of its tagged paragraphs, and
    each tagged paragraph's keywords with its text."""
    sections, paragraphs = {}, []
    section = subsection = ""
    lines = page.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith(".SH "):
            section, subsection = line[4:].strip('"'), ""
        elif line.startswith(".SS "):
            subsection = line[4:].strip('"')
        elif line.startswith(".TP") and i + 1 < len(lines):
            tag = lines[i + 1]
            body = []
            i += 2
            while i < len(lines) and not lines[i].startswith((".TP", ".SS", ".SH")):
                body.append(lines[i])
                i += 1
            place = subsection if section == "OPTIONS" else section
            sections.setdefault(place, []).append(tag)
            paragraphs.append((tag, "\n".join(body)))
            continue
        i += 1
    return sections, paragraphs


def problems_of(page, table, variables):
    """What the page gets wrong about the program, one text each."""
    keywords = {k for k, _ in table}
    problems = []
    text = plain(page)
    missing = [k for k in sorted(keywords)
               if not re.search(r"(?<![\w^+-])-" + re.escape(k) + r"(?![\w+-])", text)]
    if missing or len(keywords) < 40:
        problems.append("option keywords not in the page: %s (of %d read)"
                        % (" ".join(missing), len(keywords)))
    sections, paragraphs = described(page)
    tagged = lambda names: set().union(*(keywords_in(t, keywords)
                                         for n in names for t in sections.get(n, [])))
    as_actions = tagged(ACTION_SECTIONS)
    as_conditions = tagged([SELECTION_SECTION])
    actions = {k for k, traits in table if "STOPS_PRINTING" in traits}
    conditions = {k for k, traits in table if "SELECTS" in traits}
    for k in sorted(actions - as_actions):
        problems.append("the action -%s is not described under %s" % (k, " or ".join(ACTION_SECTIONS)))
    for k in sorted(conditions - as_conditions):
        problems.append("the condition -%s is not described under %s" % (k, SELECTION_SECTION))
    for k in sorted((actions & as_conditions) | (conditions & as_actions)):
        problems.append("-%s is described as what it is not" % k)
    for tag, body in paragraphs:
        said = NOT_BUILT.search(" ".join(plain(body).split()))
        if said:
            named = " ".join("-" + k for k in sorted(keywords_in(tag, keywords)))
            problems.append("%s: called %r" % (named or plain(tag).strip(), said.group(0)))
    said = NOT_BUILT.search(" ".join(text.split()))
    if said and not any("called" in p for p in problems):
        problems.append("the page says %r" % said.group(0))
    environment = page[page.find(".SH ENVIRONMENT"):]
    environment = environment[:environment.find("\n.SH ", 1)]
    for name in sorted(variables):
        if name not in environment.replace("\\", ""):
            problems.append("ENVIRONMENT does not name %s" % name)
    return problems


def main():
    page_path, source = sys.argv[1], sys.argv[2]
    passed = failed = 0

    def check(what, ok, detail=""):
        nonlocal passed, failed
        if ok:
            passed += 1
            print("ok  ", what)
        else:
            failed += 1
            print("FAIL", what + (":\n  " + detail.replace("\n", "\n  ") if detail else ""))

    if shutil.which("groff") is None:
        print("skipped: groff is not installed (Debian: apt-get install groff-base)")
        return 77
    result = subprocess.run(["groff", "-ww", "-z", "-man", page_path], capture_output=True,
                            text=True)
    check("groff -ww -z -man renders without a warning",
          result.returncode == 0 and result.stderr == "", result.stderr)

    with open(page_path, encoding="utf-8") as f:
        page = f.read()
    table = option_table(source)
    variables = read_variables(os.path.dirname(os.path.dirname(os.path.abspath(source))))
    check("the option table and the variables are read",
          len(table) > 40 and "PATHWREN_THREADS" in variables, str(len(table)))
    problems = problems_of(page, table, variables)
    check("the page describes every option as the option table has it, and every "
          "variable", not problems, "\n".join(problems))

    # Pages made wrong on purpose: the checks must refuse them.
    at = page.index(".BI \\-cp ")
    unbuilt = page[:page.index("\n.TP", at)] + "\nTheir actions are not built in this version." + \
        page[page.index("\n.TP", at):]
    refused = problems_of(unbuilt, table, variables)
    check("a page that calls -cp not built is refused", any("-cp" in p for p in refused),
          "\n".join(refused))
    moved = page.replace(".SS Copying and moving", ".SS Other ways")
    refused = problems_of(moved, table, variables)
    check("a page without the copy options among the actions is refused",
          any("action -cpo" in p for p in refused), "\n".join(refused))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""cmake --install into a temporary root (DESTDIR): the program, its man page, its
shell completion, copyright and changelog are in place, and the installed program
runs; with --strip the program carries no debugging information.

Usage: install_check.py CMAKE BUILD_DIR

The last line reads "N passed, N failed".
"""
import gzip
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    cmake, build = sys.argv[1], sys.argv[2]
    root = tempfile.mkdtemp(prefix="pathwren-install-")
    passed = failed = 0

    def check(what, ok, detail=""):
        nonlocal passed, failed
        if ok:
            passed += 1
            print("ok  ", what)
        else:
            failed += 1
            print("FAIL", what, detail)

    try:
        env = dict(os.environ, DESTDIR=root)
        result = subprocess.run([cmake, "--install", build, "--prefix", "/usr"], env=env,
                                capture_output=True, text=True)
        check("cmake --install", result.returncode == 0, result.stdout + result.stderr)
        program = os.path.join(root, "usr/bin/pathwren")
        page = os.path.join(root, "usr/share/man/man1/pathwren.1.gz")
        completion = os.path.join(root, "usr/share/bash-completion/completions/pathwren")
        for path in (program, page, completion,
                     os.path.join(root, "usr/share/zsh/vendor-completions/_pathwren"),
                     os.path.join(root, "usr/share/fish/vendor_completions.d/pathwren.fish"),
                     os.path.join(root, "usr/share/doc/pathwren/copyright"),
                     os.path.join(root, "usr/share/doc/pathwren/changelog.gz")):
            check("installed " + os.path.relpath(path, root), os.path.isfile(path))
        with gzip.open(page, "rt", encoding="utf-8") as f:
            check("the installed man page is the page", f.read().startswith(".TH PATHWREN 1"))
        tree = os.path.join(root, "tree")
        os.makedirs(os.path.join(tree, "sub"))
        open(os.path.join(tree, "sub", "Note.TXT"), "w").close()
        run = subprocess.run([program, "-name", "*.txt"], cwd=tree, capture_output=True,
                             text=True, env={"PATH": "/usr/bin:/bin", "PATHWREN_DRIVE_C": tree})
        check("the installed program walks a tree", run.returncode == 0 and
              run.stdout == "c:\\sub\\note.txt\n", repr(run.stdout + run.stderr))
        if shutil.which("bash"):
            loaded = subprocess.run(["bash", "--norc", "-c", "source %s && complete -p pathwren"
                                     % completion], capture_output=True, text=True)
            check("the installed completion loads", "-F _pathwren" in loaded.stdout,
                  loaded.stderr)
        stripped = os.path.join(root, "stripped")
        result = subprocess.run([cmake, "--install", build, "--prefix", "/usr", "--strip"],
                                env=dict(os.environ, DESTDIR=stripped), capture_output=True,
                                text=True)
        sections = subprocess.run(["readelf", "-S", os.path.join(stripped, "usr/bin/pathwren")],
                                  capture_output=True, text=True)
        check("cmake --install --strip installs a program without debugging information",
              result.returncode == 0 and sections.returncode == 0 and
              ".symtab" not in sections.stdout and ".debug_" not in sections.stdout,
              result.stderr + sections.stderr)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

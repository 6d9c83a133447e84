#!/usr/bin/env python3
"""Pathwren and a real Samba server agree on every DOS attribute bit.

Usage: samba_interop.py PROGRAM

Starts a private smbd on 127.0.0.1 at a free high port, with its configuration, state
and share in a temporary folder, and a guest client that is the host user nobody (the
owner of the share's files). Then, for each bit, one side changes it and the other
reads it: pathwren -attr+/-attr- against smbclient allinfo, smbclient setmode against
pathwren -ls. A creation time set by the client survives Pathwren's changes. The
server is always stopped, also when a check fails. Without smbd or smbclient the test
is skipped (status 77). The last line reads "N passed, N failed".
"""
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77
AS_NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
LETTERS = {"r": 0x01, "h": 0x02, "s": 0x04, "a": 0x20}
# The share settings under which Pathwren and the server's clients agree (README).
SHARE = """
  path = {share}
  read only = no
  guest ok = yes
  guest only = yes
  store dos attributes = yes
  map readonly = no
  map archive = no
  map hidden = no
  map system = no
  hide dot files = yes
"""
CONFIG = """[global]
  server role = standalone server
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = {port}
  disable netbios = yes
  server min protocol = SMB2
  private dir = {root}/private
  lock directory = {root}/lock
  state directory = {root}/state
  cache directory = {root}/cache
  pid directory = {root}/run
  ncalrpc dir = {root}/ncalrpc
  log file = {root}/log/smbd.%m
  passdb backend = tdbsam:{root}/private/passdb.tdb
  map to guest = bad user
  guest account = nobody
  load printers = no
  printcap name = /dev/null
  disable spoolss = yes
[share]
""" + SHARE


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, smbd, smbclient):
        self.root = tempfile.mkdtemp(prefix="pathwren-samba-")
        os.chmod(self.root, 0o755)
        for d in ("private", "lock", "state", "cache", "run", "ncalrpc", "log", "share"):
            os.mkdir(os.path.join(self.root, d))
        os.chmod(os.path.join(self.root, "private"), 0o700)
        self.share = os.path.join(self.root, "share")
        nobody = pwd.getpwnam("nobody")
        os.chown(self.share, nobody.pw_uid, nobody.pw_gid)
        self.port = free_port()
        self.conf = os.path.join(self.root, "smb.conf")
        with open(self.conf, "w") as f:
            f.write(CONFIG.format(root=self.root, port=self.port, share=self.share))
        self.smbclient = smbclient
        self.log = open(os.path.join(self.root, "log", "smbd.out"), "wb")
        self.process = subprocess.Popen(
            [smbd, "--foreground", "--no-process-group", "--debug-stdout", "-s", self.conf],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
            start_new_session=True)
        deadline = time.time() + 20
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("smbd ended at start:\n" + self.server_log())
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        raise RuntimeError("smbd did not listen within 20 s:\n" + self.server_log())

    def server_log(self):
        with open(os.path.join(self.root, "log", "smbd.out"), "rb") as f:
            return f.read().decode("latin-1")[-2000:]

    def client(self, command):
        result = subprocess.run(
            [self.smbclient, "-s", self.conf, "-N", "-p", str(self.port),
             "//127.0.0.1/share", "-c", command],
            stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        return result.returncode, (result.stdout + result.stderr).decode("latin-1")

    def stop(self):
        # smbd and the children it forked for connections share the group it leads.
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
            self.process.wait(timeout=10)
        except ProcessLookupError:
            pass
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        try:
            os.killpg(self.process.pid, signal.SIGKILL)  # children still closing
        except ProcessLookupError:
            pass
        self.log.close()
        shutil.rmtree(self.root, ignore_errors=True)


class Checks:
    def __init__(self, server, program):
        self.server, self.program = server, program
        self.passed, self.failed = 0, 0

    def check(self, what, got, want):
        if got == want:
            self.passed += 1
            print("ok  ", what)
        else:
            self.failed += 1
            print("FAIL", what)
            print("  want %r\n  got  %r" % (want, got))

    def make(self, name, mode=0o644, directory=False):
        path = os.path.join(self.server.share, name)
        command = ["mkdir", path] if directory else ["sh", "-c", 'echo data > "$1"', "-", path]
        subprocess.run(AS_NOBODY + command, check=True)
        os.chmod(path, mode)
        return path

    def pathwren(self, *args, readonly_mode=None):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC", "LC_ALL": "C",
               "PATHWREN_DRIVE_C": self.server.share}
        if readonly_mode:
            env["PATHWREN_READONLY"] = readonly_mode
        result = subprocess.run(AS_NOBODY + [self.program] + list(args), cwd=self.server.share,
                                env=env, capture_output=True, timeout=60)
        return result.returncode, result.stdout.decode("latin-1"), result.stderr.decode("latin-1")

    def samba_attrs(self, name):
        """The attribute bits the server shows its client (directory bit included)."""
        status, out = self.server.client('allinfo "%s"' % name)
        m = re.search(r"^attributes: .*\((\w+)\)", out, re.M)
        if status != 0 or not m:
            return "allinfo failed: " + out
        return int(m.group(1), 16) & 0x37

    def samba_create_time(self, name):
        status, out = self.server.client('allinfo "%s"' % name)
        m = re.search(r"^create_time:\s*(.*)$", out, re.M)
        return m.group(1).strip() if m else "allinfo failed: " + out

    def pathwren_attrs(self, name):
        """The attribute bits of Pathwren's listing line (a d v s h, then w or -)."""
        status, out, err = self.pathwren("C:\\", "-nr", "-ls")
        line = next((l for l in out.splitlines() if l.lower().endswith("\\" + name.lower())), None)
        if line is None:
            return "no listing line: " + out + err
        a, d, _, s, h, w = line[:6]
        return ((0x20 if a == "a" else 0) | (0x10 if d == "d" else 0) | (0x04 if s == "s" else 0)
                | (0x02 if h == "h" else 0) | (0x01 if w == "-" else 0))


def run(checks, server):
    # Pathwren sets and clears each bit; the server's client reads it.
    for mode in (None, "stored"):
        label = "PATHWREN_READONLY=%s" % mode if mode else "default"
        for letter, bit in LETTERS.items():
            name = "p_%s_%s" % (letter, mode or "default")
            checks.make(name)
            checks.pathwren("C:\\" + name, "-attr-", "rhsa")
            checks.check("%s: pathwren -attr- rhsa, client sees none" % label,
                         checks.samba_attrs(name), 0)
            checks.pathwren("C:\\" + name, "-attr+", letter)
            checks.check("%s: pathwren -attr+ %s, client sees it" % (label, letter),
                         checks.samba_attrs(name), bit)
            checks.check("%s: pathwren -attr+ %s, pathwren sees it" % (label, letter),
                         checks.pathwren_attrs(name), bit)
            checks.pathwren("C:\\" + name, "-attr-", letter)
            checks.check("%s: pathwren -attr- %s, client sees none" % (label, letter),
                         checks.samba_attrs(name), 0)

    # Read-only kept in the record alone: the client clears what Pathwren set, and
    # Pathwren sees it cleared.
    checks.make("p_clear")
    checks.pathwren("C:\\p_clear", "-attr+", "r", readonly_mode="stored")
    status, out = checks.server.client("setmode p_clear -r")
    checks.check("stored: the client clears read-only set by pathwren", status, 0)
    checks.check("stored: pathwren sees read-only cleared by the client",
                 checks.pathwren_attrs("p_clear") & 0x01, 0)

    # The client sets and clears each bit of a file it made; Pathwren's listing reads it.
    for letter, bit in LETTERS.items():
        name = "s_" + letter
        status, out = checks.server.client('put "%s" %s' % (checks.server.conf, name))
        checks.check("the client makes " + name, status, 0)
        checks.server.client("setmode %s -rhsa" % name)
        checks.check("client setmode -rhsa, pathwren sees none", checks.pathwren_attrs(name), 0)
        checks.server.client("setmode %s +%s" % (name, letter))
        checks.check("client setmode +%s, pathwren sees it" % letter,
                     checks.pathwren_attrs(name), bit)
        checks.server.client("setmode %s -%s" % (name, letter))
        checks.check("client setmode -%s, pathwren sees none" % letter,
                     checks.pathwren_attrs(name), 0)

    # Files without a record, as Linux programs make them: the two differ by choice
    # (README). Pathwren counts them as archive (changed since the last backup) and a
    # file without write permission as read-only; the server shows neither.
    checks.make("linux_made")
    checks.check("no record: pathwren shows archive", checks.pathwren_attrs("linux_made"), 0x20)
    checks.check("no record: the client shows none", checks.samba_attrs("linux_made"), 0)
    checks.make("linux_locked", 0o444)
    checks.check("no record, mode 0444: pathwren shows read-only and archive",
                 checks.pathwren_attrs("linux_locked"), 0x21)
    checks.check("no record, mode 0444: the client shows none",
                 checks.samba_attrs("linux_locked"), 0)

    # Directories and dot names agree without any change.
    checks.make("folder", 0o755, directory=True)
    checks.check("a directory: the client", checks.samba_attrs("folder"), 0x10)
    checks.check("a directory: pathwren", checks.pathwren_attrs("folder"), 0x10)
    checks.make(".dotted")
    checks.server.client("setmode .dotted +a")
    checks.check("a dot name: the client", checks.samba_attrs(".dotted"), 0x22)
    checks.check("a dot name: pathwren", checks.pathwren_attrs(".dotted"), 0x22)

    # A creation time that the client set survives Pathwren's changes.
    checks.make("born")
    checks.server.client("utimes born 2001:02:03-04:05:06 -1 -1 -1")
    born = checks.samba_create_time("born")
    before = checks.samba_attrs("born")
    checks.check("the client set a creation time", born.startswith("Sat Feb  3 04:05:06 2001"),
                 True)
    checks.pathwren("C:\\born", "-attr+", "hs")
    checks.pathwren("C:\\born", "-attr-", "h")
    checks.check("creation time after pathwren's changes", checks.samba_create_time("born"), born)
    checks.check("bits after pathwren's changes", checks.samba_attrs("born"),
                 (before | 0x06) & ~0x02 if isinstance(before, int) else before)


def main():
    program = os.path.abspath(sys.argv[1])
    smbd, smbclient = shutil.which("smbd", path="/usr/sbin:/usr/bin:/sbin"), shutil.which("smbclient")
    if not smbd or not smbclient:
        print("skipped: smbd or smbclient is not installed (Debian: apt-get install samba smbclient)")
        return SKIP
    if os.geteuid() != 0:
        print("skipped: a private smbd needs root")
        return SKIP
    server = Server(smbd, smbclient)
    try:
        checks = Checks(server, program)
        run(checks, server)
    except Exception:
        print("server log:\n" + server.server_log())
        raise
    finally:
        server.stop()
    print("%d passed, %d failed" % (checks.passed, checks.failed))
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())

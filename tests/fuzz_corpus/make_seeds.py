#!/usr/bin/env python3
"""Writes the fuzz targets' seeds, drawn from the unit tests' tables, one folder a target.

Run it from anywhere after changing a table; each seed is named after its index."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, seeds):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    for i, seed in enumerate(seeds):
        with open(os.path.join(folder, "%02d" % i), "wb") as f:
            f.write(seed if isinstance(seed, bytes) else seed.encode("latin-1"))


# name_list: a mode byte (1 full paths, 2 standard input, 4 a short heap, 8 a device),
# then the text; 0x01 stands for 1024 letters.
write("name_list", [
    b"\x00*.c\r\nx\n\n" + b"y" * 80,
    b"\x00a\rb\r\nc\nd",
    b"\x01..\\x\r\nc:\\tmp\\*.c\n",
    b"\x02*.c\nx\r\n\nlater",
    b"\x0a\r\n\r\n",
    b"\x02" + b"\x01" * 33 + b"\n",
    b"\x00" + b"z" * 77 + b"\n" + b"z" * 78,
    b"\x34one\ntwo\nthree\n",
])

# date: two bytes choosing today, then the argument.
dates = ["12-25-90", "12/25/90", "90-12-25", "1990/12/25", "122590", "901225", "2-31-90",
         "0-0-0", "12--", "1-2-3-4", "123", "1225", "1-1-100", "1-1-2005", "1-1-1980",
         "1-1-05", "1-1-1979", "12-25", "13-1-90", "25-12-90", "1-32-90", "5", "0", "99",
         "90-1--5"]
write("date", [struct.pack(">H", 3816) + d.encode() for d in dates])

# path: setup bytes (drives A B D E, current drive, other drives' directories), NUL,
# current directory, NUL, typed text.
typed = ["x", "..\\x", ".", "..", "\\TMP\\", "A:\\", "A:", "A:FOO", "B:FOO", "B:..", "C:X",
         "c:x", "\\", "/", "/tmp/x", "x/y", "..\\..\\x", "..\\..\\..\\..\\x", "..\\", "...\\x",
         ".\\..\\x", "x\\..\\y", "*.C", "SUB\\", "", "Q:X", "Q:\\X", "../x", "./x", ".profile",
         "..x", "ACD:", "ACD:\\TMP", "ab:x", ":x", "@:X"]
write("path", [b"\x03\x01\x02\x00WORK\\SRC\x00" + t.encode() for t in typed])

# match: pattern, NUL, text.
names = [("readme", "readme.txt"), ("readme.", "readme"), ("readme.", "readme.txt"),
         ("*.*", "readme"), ("*.c*", "a.cpp"), ("m?in.c", "main.c"), ("foo.?", "foo"),
         ("a*bc", "ac"), ("a*a", "a"), ("ab*ab*", "abx"), ("*ab*", "axb"), ("*?b*", "ab"),
         ("t*s*t", "tst"), ("", ".profile"), ("a***c", "abbc"), ("*abc", "bc"),
         ("*.tar.gz", "x.tar.gz"), ("*.gz", "x.tar.gz"), ("a.b", "a.b.c"), ("*.", "a.b"),
         ("c:\\src\\*.c", "c:\\src\\main.c"), ("c:\\???\\*.c", "c:\\src\\main.c"),
         ("c:\\s*\\*.c", "c:\\src\\main.c"), ("c:\\*\\*.c", "c:\\a\\main.c")]
write("match", [p.encode() + b"\0" + t.encode() for p, t in names])

# search_pattern: pattern, NUL, name.
search = [("*.*", "README"), ("*", "readme.txt"), ("*.c", "MAIN.C"), ("*.C", "main.cpp"),
          ("foo.?", "foo"), ("foo.?", "foo.cc"), ("*.c", "a.b.c"), ("make*", "Makefile"),
          ("readme.", "readme"), ("r*t.txt", "report.txt"), ("?", "xy"), ("a?b", "ab"),
          ("fo??", "fo"), ("*?", "a"), ("*a*b?d", "abcabxd"), ("*" * 40 + "b", "a" * 200)]
write("search_pattern", [p.encode() + b"\0" + n.encode() for p, n in search])

# dosattrib: the stored value itself.
v4 = bytes([0, 0, 4, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0x26, 0, 0, 0, 0, 0, 0, 0])
v5 = bytes([0, 0, 5, 0, 5, 0, 0, 0, 2, 0, 0, 0, 0x26, 0, 0, 0])
write("dosattrib", [b"0x22", b"0x2\0junk", b"0X21", b"0x", b"22", b"0xzz", v4, v5,
                    v4[:15], b"0x000000000021", b"0xfffff"])

# command: template, NUL, path.
commands = [("echo %P", "/work/a b.txt"), ("cp %p %D/%N.bak", "/x/it's.tar.gz"),
            ("x %d %e %f %n %%P %", "/top"), ("ls %F", "c:report.txt"),
            ("\"%P\" '%F' %P", "/a/$(rm -rf)`x`;|&<>"), ("%E", "/x/noext"),
            ("a\\ %P", "/x/\n\t*?[~#"),
            ("echo \"x%F\" 'y%F' $%N \"$%N\" \\%E \"\\%E\" # %P", "/a/x'y\"z`$w\\.c"),
            ("echo \"$(cat '%F' \"%D\")\" `ls %N \\`echo \"%E\"\\``", "/a b/c'd\".`e`"),
            ("echo \"x;touch PWNED\" '%f'", "/x/x;touch PWNED'")]
write("command", [t.encode() + b"\0" + p.encode() for t, p in commands])

# walk: the tree (parent, kind and attributes, name: three bytes an entry), NUL, the
# run (a start path, then option and value byte pairs; 0xF0 and above queue an answer).
tree = bytes([0, 0x21, 4, 0, 0x20, 5, 1, 0x21, 2, 0, 0x01, 6, 2, 0x25, 3, 0, 0x08, 9,
              1, 0x20, 0xC3, 0, 0x20, 0x20, 2, 0x03, 0x27])
write("walk", [
    tree + b"\0" + bytes([0, 0, 0]),               # -name *.c
    tree + b"\0" + bytes([0, 8, 0, 0xF0, 0]),       # -rm
    tree + b"\0" + bytes([1, 11, 0, 29, 0]),        # -kill -^dir c:\t\sub
    tree + b"\0" + bytes([4, 10, 0]),               # -rmdir from the current directory
    tree + b"\0" + bytes([0, 6, 1, 7, 3, 4, 0]),    # -attr+ -attr- -attr
    tree + b"\0" + bytes([0, 12, 1, 0xF0, 0]),      # -mt c:\t\sub
    tree + b"\0" + bytes([2, 30, 0, 9, 0]),         # -exist c:\cmp -rma
    tree + b"\0" + bytes([7, 19, 0, 10, 0, 34, 0]),  # -nr -rmdir -exec
])

# standard_input: a byte choosing the line limit (its value modulo 9 indexes 1, 2, 3, 4,
# 77, 4095, 4096, 4097, 32768) and how often a key is read (its value / 9 modulo 4), then
# standard input.
head = b"a.c\r\nb.c\nc.c\rd.c\r"
write("standard_input", [
    bytes([4 + 9 * 3]) + b"a.c\r\nb.c\nyz",
    bytes([6]) + head + b"f" * (4095 - len(head)) + b"\r\ne.c\r",
    bytes([8]) + b"x" * 40000 + b"\nnext\n",
    bytes([1]) + b"abc\r\n\r\n\n\rx",
])

#!/usr/bin/env python3
"""Writes the seed corpora: corpus/ for the receiving side's targets, one file per case, byte 0
and 1 as FuzzScript.h reads them; corpus-text/ for the text target (PeerTextFuzzer.cpp)."""
import pathlib
import struct

FIN, RST, LOCAL, TRICKLE = 0, 1, 2, 3
BARE, SHORT_CAP = 4, 8
CHUNK = {1: 0, 3: 2, 7: 5, 4096: 10, 32768: 14}  # receive chunk size -> table index
LINE, SIZE, TO_END, CLOSE = 0, 1, 2, 3


def mode(end=FIN, chunk=32768, flags=0):
    return bytes([CHUNK[chunk] << 4 | flags | end])


def ops(*codes):
    value = 0
    for i, code in enumerate(codes):
        value |= code << (2 * i)
    return bytes([value])


def size(n):
    return struct.pack(">i", n)


def transfer(name, body, announced=None):
    return name + b"\r\n" + size(len(body) if announced is None else announced) + body


cases = {
    "file-whole": mode() + b"\0" + transfer(b"C:\\Users\\me\\report.txt", b"hello"),
    "file-byte-chunks": mode(chunk=1) + b"\0" + transfer(b"C:\\in\\b.bin", b"\x00\x01\x02\r\n"),
    "file-cyrillic": mode(chunk=7) + b"\0" + transfer(b"C:\\\xcf\xf0\xe8\xe2\xe5\xf2.txt", b"\xc0\xff\xa8"),
    "file-overwrite-existing": mode() + b"\0" + transfer(b"/home/me/a", b"x"),
    "file-empty": mode() + b"\0" + transfer(b"empty.txt", b""),
    "file-body-short": mode() + b"\0" + transfer(b"short.txt", b"abc", announced=10),
    "file-body-long": mode() + b"\0" + transfer(b"long.txt", b"abcdefgh", announced=2),
    "file-size-negative": mode() + b"\0" + transfer(b"neg.txt", b"zz", announced=-1),
    "file-lf-only": mode(chunk=3) + b"\0" + b"lf.txt\n" + size(2) + b"ok",
    "file-cr-cr-lf": mode() + b"\0" + b"crcr.txt\r\r\n" + size(1) + b"!",
    "file-no-lf": mode() + b"\0" + b"C:\\never\\ended",
    "file-nothing": mode() + b"\0",
    "file-reset-after-name": mode(end=RST) + b"\0" + b"reset.txt\r\n" + size(100),
    "file-local-close-mid-body": mode(end=LOCAL) + b"\0" + transfer(b"cut.txt", b"part", 1000),
    "file-name-dotdot": mode() + b"\0" + transfer(b"C:\\x\\..", b"up"),
    "file-name-trailing-slash": mode() + b"\0" + transfer(b"dir/", b"nothing"),
    "file-name-colon": mode() + b"\0" + transfer(b"C:name.txt", b"c"),
    "file-name-control": mode() + b"\0" + transfer(b"bad\x01name", b"c"),
    "file-name-nul": mode() + b"\0" + transfer(b"nul\x00name", b"c"),
    "file-line-at-cap": mode() + b"\0" + transfer(b"n" * 65536, b"b"),
    "file-line-past-cap": mode() + b"\0" + transfer(b"n" * 65537, b"b"),
    "file-trickled": mode(end=TRICKLE) + b"\x5a" + transfer(b"C:\\slow\\t.txt", b"piece by piece" * 20),
    "ops-trickled": mode(flags=BARE, end=TRICKLE, chunk=4096) + ops(LINE, LINE, SIZE, TO_END) + b"one\r\ntwo\n\0\0\0\x05five!",
    "ops-in-order": mode(flags=BARE) + ops(LINE, SIZE, TO_END, CLOSE) + transfer(b"x", b"body"),
    "ops-short-cap": mode(flags=BARE | SHORT_CAP, chunk=1) + b"\x02" + b"ab\nabc\r\n\n",
    "ops-partial-line": mode(flags=BARE) + ops(LINE, SIZE, TO_END, LINE) + b"partial line",
    "ops-close-first": mode(flags=BARE, end=LOCAL) + ops(CLOSE, LINE, SIZE, TO_END) + b"x\r\n",
    "ops-reset": mode(flags=BARE, end=RST, chunk=4096) + ops(LINE, TO_END, LINE, SIZE) + b"a\nbcdefg",
    "ops-to-end-twice": mode(flags=BARE, end=LOCAL) + ops(TO_END, TO_END, LINE, SIZE) + b"all of it",
}

NAME, ALLOW = b"\x00", b"\x01"
text_cases = {
    "name-windows-path": NAME + b"C:\\Users\\me\\report.txt",
    "name-cyrillic": NAME + b"C:\\\xcf\xf0\xe8\xe2\xe5\xf2.txt",
    "name-no-character": NAME + b"a\x98b.txt",
    "name-unix-path": NAME + b"/home/me/notes",
    "name-colon": NAME + b"C:name.txt",
    "name-dotdot": NAME + b"C:\\x\\..",
    "name-dot": NAME + b".",
    "name-empty": NAME + b"dir/",
    "name-control": NAME + b"bad\x01name",
    "name-del": NAME + b"del\x7fname",
    "name-nul": NAME + b"nul\x00name",
    "name-cr": NAME + b"cr\rinside",
    "name-too-long": NAME + b"n" * 256,
    "name-hidden-pattern": NAME + b"C:\\.lanfile-0123456789abcdef.part",
    "name-near-hidden-pattern": NAME + b".lanfile-0123456789ABCDEF.part",
    "name-longest": NAME + b"\xe0" * 127 + b"n",
    "allow-address": ALLOW + b"192.0.2.7",
    "allow-network": ALLOW + b"192.0.2.0/24",
    "allow-everything": ALLOW + b"0.0.0.0/0",
    "allow-leading-zero": ALLOW + b"192.0.2.07",
    "allow-prefix-past-32": ALLOW + b"10.0.0.0/33",
    "allow-prefix-three-digits": ALLOW + b"10.0.0.0/032",
    "allow-name": ALLOW + b"localhost",
    "allow-short-form": ALLOW + b"10.1",
    "allow-after-nul": ALLOW + b"10.0.0.1\x00/8",
}

here = pathlib.Path(__file__).parent
for folder, seeds in ((here / "corpus", cases), (here / "corpus-text", text_cases)):
    folder.mkdir(exist_ok=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data)

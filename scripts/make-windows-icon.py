#!/usr/bin/env python3
"""Packs the icon's PNG drawings into the Windows build's multi-size icon.

    scripts/make-windows-icon.py ICON_FOLDER data/windows/lanfile.ico

ICON_FOLDER is what the Linux build's lanfile_icon_export writes (<n>x<n>/apps/lanfile.png);
scripts/make-windows-icon.sh runs both. Every size goes in as PNG, which Windows reads in
icons from Vista on; 256 is stored as 0 in the directory, as the format has it.
"""
import struct
import sys
from pathlib import Path

SIZES = (16, 24, 32, 48, 64, 128, 256)


def png_size(data: bytes) -> tuple[int, int]:
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise ValueError("not a PNG")
    return struct.unpack(">II", data[16:24])


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    folder, target = Path(sys.argv[1]), Path(sys.argv[2])
    images = []
    for size in SIZES:
        path = folder / f"{size}x{size}" / "apps" / "lanfile.png"
        if not path.exists():
            continue
        data = path.read_bytes()
        if png_size(data) != (size, size):
            raise ValueError(f"{path} is not {size}x{size}")
        images.append((size, data))
    if not images or images[0][0] != 16 or images[-1][0] != 256:
        print("the icon needs at least the sizes 16 and 256", file=sys.stderr)
        return 1
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    directory, bodies = b"", b""
    for size, data in images:
        side = size if size < 256 else 0
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        bodies += data
        offset += len(data)
    target.write_bytes(header + directory + bodies)
    return 0


if __name__ == "__main__":
    sys.exit(main())

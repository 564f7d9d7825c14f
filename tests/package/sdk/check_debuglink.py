#!/usr/bin/python3
"""check_debuglink.py FILE: FILE has no debug sections left and a .gnu_debuglink
that names FILE.debug beside it, whose CRC it holds; else a line that says what
is wrong, and exit status 1."""
import os
import subprocess
import sys
import tempfile
import zlib

path = sys.argv[1]
heads = subprocess.run(["objdump", "-h", path], check=True, capture_output=True, text=True).stdout
left = [w[1] for w in map(str.split, heads.splitlines()) if len(w) > 1 and w[0].isdigit() and w[1].startswith(".debug_")]
if left:
    sys.exit(f"{path}: debug sections left: {left}")
with tempfile.TemporaryDirectory() as tmp:
    done = subprocess.run(["objcopy", "--dump-section", ".gnu_debuglink=" + tmp + "/link", path, tmp + "/copy"],
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{path}: no .gnu_debuglink ({done.stderr.strip()})")
    with open(tmp + "/link", "rb") as f:
        data = f.read()
name = data.split(b"\0", 1)[0].decode()
offset = (len(name) + 4) // 4 * 4
crc = int.from_bytes(data[offset:offset + 4], "little")
debug = os.path.join(os.path.dirname(path), name)
if name != os.path.basename(path) + ".debug" or not os.path.exists(debug):
    sys.exit(f"{path}: the debug link names {name!r}")
with open(debug, "rb") as f:
    if zlib.crc32(f.read()) != crc:
        sys.exit(f"{path}: the CRC of {name} does not match the link")

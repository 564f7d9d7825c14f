#!/usr/bin/python3
"""Writes the Windows ANSI code page tables of the tools as C++, from Wine's code page
files (Windows' NLS format, Debian's libwine: /usr/share/wine/nls/c_NNN.nls), which
Wine's MultiByteToWideChar reads itself.

usage: OrnlibCodePageTables.py OUTPUT.inc [c_NNN.nls ...]

For each file: the unit of every single byte, the default unit of a lead byte that
no trail byte follows, and for a double-byte code page the unit of every lead and
trail byte pair. Without files the output holds no table.
"""
import os
import struct
import sys


def parse(path):
    """(code page, single-byte units, default unit, {lead: 256 units}) of one file,
    laid out as Windows' RtlInitCodePageTable reads it: a header of words, the
    offset to the table back to Unicode, 256 single-byte units, a flag and an
    optional glyph table, then for a double-byte code page a count of ranges and an
    offset per lead byte into rows of 256 units, one per lead byte."""
    with open(path, "rb") as f:
        data = f.read()
    words = struct.unpack(f"<{len(data) // 2}H", data[:len(data) // 2 * 2])
    header = words[0]
    code_page, uni_default = words[1], words[4]
    pos = header + 1
    single = list(words[pos:pos + 256])
    pos += 256
    has_glyphs = words[pos]
    pos += 1
    if has_glyphs:
        pos += 256
    doubles = {}
    if words[pos]:
        offsets = words[pos + 1:pos + 1 + 256]
        for lead in range(256):
            if offsets[lead]:
                start = pos + 1 + offsets[lead]
                doubles[lead] = list(words[start:start + 256])
    return code_page, single, uni_default, doubles


def array(name, units):
    lines = [f"const uint16_t {name}[{len(units)}] = {{"]
    for i in range(0, len(units), 12):
        lines.append("    " + ", ".join(f"0x{u:04X}" for u in units[i:i + 12]) + ",")
    lines.append("};")
    return "\n".join(lines)


def main():
    out, paths = sys.argv[1], sys.argv[2:]
    tables = sorted((parse(p) for p in paths), key=lambda t: t[0])
    parts = ["// Made by cmake/OrnlibCodePageTables.py from Wine's code page files; not to be edited.",
             "// Included by platform/OrnCodePage.cpp, after the CodePageTable it fills.", "",
             "namespace ornconv {", "namespace cptables {", ""]
    entries = []
    for code_page, single, uni_default, doubles in tables:
        parts.append(array(f"s_aSingle{code_page}", single))
        leads = [0] * 256
        rows = []
        for n, lead in enumerate(sorted(doubles)):
            leads[lead] = n + 1
            rows += doubles[lead]
        if rows:
            parts.append(array(f"s_aLead{code_page}", leads))
            parts.append(array(f"s_aDouble{code_page}", rows))
            entries.append(f"    {{{code_page}, s_aSingle{code_page}, s_aLead{code_page}, s_aDouble{code_page}, "
                           f"0x{uni_default:04X}}},")
        else:
            entries.append(f"    {{{code_page}, s_aSingle{code_page}, nullptr, nullptr, 0x{uni_default:04X}}},")
        parts.append("")
    parts.append("const CodePageTable s_aTables[] = {")
    parts += entries or ["    {0, nullptr, nullptr, nullptr, 0},"]
    parts.append("};")
    parts.append(f"const size_t s_nTables = {len(entries)};")
    parts += ["", "}  // namespace cptables", "}  // namespace ornconv", ""]
    text = "\n".join(parts)
    if not os.path.exists(out) or open(out).read() != text:
        with open(out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Checks a built library's outside: its export names, what it imports, its
version, natively that it has no thread-local data, and in a release build that it is stripped with its debug information in
FILE.debug beside it. PE files are read with pefile, ELF files with binutils.

usage: check_binary.py FILE DEBUG(0|1) VERSION FILE-VERSION-TEXT PRODUCT-VERSION-TEXT
The version and its texts are the build's own (project(VERSION) and the version
resource's texts), so that they are written in one place. The exports are listed
here, apart from the build's list, so that a slip there shows.
"""
import os
import subprocess
import sys
import tempfile
import zlib

# The exports as Name@ArgumentBytes: the bytes of arguments a 32-bit stdcall callee removes.
EXPORTS = ["OrnInitLogger@8", "OrnOutLog@8", "OrnLoadMessages@4", "OrnGetMsg@4", "OrnFreeMemory@4"]
VERSION = ()
PRODUCT_VERSION = ()
FILE_VERSION_TEXT = ""
PRODUCT_VERSION_TEXT = ""


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def expect(what, got, wanted):
    if got != wanted:
        fail(f"{what}: got {got!r}, want {wanted!r}")
    print(f"ok  {what}: {got!r}")


def check_pe(path, debug, exports):
    import pefile

    pe = pefile.PE(path)
    is64 = pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]
    bits = 64 if is64 else 32
    if not is64:
        expect("machine", pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"])
        wanted = sorted("_" + e for e in exports)
    else:
        wanted = sorted(e.split("@")[0] for e in exports)
    names = sorted(s.name.decode() for s in pe.DIRECTORY_ENTRY_EXPORT.symbols if s.name)
    expect("export table", names, wanted)
    expect("exports without a name", [s for s in pe.DIRECTORY_ENTRY_EXPORT.symbols if not s.name], [])

    imports = sorted(d.dll.decode().lower() for d in pe.DIRECTORY_ENTRY_IMPORT)
    expect("imported DLLs", imports, ["kernel32.dll", "msvcrt.dll"])

    letter = "D" if debug else "R"
    file_name = f"Ornlib{letter}{bits}.dll"
    expect("file name", os.path.basename(path), file_name)
    fixed = pe.VS_FIXEDFILEINFO[0]
    version = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
               fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
    product = (fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF,
               fixed.ProductVersionLS >> 16, fixed.ProductVersionLS & 0xFFFF)
    expect("file version", version, VERSION)
    expect("product version", product, PRODUCT_VERSION)
    expect("debug flag", fixed.FileFlags & 1, 1 if debug else 0)
    expect("other flags", fixed.FileFlags & ~1, 0)

    tables = {}
    translations = []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                tables[table.LangID.decode()] = {k.decode(): v.decode() for k, v in table.entries.items()}
        elif info.Key == b"VarFileInfo":
            for var in info.Var:
                translations.extend(var.entry.values())
    expect("string tables", [t.upper() for t in tables], ["040904B0"])
    internal = f"Ornlib {bits}bit Debug version" if debug else f"Ornlib {bits} bit"
    expect("strings", next(iter(tables.values())), {
        "FileDescription": "Base manager",
        "FileVersion": FILE_VERSION_TEXT,
        "InternalName": internal,
        "OriginalFilename": file_name,
        "ProductName": "Ornlib",
        "ProductVersion": PRODUCT_VERSION_TEXT,
    })
    expect("translation", translations, ["0x0409 0x04b0"])


def check_elf(path, debug, exports):
    out = subprocess.run(["nm", "-D", "--defined-only", "--format=posix", path],
                         check=True, capture_output=True, text=True).stdout
    names = sorted(line.split()[0] for line in out.splitlines()
                   if line.split()[1] in ("T", "W", "D", "B", "R", "V", "i"))
    expect("dynamic symbols", names, sorted(e.split("@")[0] for e in exports))
    dyn = subprocess.run(["readelf", "-d", path], check=True, capture_output=True, text=True).stdout
    soname = [line.split("[")[1].rstrip("]") for line in dyn.splitlines() if "(SONAME)" in line]
    letter = "D" if debug else "R"
    expect("soname", soname, [f"libOrnlib{letter}.so.{VERSION[0]}"])
    # Thread-local data would keep a host from loading and unloading the library
    # freely: the static TLS block it takes is given back only in order.
    expect("STATIC_TLS flag", [line for line in dyn.splitlines() if "STATIC_TLS" in line], [])
    segments = subprocess.run(["readelf", "-lW", path], check=True, capture_output=True, text=True).stdout
    expect("TLS segment", [line.split()[0] for line in segments.splitlines() if line.split()[:1] == ["TLS"]], [])
    folder = os.path.dirname(path)
    link = os.path.join(folder, f"libOrnlib{letter}.so")
    expect("file behind the link name", os.path.basename(os.path.realpath(link)),
           f"libOrnlib{letter}.so." + ".".join(map(str, VERSION)))
    if os.environ.get("ORN_HARDENED") == "1":
        check_hardening(path, dyn)


def check_hardening(path, dyn):
    """Hardened as dpkg-buildflags hardens Debian's binaries, as lintian and
    hardening-check judge them: read-only relocations bound at load time and the
    stack protector. (It calls no checked function of the C library, which
    _FORTIFY_SOURCE would give: see cmake/debian/runtime.lintian-overrides.in.)"""
    segments = subprocess.run(["readelf", "-l", "-W", path], check=True, capture_output=True, text=True).stdout
    expect("GNU_RELRO segment (-z relro)", "GNU_RELRO" in segments, True)
    flags = " ".join(line for line in dyn.splitlines() if "(FLAGS" in line)
    expect("bound at load time (-z now)", "BIND_NOW" in flags or " NOW" in flags, True)
    out = subprocess.run(["nm", "-D", "--undefined-only", "--format=posix", path],
                         check=True, capture_output=True, text=True).stdout
    imports = {line.split()[0].split("@")[0] for line in out.splitlines()}
    expect("stack protector (__stack_chk_fail)", "__stack_chk_fail" in imports, True)


def sections(path):
    """The section names of a PE or ELF file, as binutils' objdump reads them."""
    out = subprocess.run(["objdump", "-h", path], check=True, capture_output=True, text=True).stdout
    rows = [line.split() for line in out.splitlines()]
    return [row[1] for row in rows if len(row) > 1 and row[0].isdigit()]


def debuglink(path):
    """The file name and CRC that the .gnu_debuglink section of path holds."""
    with tempfile.TemporaryDirectory() as tmp:
        section = os.path.join(tmp, "debuglink")
        subprocess.run(["objcopy", "--dump-section", ".gnu_debuglink=" + section, path,
                        os.path.join(tmp, "copy")], check=True, capture_output=True)
        with open(section, "rb") as f:
            data = f.read()
    # The name, zero-terminated and padded to four bytes, then its CRC-32.
    name = data.split(b"\0", 1)[0]
    offset = (len(name) + 4) // 4 * 4
    return name.decode(), int.from_bytes(data[offset:offset + 4], "little")


def check_split(path, debug):
    """A release build is stripped and names its debug file; a debug build keeps all."""
    debug_sections = [s for s in sections(path) if s.startswith(".debug_")]
    if debug:
        expect("debug build keeps its debug information", bool(debug_sections), True)
        return
    expect("debug sections left in the release binary", debug_sections, [])
    name, crc = debuglink(path)
    expect("debug link", name, os.path.basename(path) + ".debug")
    debug_file = os.path.join(os.path.dirname(path), name)
    with open(debug_file, "rb") as f:
        expect("CRC of the debug file matches the link", zlib.crc32(f.read()), crc)
    expect("debug file holds .debug_info", ".debug_info" in sections(debug_file), True)


def main():
    global VERSION, PRODUCT_VERSION, FILE_VERSION_TEXT, PRODUCT_VERSION_TEXT
    path, debug = sys.argv[1], sys.argv[2] == "1"
    VERSION = tuple(int(part) for part in sys.argv[3].split("."))
    PRODUCT_VERSION = VERSION[:2] + (0, 0)
    FILE_VERSION_TEXT, PRODUCT_VERSION_TEXT = sys.argv[4], sys.argv[5]
    exports = EXPORTS
    with open(path, "rb") as f:
        magic = f.read(4)
    if magic[:2] == b"MZ":
        check_pe(path, debug, exports)
    elif magic == b"\x7fELF":
        check_elf(path, debug, exports)
    else:
        fail(f"{path}: neither PE nor ELF")
    if os.environ.get("ORN_SPLIT_DEBUG_INFO", "1") == "1" or debug:
        check_split(path, debug)


if __name__ == "__main__":
    main()

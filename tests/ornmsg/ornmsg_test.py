#!/usr/bin/python3
"""Runs the built ornmsg on small message files and compares its exit status,
standard output and standard error byte for byte, one row per case. Then fixes every
fixture and compares, through the built library itself (catalog_probe), what the
fixed file hands out with what the chosen reading of the original hands out; checks
the SARIF log against its schema; and, where ornmsg has po import, takes a file
through gettext's own tools and back.

usage: ornmsg_test.py [--list | [--test NAME]...] --probe CATALOG_PROBE [--corpus DIR]
                      [--sarif-schema FILE] [--homepage URL] [--po] [--man PAGE]
                      [--completion FILE] -- ORNMSG [EMULATOR...]

Each row of CASES and each check of its own is a test with a name: COMMAND/CASE for
a row (the row's command, and its description in lower case with dashes), a short
name for a check. --list prints the names of this build's tests, one a line (the
build registers each as the CTest test ornmsg/NAME); --test runs those named, and
without it every test runs. The exit status is 1 when a test failed, 77 when every
test was skipped (the build's SKIP_RETURN_CODE), and 0 otherwise.
"""
import argparse
import errno
import json
import os
import re
import shlex
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading

BOM = b"\xef\xbb\xbf"
USAGE_HINT = "Try 'ornmsg --help'.\n"
HERE = os.path.dirname(os.path.abspath(__file__))


def project_version():
    """The version as public/Ornlib.h writes it, part by part."""
    with open(os.path.join(HERE, "..", "..", "public", "Ornlib.h"), encoding="utf-8") as f:
        text = f.read()
    return ".".join(re.search(rf"^#define ORNLIB_VERSION_{part} +([0-9]+)$", text, re.M).group(1)
                    for part in ("MAJOR", "MINOR", "PATCH", "TWEAK"))


VERSION = project_version()

# A file that mixes UTF-8 and Windows-1252 texts, with markup and a control character.
MIXED = (b"1=plain ASCII\n"
         b"2=UTF-8: caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\n"
         b"4=Windows-1252: caf\xe9 \x80 5\n"
         b"5=two<br/>lines and a marker???, gone\n"
         b"7=quote \" backslash \\ tab\tend\n"
         b"8=a<br???/>b\n"
         b"9=\n")

TWO = "1=a\n2=Caf\u00e9<br/>x\n"   # the text of the 16- and 32-bit fixtures
UTF16LE = b"\xff\xfe" + TWO.encode("utf-16-le")
UTF16BE = b"\xfe\xff" + TWO.encode("utf-16-be")
UTF16LE_NO_BOM = TWO.encode("utf-16-le")
UTF32LE = b"\xff\xfe\x00\x00" + TWO.encode("utf-32-le")
UTF32BE = b"\x00\x00\xfe\xff" + TWO.encode("utf-32-be")
WIDE_FIXTURES = {UTF16LE: "utf-16", UTF16BE: "utf-16", UTF16LE_NO_BOM: "utf-16-le",
                 UTF32LE: "utf-32", UTF32BE: "utf-32"}

CTRL_Z = b"1=a\n2=b\x1a\n3=c\n"        # the builds disagree on 2 and 3
FIX_ME = (BOM + b"1=One\n2=caf\xe9<br/>x\n3=lit<br???/>eral\n\n+04=four\r\n5=end\r\r\n")
FIX_ME_OUT = b"1=One\n2=caf\xc3\xa9<br/>x\n3=lit<br???/>eral\n4=four\n"
FIX_ME_ERR = ("m.txt:1: note: the UTF-8 byte order mark is dropped, so that line 1 is read as the line it is\n"
              "m.txt:6: warning: message 5 ends with a carriage return, which no file with LF or CR LF line "
              "ends can hold (it would be read as part of the line end); it is left out [cr-at-end]\n")


def summary(name, lines, messages, errors, warnings, windows=None):
    loaded = f"{messages} message{'' if messages == 1 else 's'} loaded"
    if windows is not None:
        loaded += f" on POSIX, {windows} on Windows"
    return (f"{name}: {lines} line{'' if lines == 1 else 's'}, {loaded}, "
            f"{errors} error{'' if errors == 1 else 's'}, {warnings} warning{'' if warnings == 1 else 's'}\n")


def S(lines, messages, errors, warnings, windows=None):
    return summary("m.txt", lines, messages, errors, warnings, windows)


# Texts that are C format strings by po export's rule (2, 3, 4, 12) and texts that
# are not: a space after "%", "%%" alone, a stray "%" beside a directive, a size or
# conversion outside the rule, numbered and unnumbered directives mixed.
FORMATS = (b"1=100% sure\n2=%s of %d\n3=%1$s has %2$ld\n4=%-+#08.3f and %5x %X %o %c %p %hu %e %g %i\n"
           b"5=50%% done\n6=%s at 100% now\n7=% d\n8=%lld\n9=%s %1$s\n10=%a\n11=%*d\n12=%%%s%%\n")

PO_DE = ("msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
         "msgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Eins\"\n\n#, fuzzy\nmsgctxt \"2\"\nmsgid \"Two\"\nmsgstr \"Zwei\"\n").encode()
NOTHING = "m.txt: error: no message loads from this file, though it is not empty [nothing-loads]\n"
OUTDATED = ("is made for another text than the template now holds (merge the PO file with a new export: msgmerge "
            "OLD.po NEW.pot); the original text is kept [outdated]")


def po_entries(*entries):
    """A UTF-8 PO file with a header (lines 1 to 3), then one entry of four lines per
    (context, msgid, msgstr), and #, c-format above those with a fourth item true:
    so the entries without a flag begin on lines 5, 9, 13 and so on."""
    text = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    for entry in entries:
        flag = "#, c-format\n" if len(entry) > 3 and entry[3] else ""
        text += f"\n{flag}msgctxt \"{entry[0]}\"\nmsgid \"{entry[1]}\"\nmsgstr \"{entry[2]}\"\n"
    return text.encode()


def WIDE(encoding, name):
    """check's one error about a 16- or 32-bit file."""
    return (f"m.txt: error: the file is in {encoding}, but the library reads message files as 8-bit text, so "
            f"nothing loads as meant; save it as UTF-8, or convert it with ornmsg fix [{name}]\n")
CTRL_Z_HERE = "a byte 0x1A ends the file here for the Windows build, but the POSIX builds read on"


# The locale under which the Windows build runs in each ANSI code page: Wine takes
# the code page from the locale's name (scripts/setup.sh makes the locales). A row
# with "codepage" runs the Windows build so, and gives the others --code-page=N.
CODE_PAGE_LOCALES = {932: "ja_JP.UTF-8", 1251: "ru_RU.UTF-8", 1253: "el_GR.UTF-8"}

PO_932 = ("msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
          "msgctxt \"1\"\nmsgid \"\u3042\"\nmsgstr \"A\"\n").encode()


def J(document):
    """A JSON document as ornmsg writes it: indented by two spaces, UTF-8 kept."""
    return json.dumps(document, indent=2, ensure_ascii=False) + "\n"


def folder_reason(windows):
    return "Permission denied" if windows else "Is a directory"


# name, files, arguments, exit status, standard output, standard error, and extras:
# "stdin" (bytes), "after" (files that must then hold these bytes), "windows" or
# "posix" (the case runs on that platform's ornmsg only). A standard error given as
# a function of "is this the Windows build" is called with it.
CASES = [
    # ---- check: what the loader reports -----------------------------------------
    ("clean file",
     {"m.txt": b"1=One\n2=Two\n10=Ten\n"}, ["check", "m.txt"], 0, "", S(3, 3, 0, 0)),
    ("empty file",
     {"m.txt": b""}, ["check", "m.txt"], 0, "",
     "m.txt: warning: the file is empty; no message loads from it [empty-file]\n" + S(0, 0, 0, 1)),
    ("one line without a line feed",
     {"m.txt": b"1=One"}, ["check", "m.txt"], 0, "", S(1, 1, 0, 0)),
    ("CR LF line ends",
     {"m.txt": b"1=One\r\n\r\n2=Two\r\n"}, ["check", "m.txt"], 0, "",
     "m.txt:2: warning: empty line: no message number; the line is skipped [empty-line]\n" + S(3, 2, 0, 1)),
    ("empty line",
     {"m.txt": b"1=One\n\n2=Two\n"}, ["check", "m.txt"], 0, "",
     "m.txt:2: warning: empty line: no message number; the line is skipped [empty-line]\n" + S(3, 2, 0, 1)),
    ("empty line with --werror: an error, labelled as compilers do",
     {"m.txt": b"1=One\n\n2=Two\n"}, ["check", "--werror", "m.txt"], 1, "",
     "m.txt:2: error: empty line: no message number; the line is skipped [-Werror=empty-line]\n" + S(3, 2, 1, 0)),
    ("nothing before the equals sign",
     {"m.txt": b"=text\n3=x\n"}, ["check", "m.txt"], 0, "",
     "m.txt:1: warning: no message number before \"=\"; the line is skipped [no-number]\n" + S(2, 1, 0, 1)),
    ("words instead of a number, with and without an equals sign",
     {"m.txt": b"1=x\nabc=def\n- 5=x\njust text\n"}, ["check", "m.txt"], 0, "",
     "m.txt:2: warning: the line does not begin with a message number; it is skipped [no-number]\n"
     "m.txt:3: warning: the line does not begin with a message number; it is skipped [no-number]\n"
     "m.txt:4: warning: the line does not begin with a message number; it is skipped [no-number]\n"
     + S(4, 1, 0, 3)),
    ("largest number and one beyond",
     {"m.txt": b"2147483647=max\n2147483648=over\n"}, ["check", "m.txt"], 0, "",
     "m.txt:2: warning: message number 2147483648 is too large (the largest is 2147483647); "
     "the line is skipped [number-range]\n" + S(2, 1, 0, 1)),
    ("too large behind spaces, sign and leading zeros: nothing loads",
     {"m.txt": b" +0000099999999999x=big\n"}, ["check", "m.txt"], 1, "",
     "m.txt:1: warning: message number 99999999999 is too large (the largest is 2147483647); "
     "the line is skipped [number-range]\n" + NOTHING + S(1, 0, 1, 1)),
    ("too small for 32 bits",
     {"m.txt": b"-2147483649=x\n1=a\n"}, ["check", "m.txt"], 0, "",
     "m.txt:1: warning: message number -2147483649 is too small for 32 bits; the line is skipped "
     "[number-range]\n" + S(2, 1, 0, 1)),
    ("byte order mark",
     {"m.txt": BOM + b"1=One\n2=Two\n"}, ["check", "m.txt"], 0, "",
     "m.txt:1: warning: the file begins with a UTF-8 byte order mark, which the loader reads as part "
     "of line 1; the line has no message number and is skipped [bom]\n" + S(2, 1, 0, 1)),
    ("byte order mark on a later line is only a malformed line",
     {"m.txt": b"1=One\n" + BOM + b"2=Two\n"}, ["check", "m.txt"], 0, "",
     "m.txt:2: warning: the line does not begin with a message number; it is skipped [no-number]\n"
     + S(2, 1, 0, 1)),
    ("number out of order, lines lost after it",
     {"m.txt": b"1=a\n\n5=b\n3=c\n6=d\n7=e\n"}, ["check", "m.txt"], 1, "",
     "m.txt:2: warning: empty line: no message number; the line is skipped [empty-line]\n"
     "m.txt:4: error: message number 3 is not above 5 on line 3; the load stops here, so this line "
     "and the 2 lines after it are lost [out-of-order]\n" + S(6, 2, 1, 1)),
    ("repeated number on the last line, no line feed: a note at the first",
     {"m.txt": b"1=a\n2=b\n2=c"}, ["check", "m.txt"], 1, "",
     "m.txt:3: error: message number 2 is not above 2 on line 2; the load stops here, so this line "
     "is lost [duplicate]\n"
     "m.txt:2: note: message number 2 is first defined here\n" + S(3, 2, 1, 0)),
    ("duplicate far from its first line",
     {"m.txt": b"7=a\n8=b\n\n9=c\n7=d\nx\n"}, ["check", "m.txt"], 1, "",
     "m.txt:3: warning: empty line: no message number; the line is skipped [empty-line]\n"
     "m.txt:5: error: message number 7 is not above 9 on line 4; the load stops here, so this line "
     "and the 1 line after it are lost [duplicate]\n"
     "m.txt:1: note: message number 7 is first defined here\n" + S(6, 3, 1, 1)),
    ("one line lost after the error",
     {"m.txt": b"4=a\n+004=b\nmalformed after the stop\n"}, ["check", "m.txt"], 1, "",
     "m.txt:2: error: message number 4 is not above 4 on line 1; the load stops here, so this line "
     "and the 1 line after it are lost [duplicate]\n"
     "m.txt:1: note: message number 4 is first defined here\n" + S(3, 1, 1, 0)),
    ("negative first number",
     {"m.txt": b"x\n-1=a\n1=b\n"}, ["check", "m.txt"], 1, "",
     "m.txt:1: warning: the line does not begin with a message number; it is skipped [no-number]\n"
     "m.txt:2: error: message number -1 is negative; the load stops here, so this line and the "
     "1 line after it are lost [negative]\n" + NOTHING + S(3, 0, 2, 1)),
    ("negative number later",
     {"m.txt": b"3=A\n -7 =B\n"}, ["check", "m.txt"], 1, "",
     "m.txt:2: error: message number -7 is not above 3 on line 1; the load stops here, so this line "
     "is lost [negative]\n" + S(2, 1, 1, 0)),
    ("ANSI texts pass without --utf8",
     {"m.txt": MIXED}, ["check", "m.txt"], 0, "", S(7, 7, 0, 0)),
    ("ANSI texts with --utf8",
     {"m.txt": MIXED}, ["check", "--utf8", "m.txt"], 0, "",
     "m.txt:3: warning: message 4 is not valid UTF-8 and will be read in the ANSI code page: "
     "\"Windows-1252: café € 5\" in code page 1252 [not-utf8]\n"
     + S(7, 7, 0, 1)),
    ("--utf8 after the file name, and --werror",
     {"m.txt": b"1=caf\xe9\n2=ok\n3=\xc3\n"}, ["check", "m.txt", "--werror", "--utf8"], 1, "",
     "m.txt:1: error: message 1 is not valid UTF-8 and will be read in the ANSI code page: \"café\" in code "
     "page 1252 [-Werror=not-utf8]\n"
     "m.txt:3: error: message 3 is not valid UTF-8 and will be read in the ANSI code page: \"Ã\" in code page "
     "1252 [-Werror=not-utf8]\n"
     + S(3, 3, 2, 0)),
    ("several files, one with an error",
     {"a.txt": b"1=a\n", "b.txt": b"2=b\n1=a\n"}, ["check", "a.txt", "b.txt"], 1, "",
     summary("a.txt", 1, 1, 0, 0) +
     "b.txt:2: error: message number 1 is not above 2 on line 1; the load stops here, so this line "
     "is lost [out-of-order]\n" + summary("b.txt", 2, 1, 1, 0)),
    ("file name outside ASCII",
     {"Grüße.txt": b"1=a\n\n"}, ["check", "Grüße.txt"], 0, "",
     "Grüße.txt:2: warning: empty line: no message number; the line is skipped [empty-line]\n"
     + summary("Grüße.txt", 2, 1, 0, 1)),

    # ---- check: what only some builds load, and files nothing loads as meant ----
    ("a byte 0x1A: the builds disagree",
     {"m.txt": CTRL_Z}, ["check", "m.txt"], 0, "",
     f"m.txt:2: warning: {CTRL_Z_HERE}, so they disagree on messages 2 and 3 [ctrl-z]\n" + S(3, 3, 0, 1, 2)),
    ("--werror=ctrl-z makes that warning an error, and no other",
     {"m.txt": CTRL_Z + b"\n"}, ["check", "--werror=ctrl-z", "m.txt"], 1, "",
     f"m.txt:2: error: {CTRL_Z_HERE}, so they disagree on messages 2 and 3 [-Werror=ctrl-z]\n"
     "m.txt:4: warning: empty line: no message number; the line is skipped [empty-line]\n" + S(4, 3, 1, 1, 2)),
    ("--werror in JSON: severity error, counted as an error",
     {"m.txt": b"1=a\n\n"}, ["check", "--werror=empty-line", "--format=json", "m.txt"], 1,
     J({"version": VERSION, "format": 1, "files": [
         {"file": "m.txt", "readable": True, "lines": 2, "messages": {"windows": 1, "posix": 1}, "errors": 1,
          "warnings": 0, "fails": True, "diagnostics": [
              {"line": 2, "severity": "error", "name": "empty-line",
               "message": "empty line: no message number; the line is skipped", "notes": []}]}]}), ""),
    ("a byte 0x1A at the end, as old editors write it",
     {"m.txt": b"1=a\n2=b\n\x1a"}, ["check", "m.txt"], 0, "",
     "m.txt:3: warning: the line does not begin with a message number; it is skipped [no-number]\n"
     f"m.txt:3: warning: {CTRL_Z_HERE}; both load the same messages [ctrl-z]\n" + S(3, 2, 0, 2)),
    ("after a byte 0x1A only the POSIX builds stop at a duplicate",
     {"m.txt": b"1=a\n\x1a\n1=b\n"}, ["check", "m.txt"], 1, "",
     "m.txt:2: warning: the line does not begin with a message number; it is skipped [no-number]\n"
     f"m.txt:2: warning: {CTRL_Z_HERE}; both load the same messages [ctrl-z]\n"
     "m.txt:3: error: message number 1 is not above 1 on line 1; the load stops here, so this line "
     "is lost [duplicate]\n"
     "m.txt:1: note: message number 1 is first defined here\n" + S(3, 1, 1, 2)),
    ("a byte 0x1A first: the Windows build loads nothing",
     {"m.txt": b"\x1a\n1=a\n"}, ["check", "m.txt"], 1, "",
     "m.txt:1: warning: the line does not begin with a message number; it is skipped [no-number]\n"
     f"m.txt:1: warning: {CTRL_Z_HERE}, so they disagree on message 1 [ctrl-z]\n"
     "m.txt: error: the Windows build loads no message from this file, though it is not empty "
     "[nothing-loads]\n" + S(2, 1, 1, 2, 0)),
    ("carriage returns alone as line ends",
     {"m.txt": b"1=a\r2=b\r3=c\r"}, ["check", "m.txt"], 0, "",
     "m.txt:1: warning: the file ends its lines with carriage returns alone, which no build takes for line "
     "ends: the whole file is one line [lone-cr]\n" + S(1, 1, 0, 1)),
    ("carriage returns inside lines",
     {"m.txt": b"1=a\rb\n2=c\r\r\n3=x\ry\rz\n4=d\r"}, ["check", "m.txt"], 0, "",
     "m.txt:1: warning: a carriage return not followed by a line feed ends no line; it stays in this one "
     "[lone-cr]\n"
     "m.txt:2: warning: a carriage return not followed by a line feed ends no line; it stays in this one "
     "[lone-cr]\n"
     "m.txt:3: warning: 2 carriage returns not followed by a line feed end no line; they stay in this one "
     "[lone-cr]\n"
     "m.txt:4: warning: a carriage return not followed by a line feed ends no line; it stays in this one "
     "[lone-cr]\n" + S(4, 4, 0, 4)),
    ("a zero byte cuts a text short",
     {"m.txt": b"1=ab\x00cd\n2=x\n"}, ["check", "m.txt"], 0, "",
     "m.txt:1: warning: message 1 holds a zero byte; the library hands out its text only up to it: \"ab\" "
     "[nul]\n" + S(2, 2, 0, 1)),
    ("characters between the number and the equals sign",
     {"m.txt": b"14abc=x\n15 Hello\n16 =y\n17\x01\xe9=z\n"}, ["check", "m.txt"], 0, "",
     "m.txt:1: warning: the characters \"abc\" between message number 14 and \"=\" are ignored "
     "[number-suffix]\n"
     "m.txt:2: warning: the characters \" Hello\" after message number 15 are ignored, and the line has no "
     "\"=\", so the message is empty [number-suffix]\n"
     "m.txt:3: warning: the characters \" \" between message number 16 and \"=\" are ignored "
     "[number-suffix]\n"
     "m.txt:4: warning: the characters \"\\x01\\xe9\" between message number 17 and \"=\" are ignored "
     "[number-suffix]\n" + S(4, 4, 0, 4)),
    ("numbers with a sign, leading zeros or white space",
     {"m.txt": b"+7=a\n008=b\n 9=c\n\t+010=d\n0=e\n"}, ["check", "m.txt"], 1, "",
     "m.txt:1: warning: message number 7 is written \"+7\", with a sign; write it as 7 [number-form]\n"
     "m.txt:2: warning: message number 8 is written \"008\", with leading zeros; write it as 8 [number-form]\n"
     "m.txt:3: warning: message number 9 is written \" 9\", after white space; write it as 9 [number-form]\n"
     "m.txt:4: warning: message number 10 is written \"\\t+010\", after white space, with a sign and with "
     "leading zeros; write it as 10 [number-form]\n"
     "m.txt:5: error: message number 0 is not above 10 on line 4; the load stops here, so this line is "
     "lost [out-of-order]\n" + S(5, 4, 1, 4)),
    ("UTF-16 with a byte order mark",
     {"m.txt": UTF16LE}, ["check", "m.txt"], 1, "",
     WIDE("UTF-16 (little-endian, with a byte order mark)", "utf-16") + S(3, 0, 1, 0)),
    ("UTF-16 big-endian",
     {"m.txt": UTF16BE}, ["check", "m.txt"], 1, "",
     WIDE("UTF-16 (big-endian, with a byte order mark)", "utf-16") + S(2, 0, 1, 0)),
    ("UTF-16 told by its zero bytes",
     {"m.txt": UTF16LE_NO_BOM}, ["check", "m.txt"], 1, "",
     WIDE("UTF-16 (little-endian, told by its zero bytes)", "utf-16") + S(3, 1, 1, 0)),
    ("UTF-32",
     {"m.txt": UTF32LE}, ["check", "m.txt"], 1, "",
     WIDE("UTF-32 (little-endian, with a byte order mark)", "utf-32") + S(3, 0, 1, 0)),

    # ---- check: options ----------------------------------------------------------
    ("--no-warn drops warnings by name",
     {"m.txt": b"\n+1=a\n\n2=b\x00c\n"}, ["check", "--no-warn=empty-line,number-form", "m.txt"], 0, "",
     "m.txt:4: warning: message 2 holds a zero byte; the library hands out its text only up to it: \"b\" "
     "[nul]\n" + S(4, 2, 0, 1)),
    ("--quiet prints only the problems",
     {"a.txt": b"1=a\n", "b.txt": b"1=a\n\n"}, ["check", "-q", "a.txt", "b.txt"], 0, "",
     "b.txt:2: warning: empty line: no message number; the line is skipped [empty-line]\n"),
    ("--no-warn cannot turn off an error", {"m.txt": b"1=a\n"}, ["check", "--no-warn=duplicate", "m.txt"], 2, "",
     "ornmsg: 'duplicate' is an error, which --no-warn cannot turn off\n" + USAGE_HINT),
    ("unknown diagnostic name", {"m.txt": b"1=a\n"}, ["check", "--werror=empty-line,bogus", "m.txt"], 2, "",
     "ornmsg: unknown diagnostic name 'bogus' (ornmsg --help lists them)\n" + USAGE_HINT),
    ("unknown format", {"m.txt": b"1=a\n"}, ["check", "--format=xml", "m.txt"], 2, "",
     "ornmsg: unknown value 'xml' for --format; choose text, json or sarif\n" + USAGE_HINT),
    ("an option that needs a value, without one", {"m.txt": b"1=a\n"}, ["check", "--format", "m.txt"], 2, "",
     "ornmsg: '--format' needs a value; choose text, json or sarif\n" + USAGE_HINT),
    ("a flag with a value", {"m.txt": b"1=a\n"}, ["check", "--utf8=yes", "m.txt"], 2, "",
     "ornmsg: '--utf8' takes no value\n" + USAGE_HINT),
    ("--werror takes no names for compare", {"a.txt": b"1=a\n"}, ["compare", "--werror=missing", "a.txt", "a.txt"],
     2, "", "ornmsg: '--werror' takes no value for compare\n" + USAGE_HINT),
    ("check --format=json",
     {"a.txt": b"1=a\n2=b\n2=c\n", "b.txt": b"1=a\n"}, ["check", "--format=json", "a.txt", "none.txt", "b.txt"], 2,
     J({"version": VERSION, "format": 1, "files": [
         {"file": "a.txt", "readable": True, "lines": 3, "messages": {"windows": 2, "posix": 2}, "errors": 1,
          "warnings": 0, "fails": True, "diagnostics": [
              {"line": 3, "severity": "error", "name": "duplicate",
               "message": "message number 2 is not above 2 on line 2; the load stops here, so this line is lost",
               "notes": [{"line": 2, "message": "message number 2 is first defined here"}]}]},
         {"file": "none.txt", "readable": False, "reason": "No such file or directory"},
         {"file": "b.txt", "readable": True, "lines": 1, "messages": {"windows": 1, "posix": 1}, "errors": 0,
          "warnings": 0, "fails": False, "diagnostics": []}]}),
     "ornmsg: none.txt: cannot read the file: No such file or directory\n"),

    ("a file name that is not UTF-8 is escaped in JSON, never copied raw",
     {"caf\udce9 \u00e9.txt": b"1=a\n\n"}, ["check", "--format=json", "-q", "caf\udce9 \u00e9.txt"], 0,
     J({"version": VERSION, "format": 1, "files": [
         {"file": "caf\\xe9 \u00e9.txt", "readable": True, "lines": 2, "messages": {"windows": 1, "posix": 1},
          "errors": 0, "warnings": 1, "fails": False, "diagnostics": [
              {"line": 2, "severity": "warning", "name": "empty-line",
               "message": "empty line: no message number; the line is skipped", "notes": []}]}]}),
     "", {"posix": True}),

    ("a name with the byte 0xFF and one with the text \\xff stay two names in JSON",
     {"\udcff.txt": b"1=a\n", "\\xff.txt": b"1=a\n", "\\x.txt": b"1=a\n", "a\\b.txt": b"1=a\n"},
     ["check", "--format=json", "-q", "\udcff.txt", "\\xff.txt", "\\x.txt", "a\\b.txt"], 0,
     J({"version": VERSION, "format": 1, "files": [
         {"file": name, "readable": True, "lines": 1, "messages": {"windows": 1, "posix": 1}, "errors": 0,
          "warnings": 0, "fails": False, "diagnostics": []}
         for name in ("\\xff.txt", "\\x5cxff.txt", "\\x5cx.txt", "a\\b.txt")]}),
     "", {"posix": True}),

    # ---- compare ------------------------------------------------------------------
    ("compare: numbered directives may be reordered, and \"100% sure\" is no directive",
     {"src.txt": b"1=%s has %d files\n2=100% sure\n", "de.txt": b"1=%2$d Dateien hat %1$s\n2=zu 100 % sicher\n"},
     ["compare", "src.txt", "de.txt"], 0, "",
     "de.txt: 2 messages, compared with the 2 of src.txt: 0 errors, 0 warnings\n"),
    ("compare: missing and extra messages, directives in another number, kind or order",
     {"src.txt": b"1=File %s not found\n2=%s has %d files\n3=Done\n5=%d of %d\n7=%ld\n8=%s %d\n",
      "de.txt": b"1=Datei %s fehlt\n2=%d Dateien hat %s\n4=Extra\n5=%d von %d %s\n7=%d\n8=%1$s %d\n"},
     ["compare", "src.txt", "de.txt"], 1, "",
     "de.txt:2: error: message 2 takes its arguments in another order (%d, %s) than src.txt (%s, %d); number "
     "them to reorder them (%2$d, %1$s) [directives]\n"
     "src.txt:2: note: message 2 of the source is here\n"
     "de.txt: warning: message 3 of src.txt is missing [missing]\n"
     "src.txt:3: note: message 3 is here\n"
     "de.txt:3: warning: message 4 is not in src.txt [extra]\n"
     "de.txt:4: error: message 5 takes 3 arguments (%d, %d, %s) but 2 in src.txt (%d, %d) [directives]\n"
     "src.txt:4: note: message 5 of the source is here\n"
     "de.txt:5: error: message 7 takes argument 1 as another kind than src.txt (%d against %ld) [directives]\n"
     "src.txt:5: note: message 7 of the source is here\n"
     "de.txt:6: error: message 8 mixes numbered and unnumbered directives (%1$s, %d), which printf does not "
     "allow [directives]\n"
     "src.txt:6: note: message 8 of the source is here\n"
     "de.txt: 6 messages, compared with the 6 of src.txt: 4 errors, 2 warnings\n"),
    ("compare --werror: a missing message fails the run",
     {"src.txt": b"1=a\n2=b\n", "de.txt": b"1=A\n", "fr.txt": b"1=A\n2=B\n"},
     ["compare", "--werror", "-q", "src.txt", "de.txt", "fr.txt"], 1, "",
     "de.txt: error: message 2 of src.txt is missing [-Werror=missing]\n"
     "src.txt:2: note: message 2 is here\n"),
    ("compare --format=json",
     {"src.txt": b"1=%s\n", "de.txt": b"1=%d\n"}, ["compare", "--format=json", "src.txt", "de.txt", "none.txt"], 2,
     J({"version": VERSION, "format": 1, "source": {"file": "src.txt", "readable": True, "messages": 1, "errors": 0,
                                                    "warnings": 0, "fails": False, "diagnostics": []}, "files": [
         {"file": "de.txt", "readable": True, "messages": 1, "errors": 1, "warnings": 0, "fails": True,
          "diagnostics": [
              {"line": 1, "severity": "error", "name": "directives",
               "message": "message 1 takes argument 1 as another kind than src.txt (%d against %s)",
               "notes": [{"file": "src.txt", "line": 1, "message": "message 1 of the source is here"}]}]},
         {"file": "none.txt", "readable": False, "reason": "No such file or directory"}]}),
     "ornmsg: none.txt: cannot read the file: No such file or directory\n"),
    ("compare: a translation in UTF-16 is an error, as check has it",
     {"src.txt": b"1=a\n2=b\n", "de.txt": b"\xff\xfe" + "1=A\n2=B\n".encode("utf-16-le")},
     ["compare", "src.txt", "de.txt"], 1, "",
     WIDE("UTF-16 (little-endian, with a byte order mark)", "utf-16").replace("m.txt", "de.txt")
     + "de.txt: 2 messages, compared with the 2 of src.txt: 1 error, 0 warnings\n"),
    ("compare: a byte order mark is reported, as check has it, and --werror fails the run",
     {"src.txt": b"1=a\n2=b\n", "de.txt": BOM + b"1=A\n2=B\n"}, ["compare", "--werror", "src.txt", "de.txt"], 1, "",
     "de.txt:1: error: the file begins with a UTF-8 byte order mark, which the loader reads as part of line 1; the "
     "line has no message number and is skipped [-Werror=bom]\n"
     "de.txt: 2 messages, compared with the 2 of src.txt: 1 error, 0 warnings\n"),
    ("compare: a number that stops the load is an error, as check has it",
     {"src.txt": b"1=a\n2=b\n", "de.txt": b"1=A\n1=B\n2=C\n"}, ["compare", "src.txt", "de.txt"], 1, "",
     "de.txt:2: error: message number 1 is not above 1 on line 1; the load stops here, so this line and the 1 line "
     "after it are lost [duplicate]\n"
     "de.txt:1: note: message number 1 is first defined here\n"
     "de.txt: warning: message 2 of src.txt is missing [missing]\n"
     "src.txt:2: note: message 2 is here\n"
     "de.txt: 1 message, compared with the 2 of src.txt: 1 error, 1 warning\n"),
    ("compare: a byte 0x1A is reported, as check has it",
     {"src.txt": b"1=a\n2=b\n", "de.txt": b"1=A\n2=B\x1a\n"}, ["compare", "-q", "src.txt", "de.txt"], 0, "",
     f"de.txt:2: warning: {CTRL_Z_HERE}, so they disagree on message 2 [ctrl-z]\n"),
    ("compare: a source in UTF-16 is an error too",
     {"src.txt": b"\xff\xfe" + "1=a\n".encode("utf-16-le"), "de.txt": b"1=A\n"}, ["compare", "src.txt", "de.txt"], 1,
     "", WIDE("UTF-16 (little-endian, with a byte order mark)", "utf-16").replace("m.txt", "src.txt")
     + "de.txt: 1 message, compared with the 1 of src.txt: 0 errors, 0 warnings\n"),
    ("compare of a source that cannot be read", {"de.txt": b"1=a\n"}, ["compare", "none.txt", "de.txt"], 2, "",
     "ornmsg: none.txt: cannot read the file: No such file or directory\n"),
    ("compare needs a translation", {"src.txt": b"1=a\n"}, ["compare", "src.txt"], 2, "",
     "ornmsg: compare needs a SOURCE and at least one TRANSLATION\n" + USAGE_HINT),

    # ---- input: standard input, and the system's reasons -------------------------
    ("check standard input",
     {}, ["check", "-"], 0, "",
     "<stdin>:2: warning: empty line: no message number; the line is skipped [empty-line]\n"
     + summary("<stdin>", 2, 1, 0, 1), {"stdin": b"1=a\n\n"}),
    ("standard input twice reads the same bytes",
     {}, ["check", "-q", "-", "-"], 0, "",
     "<stdin>:2: warning: empty line: no message number; the line is skipped [empty-line]\n" * 2,
     {"stdin": b"1=a\n\n"}),
    ("--stdin-filename names standard input in diagnostics",
     {}, ["check", "--stdin-filename=messages/de.txt", "-"], 0, "",
     "messages/de.txt:2: warning: empty line: no message number; the line is skipped [empty-line]\n"
     + summary("messages/de.txt", 2, 1, 0, 1), {"stdin": b"1=a\n\n"}),
    ("--stdin-filename names standard input in JSON",
     {}, ["check", "--format=json", "--stdin-filename=de.txt", "-"], 0,
     J({"version": VERSION, "format": 1, "files": [
         {"file": "de.txt", "readable": True, "lines": 1, "messages": {"windows": 1, "posix": 1}, "errors": 0,
          "warnings": 0, "fails": False, "diagnostics": []}]}), "", {"stdin": b"1=a\n"}),
    ("check reads a pipe once",
     {}, ["check", "{pipe}"], 0, "",
     "{pipe}:2: warning: empty line: no message number; the line is skipped [empty-line]\n"
     "{pipe}: 2 lines, 1 message loaded, 0 errors, 1 warning\n", {"pipe": b"1=a\n\n", "posix": True}),
    ("get from standard input",
     {}, ["get", "-", "2", "1"], 0, "b\\nc\na\n", "", {"stdin": b"1=a\r\n2=b<br/>c\r\n"}),
    ("a file that cannot be read, among others",
     {"a.txt": b"2=b\n1=a\n"}, ["check", "missing.txt", "a.txt"], 2, "",
     "ornmsg: missing.txt: cannot read the file: No such file or directory\n"
     "a.txt:2: error: message number 1 is not above 2 on line 1; the load stops here, so this line "
     "is lost [out-of-order]\n" + summary("a.txt", 2, 1, 1, 0)),
    ("a folder is no message file",
     {"sub/m.txt": b"1=a\n"}, ["check", "sub"], 2, "",
     lambda windows: f"ornmsg: sub: cannot read the file: {folder_reason(windows)}\n"),
    ("a file in a missing folder",
     {}, ["dump", "nowhere/m.txt"], 2, "", "ornmsg: nowhere/m.txt: cannot read the file: No such file or directory\n"),

    # ---- get and dump -------------------------------------------------------------
    ("dump of a mixed file",
     {"m.txt": MIXED}, ["dump", "m.txt"], 0,
     "1=plain ASCII\n"
     "2=UTF-8: café 日本\n"
     "4=Windows-1252: café € 5\n"
     "5=two\\nlines and a marker, gone\n"
     "7=quote \" backslash \\\\ tab\\tend\n"
     "8=a<br/>b\n"
     "9=\n", ""),
    ("dump --json of a mixed file",
     {"m.txt": MIXED}, ["dump", "--json", "m.txt"], 0,
     J([{"number": 1, "line": 1, "encoding": "utf-8", "text": "plain ASCII"},
        {"number": 2, "line": 2, "encoding": "utf-8", "text": "UTF-8: café 日本"},
        {"number": 4, "line": 3, "encoding": "ansi", "text": "Windows-1252: café € 5"},
        {"number": 5, "line": 4, "encoding": "utf-8", "text": "two\nlines and a marker, gone"},
        {"number": 7, "line": 5, "encoding": "utf-8", "text": "quote \" backslash \\ tab\tend"},
        {"number": 8, "line": 6, "encoding": "utf-8", "text": "a<br/>b"},
        {"number": 9, "line": 7, "encoding": "utf-8", "text": ""}]), ""),
    ("dump of an empty file",
     {"m.txt": b""}, ["dump", "--json", "m.txt"], 0, "[]\n", ""),
    ("dump of either build's reading",
     {"m.txt": CTRL_Z}, ["dump", "--reading=windows", "m.txt"], 0, "1=a\n2=b\n", ""),
    ("dump of the POSIX builds' reading",
     {"m.txt": CTRL_Z}, ["dump", "--reading=posix", "m.txt"], 0, "1=a\n2=b\\x1a\n3=c\n", ""),
    ("get of a mixed file, fallback texts included",
     {"m.txt": MIXED}, ["get", "m.txt", "4", "2", "3", "-7", "9", "-2147483648"], 0,
     "Windows-1252: café € 5\n"
     "UTF-8: café 日本\n"
     "Msg3\n"
     "Msg-7\n"
     "\n"
     "Msg-2147483648\n", ""),
    ("get --json of a mixed file",
     {"m.txt": MIXED}, ["get", "--json", "m.txt", "4", "3", "5"], 0,
     J([{"number": 4, "found": True, "encoding": "ansi", "text": "Windows-1252: café € 5"},
        {"number": 3, "found": False, "encoding": "utf-8", "text": "Msg3"},
        {"number": 5, "found": True, "encoding": "utf-8", "text": "two\nlines and a marker, gone"}]), ""),
    ("get on a CR LF file with a control character",
     {"m.txt": b"1=bell\x07 and del\x7f\r\n2=cr\rinside\r\n"}, ["get", "m.txt", "1", "2"], 0,
     "bell\\x07 and del\\x7f\n"
     "cr\\rinside\n", ""),
    ("get on a file cut short by an error",
     {"m.txt": b"1=a\n3=c\n2=b\n4=d\n"}, ["get", "m.txt", "1", "3", "4"], 1,
     "a\nc\nMsg4\n",
     "ornmsg: m.txt:3: a message number out of order stops the load here; the messages after it are "
     "missing (see ornmsg check)\n"),
    ("get on a missing file",
     {}, ["get", "missing.txt", "1"], 2,
     "", "ornmsg: missing.txt: cannot read the file: No such file or directory\n"),

    # ---- fix ------------------------------------------------------------------------
    ("fix to standard output",
     {"m.txt": FIX_ME}, ["fix", "m.txt"], 1, FIX_ME_OUT.decode(),
     FIX_ME_ERR + "m.txt: 4 messages written, 1 left out, 1 line without a message dropped\n"),
    ("fix -o with CR LF, quietly",
     {"m.txt": FIX_ME}, ["fix", "--crlf", "-q", "m.txt", "-o", "out.txt"], 1, "", FIX_ME_ERR,
     {"after": {"out.txt": FIX_ME_OUT.replace(b"\n", b"\r\n"), "m.txt": FIX_ME}}),
    ("fix --in-place keeps a file that would lose a message",
     {"m.txt": FIX_ME}, ["fix", "--in-place", "m.txt"], 1, "",
     FIX_ME_ERR + "m.txt: not rewritten, since the fixed file would leave out what the original holds\n",
     {"after": {"m.txt": FIX_ME}}),
    ("fix --in-place of several files",
     {"a.txt": b"\xef\xbb\xbf1=a\r\n\r\n2=b", "b.txt": b"+1=x\n"}, ["fix", "--in-place", "a.txt", "b.txt"], 0, "",
     "a.txt:1: note: the UTF-8 byte order mark is dropped, so that line 1 is read as the line it is\n"
     "a.txt: 2 messages written, 1 line without a message dropped\n"
     "b.txt: 1 message written\n",
     {"after": {"a.txt": b"1=a\n2=b\n", "b.txt": b"1=x\n"}}),
    ("fix of a UTF-16 file",
     {"m.txt": UTF16BE}, ["fix", "m.txt"], 0, "1=a\n2=Café<br/>x\n",
     "m.txt: note: read as UTF-16 (big-endian, with a byte order mark)\nm.txt: 2 messages written\n"),
    ("fix of a UTF-32 file with a unit that is no character",
     {"m.txt": b"\xff\xfe\x00\x00" + "1=a\n2=Café<br/>x".encode("utf-32-le") + b"\x00\xd8\x00\x00" +
               "\n".encode("utf-32-le")},
     ["fix", "m.txt"], 0, "1=a\n2=Café<br/>x\ufffd\n",
     "m.txt: note: read as UTF-32 (little-endian, with a byte order mark)\n"
     "m.txt: warning: 1 unit of the file is no character (an unpaired surrogate, or a last unit cut short); "
     "each becomes U+FFFD [bad-unit]\n"
     "m.txt: 2 messages written\n"),
    ("fix where the builds disagree: the Windows reading, reported",
     {"m.txt": CTRL_Z}, ["fix", "m.txt"], 1, "1=a\n2=b\n",
     f"m.txt:2: warning: {CTRL_Z_HERE}, so they disagree on messages 2 and 3; fix takes the Windows build's "
     "reading (--reading=posix takes the other, --reading=windows settles for this one) [ctrl-z]\n"
     "m.txt: 2 messages written\n"),
    ("fix --reading=windows settles it",
     {"m.txt": CTRL_Z}, ["fix", "--reading=windows", "m.txt"], 0, "1=a\n2=b\n",
     f"m.txt:2: note: {CTRL_Z_HERE}, so they disagree on messages 2 and 3; fix takes the Windows build's "
     "reading, as asked\nm.txt: 2 messages written\n"),
    ("fix --reading=posix leaves out a text that holds 0x1A",
     {"m.txt": CTRL_Z}, ["fix", "--reading=posix", "m.txt"], 1, "1=a\n3=c\n",
     f"m.txt:2: note: {CTRL_Z_HERE}, so they disagree on messages 2 and 3; fix takes the POSIX builds' "
     "reading, as asked\n"
     "m.txt:2: warning: message 2 holds a byte 0x1A, which would end the file for the Windows build; it is "
     "left out [ctrl-z]\n"
     "m.txt: 2 messages written, 1 left out\n"),
    ("fix of a file with a trailing 0x1A",
     {"m.txt": b"1=a\r\n2=b\r\n\x1a"}, ["fix", "m.txt"], 0, "1=a\n2=b\n",
     f"m.txt:3: note: {CTRL_Z_HERE}; both load the same messages, and the byte goes\n"
     "m.txt: 2 messages written\n"),
    ("fix stops where the load stops",
     {"m.txt": b"1=a\n2=b\n2=c\n3=d\n"}, ["fix", "m.txt"], 1, "1=a\n2=b\n",
     "m.txt:3: error: message number 2 is not above 2 on line 2; the load stops here, so fix leaves out this "
     "line and the 1 line after it [duplicate]\n"
     "m.txt: 2 messages written\n"),
    ("fix keeps a carriage return inside a text, and says so",
     {"m.txt": b"1=a\rb\n2=\x00\n3=x\x00y\n"}, ["fix", "m.txt"], 0, "1=a\rb\n2=\n3=x\n",
     "m.txt:1: warning: message 1 keeps a carriage return inside its text, where it ends no line [lone-cr]\n"
     "m.txt: 3 messages written\n"),
    ("fix from standard input into a folder is refused",
     {"out/keep": b""}, ["fix", "-", "-o", "out"], 2, "",
     "ornmsg: -o FOLDER needs files, not standard input\n" + USAGE_HINT),
    ("fix of several files into a folder",
     {"a.txt": b"1=a\n", "sub/b.txt": b"01=b\n", "out/keep": b""}, ["fix", "-q", "a.txt", "sub/b.txt", "-o", "out"],
     0, "", "", {"after": {"out/a.txt": b"1=a\n", "out/b.txt": b"1=b\n"}}),
    # ---- fix: writing files safely -------------------------------------------------
    ("fix --in-place writes through no planted link named like a temporary",
     {"m.txt": b"+1=x\n", "victim.txt": b"keep\n"}, ["fix", "--in-place", "m.txt"], 0, "",
     "m.txt: 1 message written\n",
     {"links": {"m.txt.ornmsg-new": "victim.txt"},
      "after": {"m.txt": b"1=x\n", "victim.txt": b"keep\n"}, "after-links": {"m.txt.ornmsg-new": "victim.txt"},
      "listing": ["m.txt", "m.txt.ornmsg-new", "victim.txt"]}),
    ("fix --in-place of a symbolic link rewrites the file it names, beside it, and the link stays",
     {"sub/real.txt": b"+1=x\n"}, ["fix", "--in-place", "link.txt"], 0, "", "link.txt: 1 message written\n",
     {"links": {"link.txt": "sub/real.txt"}, "after": {"sub/real.txt": b"1=x\n"},
      "after-links": {"link.txt": "sub/real.txt"}, "listing": ["link.txt", "sub", "sub/real.txt"]}),
    ("fix --in-place keeps the permission bits",
     {"m.txt": b"+1=x\n"}, ["fix", "-q", "--in-place", "m.txt"], 0, "", "",
     {"modes": {"m.txt": 0o640}, "after": {"m.txt": b"1=x\n"}, "after-modes": {"m.txt": 0o640}, "posix": True}),
    ("fix --in-place refuses a named pipe before it reads or writes anything",
     {"m.txt": b"+1=x\n"}, ["fix", "--in-place", "m.txt", "p"], 2, "",
     "ornmsg: p is a named pipe (FIFO), not a regular file, and fix rewrites only regular files in place; "
     "nothing is written\n",
     {"make": {"p": "fifo"}, "after": {"m.txt": b"+1=x\n"}, "after-kinds": {"p": "fifo"}, "listing": ["m.txt", "p"]}),
    ("fix --in-place refuses a device node, and leaves it one",
     {}, ["fix", "--in-place", "d"], 2, "",
     "ornmsg: d is a character device, not a regular file, and fix rewrites only regular files in place; nothing "
     "is written\n", {"root": True, "make": {"d": "char-device"}, "after-kinds": {"d": "char-device"},
                      "listing": ["d"]}),
    # Windows tells no file identity of a device, so there -o writes to it as to any output.
    ("-o naming a device node that is the input refuses it too",
     {}, ["fix", "d", "-o", "d"], 2, "",
     "ornmsg: d is a character device, not a regular file, and fix rewrites only regular files in place; nothing "
     "is written\n", {"posix": True, "root": True, "make": {"d": "char-device"}, "after-kinds": {"d": "char-device"}}),
    ("fix --in-place refuses a socket",
     {}, ["fix", "--in-place", "s"], 2, "",
     "ornmsg: s is a socket, not a regular file, and fix rewrites only regular files in place; nothing is "
     "written\n", {"posix": True, "make": {"s": "socket"}, "after-kinds": {"s": "socket"}}),
    ("fix --in-place refuses a device of Windows by its name",
     {}, ["fix", "--in-place", "NUL"], 2, "",
     "ornmsg: NUL is a device, not a regular file, and fix rewrites only regular files in place; nothing is "
     "written\n", {"windows": True}),
    ("fix --in-place run by root keeps another user's owner and group, and the bits",
     {"m.txt": b"+1=x\n"}, ["fix", "-q", "--in-place", "m.txt"], 0, "", "",
     {"posix": True, "root": True, "owners": {"m.txt": (12345, 23456)}, "modes": {"m.txt": 0o640},
      "after": {"m.txt": b"1=x\n"}, "after-owners": {"m.txt": (12345, 23456)}, "after-modes": {"m.txt": 0o640}}),
    ("fix --in-place by a user who may not keep the group rewrites the file all the same, as sed -i does",
     {"m.txt": b"+1=x\n"}, ["fix", "-q", "--in-place", "m.txt"], 0, "", "",
     {"posix": True, "root": True, "user": 65534, "owners": {"m.txt": (65534, 23456)},
      "after": {"m.txt": b"1=x\n"}, "after-owners": {"m.txt": (65534, 65534)}}),
    ("fix --in-place keeps the ACL",
     {"m.txt": b"+1=x\n"}, ["fix", "-q", "--in-place", "m.txt"], 0, "", "",
     {"posix": True, "acl": {"m.txt": "u:12345:rw,g:23456:r"}, "after": {"m.txt": b"1=x\n"},
      "after-acl": {"m.txt": True}}),
    ("fix --in-place gives a file without an ACL none from the folder's default ACL",
     {"m.txt": b"+1=x\n"}, ["fix", "-q", "--in-place", "m.txt"], 0, "", "",
     {"posix": True, "default-acl": "u:12345:rwx", "after": {"m.txt": b"1=x\n"}, "after-acl": {"m.txt": False},
      "after-modes": {"m.txt": 0o644}}),
    ("a full disk during fix --in-place leaves the file whole and no temporary behind",
     {"m.txt": b"+1=" + b"x" * 3000 + b"\n"}, ["fix", "-q", "--in-place", "m.txt"], 2, "",
     "ornmsg: m.txt: cannot rewrite the file: No space left on device\n",
     {"small-fs": "64k", "after": {"m.txt": b"+1=" + b"x" * 3000 + b"\n"}, "listing": ["fill", "m.txt"]}),
    ("two inputs of one name into one folder: refused before anything is written",
     {"a/m.txt": b"1=a\n", "b/m.txt": b"1=b\n", "out/keep": b""}, ["fix", "a/m.txt", "b/m.txt", "-o", "out"], 2,
     "", "ornmsg: a/m.txt and b/m.txt would both be written to out/m.txt; nothing is written\n",
     {"listing": ["a", "a/m.txt", "b", "b/m.txt", "out", "out/keep"]}),
    ("a backslash is part of a POSIX name, also in -o FOLDER",
     {"a\\b.txt": b"+1=x\n", "out/keep": b""}, ["fix", "-q", "a\\b.txt", "-o", "out"], 0, "", "",
     {"posix": True, "after": {"out/a\\b.txt": b"1=x\n"}, "listing": ["a\\b.txt", "out", "out/a\\b.txt", "out/keep"]}),
    ("names that differ only by case collide on Windows",
     {"a/M.txt": b"1=a\n", "b/m.txt": b"1=b\n", "out/keep": b""}, ["fix", "a/M.txt", "b/m.txt", "-o", "out"], 2,
     "", "ornmsg: a/M.txt and b/m.txt would both be written to out/M.txt; nothing is written\n",
     {"windows": True, "listing": ["a", "a/M.txt", "b", "b/m.txt", "out", "out/keep"]}),
    ("names that differ only by case are two files on POSIX",
     {"a/M.txt": b"1=a\n", "b/m.txt": b"1=b\n", "out/keep": b""}, ["fix", "-q", "a/M.txt", "b/m.txt", "-o", "out"],
     0, "", "", {"posix": True, "after": {"out/M.txt": b"1=a\n", "out/m.txt": b"1=b\n"}}),
    ("an output that is another input, through a link: refused before anything is written",
     {"a.txt": b"+1=a\n", "b.txt": b"+1=b\n"}, ["fix", "a.txt", "b.txt", "-o", "out"], 2, "",
     "ornmsg: writing out/a.txt for a.txt would overwrite b.txt, which is to be fixed too; nothing is written\n",
     {"links": {"out/a.txt": "../b.txt"}, "after": {"a.txt": b"+1=a\n", "b.txt": b"+1=b\n"}}),
    ("-o naming the input gets the guard of --in-place",
     {"m.txt": b"1=a\n1=b\n"}, ["fix", "m.txt", "-o", "m.txt"], 1, "",
     "m.txt:2: error: message number 1 is not above 1 on line 1; the load stops here, so fix leaves out this line "
     "[duplicate]\n"
     "m.txt: not rewritten, since the fixed file would leave out what the original holds\n",
     {"after": {"m.txt": b"1=a\n1=b\n"}, "listing": ["m.txt"]}),
    ("-o naming the folder of the input gets it too",
     {"m.txt": b"1=a\n1=b\n"}, ["fix", "-q", "m.txt", "-o", "."], 1, "",
     "m.txt:2: error: message number 1 is not above 1 on line 1; the load stops here, so fix leaves out this line "
     "[duplicate]\n"
     "m.txt: not rewritten, since the fixed file would leave out what the original holds\n",
     {"after": {"m.txt": b"1=a\n1=b\n"}, "listing": ["m.txt"]}),
    ("-o naming the input, through a link, rewrites the file whole",
     {"m.txt": b"+1=a\n"}, ["fix", "-q", "m.txt", "-o", "link.txt"], 0, "", "",
     {"links": {"link.txt": "m.txt"}, "after": {"m.txt": b"1=a\n"}, "after-links": {"link.txt": "m.txt"},
      "listing": ["link.txt", "m.txt"]}),
    ("fix with both --in-place and -o", {"m.txt": b"1=a\n"}, ["fix", "--in-place", "m.txt", "-o", "x"], 2, "",
     "ornmsg: fix takes either --in-place or -o, not both\n" + USAGE_HINT),
    ("fix of two files to one output", {"a.txt": b"1=a\n", "b.txt": b"1=a\n"}, ["fix", "a.txt", "b.txt"], 2, "",
     "ornmsg: fix takes one FILE, or several with --in-place or -o FOLDER\n" + USAGE_HINT),
    ("fix with a bad reading", {"m.txt": b"1=a\n"}, ["fix", "--reading=dos", "m.txt"], 2, "",
     "ornmsg: unknown value 'dos' for --reading; choose windows or posix\n" + USAGE_HINT),
    ("fix into a missing folder", {"m.txt": b"1=a\n"}, ["fix", "-q", "m.txt", "-o", "nowhere/x.txt"], 2, "",
     "ornmsg: nowhere/x.txt: cannot write the file: No such file or directory\n"),

    # ---- po ---------------------------------------------------------------------------
    ("po export",
     {"m.txt": b"1=File not found.\n2=Cannot write to %s.<br/>Check the rights.\n3=\n"
               b"4=tab\there \"q\" \\ caf\xe9<br/>\n5=lit<br???/>eral\n"},
     ["po", "export", "m.txt"], 0,
     "# Messages of m.txt, for translation.\n"
     "# Each entry's context is its message number; a line break stands for <br/>.\n"
     "#, fuzzy\n"
     "msgid \"\"\n"
     "msgstr \"\"\n"
     "\"Project-Id-Version: m.txt\\n\"\n"
     "\"PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\\n\"\n"
     "\"Last-Translator: FULL NAME <EMAIL@ADDRESS>\\n\"\n"
     "\"Language-Team: LANGUAGE <LL@li.org>\\n\"\n"
     "\"Language: \\n\"\n"
     "\"MIME-Version: 1.0\\n\"\n"
     "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
     "\"Content-Transfer-Encoding: 8bit\\n\"\n"
     f"\"X-Generator: ornmsg {VERSION}\\n\"\n"
     "\n#: m.txt:1\nmsgctxt \"1\"\nmsgid \"File not found.\"\nmsgstr \"\"\n"
     "\n#: m.txt:2\n#, c-format\nmsgctxt \"2\"\nmsgid \"\"\n\"Cannot write to %s.\\n\"\n\"Check the rights.\"\nmsgstr \"\"\n"
     "\n#: m.txt:4\nmsgctxt \"4\"\nmsgid \"tab\\there \\\"q\\\" \\\\ café\\n\"\nmsgstr \"\"\n"
     "\n#: m.txt:5\nmsgctxt \"5\"\nmsgid \"lit<br/>eral\"\nmsgstr \"\"\n",
     "m.txt: 4 entries written, 1 empty message with nothing to translate\n"),
    ("po export marks c-format by a rule that leaves \"100% sure\" unmarked",
     {"m.txt": FORMATS}, ["po", "export", "-q", "m.txt"], 0, None, "",
     {"out-starts": "# Messages of m.txt", "out-entries": {
         "1": False, "2": True, "3": True, "4": True, "5": False, "6": False, "7": False, "8": False, "9": False,
         "10": False, "11": False, "12": True}}),
    ("po export --no-c-format marks nothing",
     {"m.txt": FORMATS}, ["po", "export", "-q", "--no-c-format", "m.txt"], 0, None, "",
     {"out-starts": "# Messages of m.txt", "out-entries": {str(n): False for n in range(1, 13)}}),
    ("po without a command", {}, ["po"], 2, "", "ornmsg: po needs 'export' or 'import'\n" + USAGE_HINT),
    ("po export of a missing file", {}, ["po", "export", "none.txt", "-o", "x.pot"], 2, "",
     "ornmsg: none.txt: cannot read the file: No such file or directory\n"),
    ("po import without PO support",
     {"m.txt": b"1=a\n", "de.po": b""}, ["po", "import", "m.txt", "de.po"], 2, "",
     "ornmsg: po import reads PO files with gettext's libgettextpo, which this build of ornmsg lacks; run po "
     "import with a POSIX build of ornmsg\n", {"without-po": True}),
    ("po import",
     {"m.txt": b"1=One\n2=Two\n3=Three\n4=Four\n5=Five\n6=\n7=Seven<br/>lines\n",
      "de.po": "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
               "msgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Eins\"\n\n"
               "#, fuzzy\nmsgctxt \"2\"\nmsgid \"Two\"\nmsgstr \"Zwei\"\n\n"
               "msgctxt \"3\"\nmsgid \"Three\"\nmsgstr \"\"\n\n"
               "msgctxt \"4\"\nmsgid \"Vier\"\nmsgstr \"Vier?\"\n\n"
               "msgctxt \"6\"\nmsgid \"\"\nmsgstr \"Sechs\"\n\n"
               "msgctxt \"7\"\nmsgid \"Seven\\nlines\"\nmsgstr \"Sieben\\n<br/>Zeilen\"\n\n"
               "msgctxt \"9\"\nmsgid \"Nine\"\nmsgstr \"Neun\"\n\n"
               "msgid \"Loose\"\nmsgstr \"Lose\"\n".encode()},
     ["po", "import", "m.txt", "de.po"], 0,
     "1=Eins\n2=Two\n3=Three\n4=Four\n5=Five\n6=Sechs\n7=Sieben<br/><br???/>Zeilen\n",
     "de.po:34: warning: the entry has no message number as its context; it is ignored [no-context]\n"
     "de.po:10: warning: the entry of message 2 is marked fuzzy; the original text is kept [fuzzy]\n"
     "de.po:14: warning: the entry of message 3 is not translated; the original text is kept [untranslated]\n"
     "de.po:18: warning: the entry of message 4 is made for another text than the template now holds (merge the "
     "PO file with a new export: msgmerge OLD.po NEW.pot); the original text is kept [outdated]\n"
     "m.txt:5: warning: message 5 has no entry in de.po; the original text is kept [untranslated]\n"
     "de.po:30: warning: the entry's context \"9\" is no message number of m.txt; it is ignored [unknown-entry]\n"
     "de.po: 3 of 7 messages translated, 4 keep the original text\n", {"with-po": True}),
    ("po import with --werror and a translation no file can hold",
     {"m.txt": b"1=One\n2=Two\n", "de.po": b"msgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Eins???\"\n\n"
                                            b"msgctxt \"2\"\nmsgid \"Two\"\nmsgstr \"Zwei\\r\"\n"},
     ["po", "import", "--werror", "m.txt", "de.po", "-o", "de.txt"], 1, "",
     "de.po:1: error: the entry of message 1 has a translation that holds three question marks in a row, which "
     "the loader removes wherever a file holds them; the original text is kept [-Werror=question-marks]\n"
     "de.po:5: error: the entry of message 2 has a translation that ends with a carriage return, which no file "
     "with LF or CR LF line ends can hold (it would be read as part of the line end); the original text is kept "
     "[-Werror=cr-at-end]\n"
     "de.po: 0 of 2 messages translated, 2 keep the original text\n",
     {"with-po": True, "after": {"de.txt": b"1=One\n2=Two\n"}}),
    ("po import reads the PO file from standard input, once",
     {"m.txt": b"1=One\n2=Two\n"}, ["po", "import", "m.txt", "-"], 0, "1=Eins\n2=Two\n",
     "<stdin>:10: warning: the entry of message 2 is marked fuzzy; the original text is kept [fuzzy]\n"
     "<stdin>: 1 of 2 messages translated, 1 keeps the original text\n", {"with-po": True, "stdin": PO_DE}),
    ("po import reads standard input, not a file named <stdin>, and names it as asked",
     {"m.txt": b"1=One\n2=Two\n", "<stdin>": b"msgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Falsch\"\n"},
     ["po", "import", "--stdin-filename=de.po", "m.txt", "-"], 0, "1=Eins\n2=Two\n",
     "de.po:10: warning: the entry of message 2 is marked fuzzy; the original text is kept [fuzzy]\n"
     "de.po: 1 of 2 messages translated, 1 keeps the original text\n", {"with-po": True, "stdin": PO_DE}),
    ("po import reads the PO file from a pipe, once",
     {"m.txt": b"1=One\n2=Two\n"}, ["po", "import", "-q", "m.txt", "{pipe}"], 0, "1=Eins\n2=Two\n",
     "{pipe}:10: warning: the entry of message 2 is marked fuzzy; the original text is kept [fuzzy]\n",
     {"with-po": True, "pipe": PO_DE}),
    ("po import of an empty PO file is an error, as msgfmt -c has it",
     {"m.txt": b"1=One\n", "de.po": b""}, ["po", "import", "m.txt", "de.po", "-o", "de.txt"], 2, "",
     "ornmsg: de.po: the PO file holds neither a header nor any entry\n",
     {"with-po": True, "listing": ["de.po", "m.txt"]}),
    ("po import of a PO file of comments alone is an error too",
     {"m.txt": b"1=One\n", "de.po": b"# Translation of m.txt\n#~ msgid \"One\"\n#~ msgstr \"Eins\"\n"},
     ["po", "import", "m.txt", "de.po"], 2, "", "ornmsg: de.po: the PO file holds neither a header nor any entry\n",
     {"with-po": True}),
    ("po import of a file that is no PO file",
     {"m.txt": b"1=One\n", "de.po": b"msgid \"x\"\nmsgstr \"y\"\nbroken\n"}, ["po", "import", "m.txt", "de.po"], 2,
     "", None, {"with-po": True, "err-ends": "ornmsg: de.po: not a PO file that gettext's tools accept\n"}),
    ("po import of a PO file in another charset",
     {"m.txt": b"1=One\n",
      "de.po": b"msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n"
               b"msgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Eins\"\n"},
     ["po", "import", "m.txt", "de.po"], 2, "",
     "ornmsg: de.po: the PO file is in ISO-8859-1; convert it to UTF-8 first (msgconv -t UTF-8)\n",
     {"with-po": True}),

    ("po import takes the entry made for the template's text, the current one first",
     {"m.txt": b"1=One\n2=Two\n3=Three\n", "de.po": po_entries(
         ("1", "One", "Eins"), ("1", "Old one", "Alt"), ("2", "Two", "Zwei"), ("3", "Old three", "Alt drei"),
         ("3", "Older three", "Uralt drei"), ("9", "Nine", "Neun"), ("9", "Old nine", "Alt neun"))},
     ["po", "import", "m.txt", "de.po"], 0, "1=Eins\n2=Zwei\n3=Three\n",
     "de.po:9: warning: the entry of message 1 is made for another text than the template now holds; it is "
     "ignored, since the entry on line 5 is made for this text [superseded]\n"
     f"de.po:17: warning: the entry of message 3 {OUTDATED}\n"
     f"de.po:21: warning: the entry of message 3 {OUTDATED}\n"
     "de.po:25: warning: the entry's context \"9\" is no message number of m.txt; it is ignored [unknown-entry]\n"
     "de.po:29: warning: the entry's context \"9\" is no message number of m.txt; it is ignored [unknown-entry]\n"
     "de.po: 2 of 3 messages translated, 1 keeps the original text\n", {"with-po": True, "msgfmt-accepts": "de.po"}),
    ("po import takes the entry made for the template's text, the outdated one first",
     {"m.txt": b"1=One\n2=Two\n", "de.po": po_entries(("1", "Old one", "Alt"), ("1", "One", "Eins"),
                                                      ("2", "Two", "Zwei"))},
     ["po", "import", "m.txt", "de.po"], 0, "1=Eins\n2=Zwei\n",
     "de.po:5: warning: the entry of message 1 is made for another text than the template now holds; it is "
     "ignored, since the entry on line 9 is made for this text [superseded]\n"
     "de.po: 2 of 2 messages translated\n", {"with-po": True, "msgfmt-accepts": "de.po"}),

    ("po import refuses translations whose directives msgfmt -c rejects, and writes nothing",
     {"m.txt": b"1=File %s not found\n2=%d of %s\n3=Done\n",
      "de.po": po_entries(("1", "File %s not found", "Datei %d nicht gefunden", True),
                          ("2", "%d of %s", "%s von %d", True), ("3", "Done", "Fertig"))},
     ["po", "import", "m.txt", "de.po", "-o", "de.txt"], 1, "",
     "de.po:6: error: the entry of message 1 is marked c-format, but its translation reads argument 1 with %d "
     "where the msgid reads it with %s [c-format]\n"
     "de.po:11: error: the entry of message 2 is marked c-format, but its translation reads argument 1 with %s "
     "where the msgid reads it with %d [c-format]\n"
     "de.po: nothing is written, since 2 entries marked c-format have translations that msgfmt -c rejects "
     "(--skip-bad-formats writes the rest, with the original texts for them)\n",
     {"with-po": True, "listing": ["de.po", "m.txt"]}),
    ("po import --skip-bad-formats writes the rest, those at their original texts",
     {"m.txt": b"1=File %s not found\n2=%s has %d files\n3=Done\n",
      "de.po": po_entries(("1", "File %s not found", "Datei %d nicht gefunden", True),
                          ("2", "%s has %d files", "%2$d Dateien hat %1$s", True), ("3", "Done", "Fertig"))},
     ["po", "import", "--skip-bad-formats", "m.txt", "de.po", "-o", "de.txt"], 1, "",
     "de.po:6: error: the entry of message 1 is marked c-format, but its translation reads argument 1 with %d "
     "where the msgid reads it with %s; the original text is kept [c-format]\n"
     "de.po: 2 of 3 messages translated, 1 keeps the original text\n",
     {"with-po": True, "after": {"de.txt": b"1=File %s not found\n2=%2$d Dateien hat %1$s\n3=Fertig\n"}}),
    ("po import warns of an unmarked translation that printf reads otherwise, an error with --werror",
     {"m.txt": b"1=Done\n2=%s of %d\n", "de.po": po_entries(("1", "Done", "zu 100% fertig"), ("2", "%s of %d", "%s"))},
     ["po", "import", "--werror", "m.txt", "de.po", "-o", "de.txt"], 1, "",
     "de.po:5: error: the translation of message 1 takes 1 argument (% f) where the msgid takes 0, if printf "
     "formats it (the entry is not marked c-format) [-Werror=printf-args]\n"
     "de.po:9: error: the translation of message 2 takes 1 argument (%s) where the msgid takes 2 (%s, %d), if "
     "printf formats it (the entry is not marked c-format) [-Werror=printf-args]\n"
     "de.po: 2 of 2 messages translated\n",
     {"with-po": True, "after": {"de.txt": b"1=zu 100% fertig\n2=%s\n"}}),
    # ---- code pages: texts that are not UTF-8 read as the library reads them -----------
    ("fix under code page 932 converts the texts from it",
     {"m.txt": b"1=\x82\xa0\x82\xa2\n2=plain\n"}, ["fix", "m.txt"], 0, "1=\u3042\u3044\n2=plain\n",
     "m.txt: 2 messages written\n", {"codepage": 932}),
    ("fix -o under code page 1251",
     {"m.txt": b"1=\xc0\xe1\xe2\n"}, ["fix", "-q", "m.txt", "-o", "out.txt"], 0, "", "",
     {"codepage": 1251, "after": {"out.txt": "1=\u0410\u0431\u0432\n".encode()}}),
    ("fix --in-place under code page 1253",
     {"m.txt": b"1=\xc1\xe2\xe3\n2=x\n"}, ["fix", "-q", "--in-place", "m.txt"], 0, "", "",
     {"codepage": 1253, "after": {"m.txt": "1=\u0391\u03b2\u03b3\n2=x\n".encode()}}),
    ("get under code page 932",
     {"m.txt": b"1=\x82\xa0\x82\xa2\n"}, ["get", "m.txt", "1", "3"], 0, "\u3042\u3044\nMsg3\n", "",
     {"codepage": 932}),
    ("dump --json under code page 1251",
     {"m.txt": b"1=\xc0\xe1\xe2\n2=\xd0\xb0\n"}, ["dump", "--json", "m.txt"], 0,
     J([{"number": 1, "line": 1, "encoding": "ansi", "text": "\u0410\u0431\u0432"},
        {"number": 2, "line": 2, "encoding": "utf-8", "text": "\u0430"}]), "", {"codepage": 1251}),
    ("po export under code page 1253",
     {"m.txt": b"1=\xc1\xe2\xe3 %s\n"}, ["po", "export", "-q", "m.txt"], 0, None, "",
     {"codepage": 1253, "out-starts": "# Messages of m.txt", "out-has": ["msgid \"\u0391\u03b2\u03b3 %s\""]}),
    ("check --utf8 under code page 932 shows a text as it reads there",
     {"m.txt": b"1=\x82\xa0\x82\xa2\n"}, ["check", "--utf8", "m.txt"], 0, "",
     "m.txt:1: warning: message 1 is not valid UTF-8 and will be read in the ANSI code page: \"\u3042\u3044\" in "
     "code page 932 [not-utf8]\n" + S(1, 1, 0, 1), {"codepage": 932}),
    ("po import under code page 932 takes a translation made for the text as it reads there",
     {"m.txt": b"1=\x82\xa0\n2=Two\n", "de.po": PO_932}, ["po", "import", "m.txt", "de.po"], 0, "1=A\n2=Two\n",
     "m.txt:2: warning: message 2 has no entry in de.po; the original text is kept [untranslated]\n"
     "de.po: 1 of 2 messages translated, 1 keeps the original text\n", {"codepage": 932, "with-po": True}),
    ("dump --code-page of the double-byte code pages and Thai",
     {"m.txt": b"1=\xc4\xe3\xba\xc3\n"}, ["dump", "--code-page=936", "m.txt"], 0, "1=\u4f60\u597d\n", ""),
    ("get --code-page=949", {"m.txt": b"1=\xc7\xd1\xb1\xdb\n"}, ["get", "--code-page=949", "m.txt", "1"], 0,
     "\ud55c\uae00\n", ""),
    ("get --code-page=950", {"m.txt": b"1=\xa4\xa4\xa4\xe5\n"}, ["get", "--code-page=950", "m.txt", "1"], 0,
     "\u4e2d\u6587\n", ""),
    ("get --code-page=874", {"m.txt": b"1=\xa1\xa2\n"}, ["get", "--code-page=874", "m.txt", "1"], 0,
     "\u0e01\u0e02\n", ""),
    ("a lead byte that ends a text reads as the code page's default character",
     {"m.txt": b"1=a\x82\n"}, ["get", "--code-page=932", "m.txt", "1"], 0, "a\u30fb\n", ""),
    ("--code-page takes the ANSI code pages of Windows alone",
     {"m.txt": b"1=a\n"}, ["get", "--code-page=437", "m.txt", "1"], 2, "",
     "ornmsg: unknown value '437' for --code-page; choose an ANSI code page of Windows: 874, 932, 936, 949, 950 or "
     "1250 to 1258\n"
     + USAGE_HINT),

    # ---- the command line ------------------------------------------------------------
    ("help", {}, ["--help"], 0, None, ""),
    ("help of a command: that command's part, its diagnostics included",
     {}, ["check", "--help"], 0, None, "", {"out-starts": "Usage: ornmsg check [OPTION]... FILE...\n\n",
                                           "out-has": ["  duplicate           error: ", "--werror=NAME"],
                                           "out-lacks": ["ornmsg fix", "ornmsg compare", "  directives"]}),
    ("help of fix, after its file name",
     {}, ["fix", "m.txt", "--help"], 0, None, "",
     {"out-starts": "Usage: ornmsg fix [OPTION]... FILE... [-o OUT]\n\n", "out-has": ["--in-place"],
      "out-lacks": ["ornmsg check"]}),
    ("help of po import", {}, ["po", "import", "--help"], 0, None, "",
     {"out-starts": "Usage: ornmsg po import", "out-lacks": ["ornmsg po export"]}),
    ("help of po: both its commands", {}, ["po", "--help"], 0, None, "",
     {"out-starts": "Usage: ornmsg po export", "out-has": ["\n  or:  ornmsg po import"],
      "out-lacks": ["ornmsg check"]}),
    ("ornmsg help compare", {}, ["help", "compare"], 0, None, "",
     {"out-starts": "Usage: ornmsg compare", "out-has": ["  missing             warning: "]}),
    ("--help after -- is a file name", {}, ["dump", "--", "--help"], 2, "",
     "ornmsg: --help: cannot read the file: No such file or directory\n"),
    ("no command", {}, [], 2, "", "ornmsg: no command given\n" + USAGE_HINT),
    ("unknown command", {}, ["lint", "m.txt"], 2, "", "ornmsg: unknown command 'lint'\n" + USAGE_HINT),
    ("unknown option", {"m.txt": b"1=a\n"}, ["check", "--strict", "m.txt"], 2, "",
     "ornmsg: unknown option '--strict' for check\n" + USAGE_HINT),
    ("option of another command", {"m.txt": b"1=a\n"}, ["check", "--json", "m.txt"], 2, "",
     "ornmsg: unknown option '--json' for check\n" + USAGE_HINT),
    ("--utf8 is for check only", {"m.txt": b"1=a\n"}, ["dump", "--utf8", "m.txt"], 2, "",
     "ornmsg: unknown option '--utf8' for dump\n" + USAGE_HINT),
    ("check without a file", {}, ["check", "--utf8"], 2, "",
     "ornmsg: check needs at least one FILE\n" + USAGE_HINT),
    ("get without a number", {"m.txt": b"1=a\n"}, ["get", "m.txt"], 2, "",
     "ornmsg: get needs a FILE and at least one NUMBER\n" + USAGE_HINT),
    ("get with a bad number", {"m.txt": b"1=a\n"}, ["get", "m.txt", "1", "12x"], 2, "",
     "ornmsg: '12x' is not a message number (a whole number from -2147483648 to 2147483647)\n" + USAGE_HINT),
    ("get with a number beyond 32 bits", {"m.txt": b"1=a\n"}, ["get", "m.txt", "2147483648"], 2, "",
     "ornmsg: '2147483648' is not a message number (a whole number from -2147483648 to 2147483647)\n"
     + USAGE_HINT),
    ("dump of two files", {"a.txt": b"1=a\n", "b.txt": b"1=a\n"}, ["dump", "a.txt", "b.txt"], 2, "",
     "ornmsg: dump needs exactly one FILE\n" + USAGE_HINT),
    ("a file name that looks like an option, after --", {"-m.txt": b"1=a\n"}, ["dump", "--", "-m.txt"], 0,
     "1=a\n", ""),
]


class Runner:
    """Runs ornmsg (under the emulator, if any) and other programs in a folder."""

    def __init__(self, ornmsg, emulator):
        self.ornmsg = ornmsg
        self.emulator = emulator
        self.windows = ornmsg.lower().endswith(".exe")

    def run(self, argv, cwd, stdin=None, pass_fds=(), env=None, user=None):
        # Files, not pipes: the helper processes that the first Wine program of a
        # session starts would hold pipes open long after the program has ended.
        with tempfile.TemporaryFile() as out_file, tempfile.TemporaryFile() as err_file, \
                tempfile.TemporaryFile() as in_file:
            if stdin is not None:
                in_file.write(stdin)
                in_file.seek(0)
            # As another user: that user's group alone.
            become = (lambda: (os.setgroups([]), os.setgid(user), os.setuid(user))) if user is not None else None
            done = subprocess.run(argv, cwd=cwd, stdin=in_file if stdin is not None else subprocess.DEVNULL,
                                  stdout=out_file, stderr=err_file, timeout=300, pass_fds=pass_fds,
                                  env=dict(os.environ, **env) if env else None, preexec_fn=become)
            out_file.seek(0)
            err_file.seek(0)
            return done.returncode, out_file.read(), err_file.read()

    def ornmsg_run(self, args, cwd, stdin=None, pass_fds=(), env=None, user=None):
        return self.run(self.emulator + [self.ornmsg] + args, cwd, stdin, pass_fds, env, user)

    def program_run(self, program, args, cwd, env=None):
        return self.run(self.emulator + [program] + args, cwd, env=env)

    def in_code_page(self, args, code_page):
        """The command line and environment that read texts in code page
        code_page: the Windows build under its locale, the others with
        --code-page=N after the command's words."""
        if self.windows:
            # Straight to Wine, or through scripts/wine-run.sh, which takes ORN_WINE_LOCALE.
            locale = CODE_PAGE_LOCALES[code_page]
            return args, {"LC_ALL": locale, "ORN_WINE_LOCALE": locale}
        words = 2 if args[0] == "po" else 1
        return args[:words] + [f"--code-page={code_page}"] + args[words:], None


def write_files(folder, files):
    for path, data in files.items():
        full = os.path.join(folder, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)


def listing(folder):
    """Every file, folder and link under folder, relative, sorted."""
    found = []
    for root, dirs, names in os.walk(folder):
        for name in dirs + names:
            found.append(os.path.relpath(os.path.join(root, name), folder))
    return sorted(found)


class SmallFs:
    """A tmpfs of the given size mounted on a folder, then filled up to the last
    block (the file "fill"), so that the next write fails for want of room, as
    tests/host/small_fs.sh prepares one. Mounting needs root."""

    def __init__(self, folder, size):
        self.folder = folder
        self.size = size
        self.mounted = False

    def __enter__(self):
        if not self.size:
            return self
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={self.size},mode=0777", "ornmsg-smallfs",
                               self.folder], capture_output=True)
        self.mounted = done.returncode == 0
        return self

    def fill(self):
        with open(os.path.join(self.folder, "fill"), "wb", buffering=0) as f:
            try:
                while True:
                    f.write(b"\0" * 4096)
            except OSError:
                pass
            try:
                while True:
                    f.write(b"\0")
            except OSError:
                pass

    def __exit__(self, *exc):
        if self.mounted:
            subprocess.run(["umount", self.folder], check=True)


ACL_XATTR = "system.posix_acl_access"


def acl_of(path):
    """The POSIX ACL of a file as its extended attribute holds it, None for none."""
    try:
        return os.getxattr(path, ACL_XATTR)
    except OSError as e:
        if e.errno in (errno.ENODATA, errno.ENOTSUP):
            return None
        raise


def file_kind(path):
    mode = os.stat(path).st_mode
    for kind, test in (("regular", stat.S_ISREG), ("folder", stat.S_ISDIR), ("fifo", stat.S_ISFIFO),
                       ("char-device", stat.S_ISCHR), ("socket", stat.S_ISSOCK)):
        if test(mode):
            return kind
    return "other"


def setfacl(args):
    """setfacl ARGS; None, or why the machine cannot run the case."""
    if not shutil.which("setfacl"):
        return "skipped: setfacl is missing (run scripts/setup.sh)"
    done = subprocess.run(["setfacl"] + args, capture_output=True)
    return None if done.returncode == 0 else f"skipped: no ACLs here: {done.stderr.decode().strip()}"


def prepare(folder, files, extras):
    """Makes the files of a case; None, or a text beginning "skipped:" when the
    machine cannot."""
    if extras.get("root") and os.geteuid() != 0:
        return "skipped: needs root (device nodes, other owners, another user)"
    write_files(folder, files)
    for path, target in extras.get("links", {}).items():
        full = os.path.join(folder, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        os.symlink(target, full)
    for path, mode in extras.get("modes", {}).items():
        os.chmod(os.path.join(folder, path), mode)
    for path, kind in extras.get("make", {}).items():
        full = os.path.join(folder, path)
        if kind == "fifo":
            os.mkfifo(full)
        elif kind == "char-device":
            # The numbers of /dev/null.
            os.mknod(full, 0o644 | stat.S_IFCHR, os.makedev(1, 3))
        elif kind == "socket":
            with socket.socket(socket.AF_UNIX) as sock:
                sock.bind(full)
    for path, (uid, gid) in extras.get("owners", {}).items():
        os.chown(os.path.join(folder, path), uid, gid)
    for path, entry in extras.get("acl", {}).items():
        why = setfacl(["-m", entry, os.path.join(folder, path)])
        if why:
            return why
    if "default-acl" in extras:
        why = setfacl(["-d", "-m", extras["default-acl"], folder])
        if why:
            return why
    if "user" in extras:
        os.chmod(folder, 0o777)
    return None


def case_applies(case, windows, with_po):
    """Whether a row of CASES is for this build."""
    extras = case[6] if len(case) > 6 else {}
    if extras.get("with-po") and not with_po:
        return False
    if extras.get("without-po") and with_po:
        return False
    return not (extras.get("windows") and not windows or extras.get("posix") and windows)


def run_case(runner, case):
    """The problems found, or a text beginning "skipped:" when the machine cannot run
    the case."""
    name, files, args, want_rc, want_out, want_err = case[:6]
    extras = case[6] if len(case) > 6 else {}
    with tempfile.TemporaryDirectory() as folder, SmallFs(folder, extras.get("small-fs")) as small_fs:
        if extras.get("small-fs"):
            if not small_fs.mounted:
                return "skipped: cannot mount a tmpfs here (root is needed)"
        why = prepare(folder, files, extras)
        if why:
            return why
        acls = {path: acl_of(os.path.join(folder, path)) for path in extras.get("after-acl", {})}
        if extras.get("small-fs"):
            small_fs.fill()
        if "pipe" in extras:
            # A pipe that a writer fills as the shell's <(...) does: read once, never rewound.
            read_end, write_end = os.pipe()
            pipe = f"/dev/fd/{read_end}"
            args = [a.replace("{pipe}", pipe) for a in args]
            want_err = want_err.replace("{pipe}", pipe)
            writer = threading.Thread(target=lambda: (os.write(write_end, extras["pipe"]), os.close(write_end)))
            writer.start()
            try:
                rc, out, err = runner.ornmsg_run(args, folder, extras.get("stdin"), (read_end,))
            finally:
                writer.join()
                os.close(read_end)
        else:
            env = None
            if "codepage" in extras:
                args, env = runner.in_code_page(args, extras["codepage"])
            rc, out, err = runner.ornmsg_run(args, folder, extras.get("stdin"), env=env, user=extras.get("user"))
        problems = []
        try:
            out = out.decode("utf-8")
        except UnicodeDecodeError as e:
            problems.append(f"standard output is not UTF-8: {e}")
            out = out.decode("utf-8", "replace")
        err = err.decode("utf-8", "replace")
        if rc != want_rc:
            problems.append(f"exit status {rc}, want {want_rc}")
        if want_out is None:
            if not out.startswith(extras.get("out-starts", "Usage: ornmsg check [OPTION]... FILE...\n  or:  ")):
                problems.append(f"output does not start as it should:\n{out}")
        elif out != want_out:
            problems.append(f"output:\n{out!r}\nwant:\n{want_out!r}")
        problems += [f"output lacks {text!r}" for text in extras.get("out-has", []) if text not in out]
        problems += [f"output holds {text!r}" for text in extras.get("out-lacks", []) if text in out]
        if callable(want_err):
            want_err = want_err(runner.windows)
        if want_err is None:
            if not err.endswith(extras["err-ends"]):
                problems.append(f"error output:\n{err!r}\nwant it to end with:\n{extras['err-ends']!r}")
        elif err != want_err:
            problems.append(f"error output:\n{err!r}\nwant:\n{want_err!r}")
        for path, data in extras.get("after", {}).items():
            full = os.path.join(folder, path)
            got = open(full, "rb").read() if os.path.exists(full) else None
            if got != data:
                problems.append(f"{path} holds {got!r}, want {data!r}")
        for path, target in extras.get("after-links", {}).items():
            full = os.path.join(folder, path)
            got = os.readlink(full) if os.path.islink(full) else None
            if got != target:
                problems.append(f"{path} is {'a link to ' + got if got else 'no link'}, want a link to {target}")
        for path, mode in extras.get("after-modes", {}).items():
            got = os.stat(os.path.join(folder, path)).st_mode & 0o7777
            if got != mode:
                problems.append(f"{path} has mode {got:o}, want {mode:o}")
        for path, kind in extras.get("after-kinds", {}).items():
            got = file_kind(os.path.join(folder, path))
            if got != kind:
                problems.append(f"{path} is a {got}, want a {kind}")
        for path, owner in extras.get("after-owners", {}).items():
            info = os.stat(os.path.join(folder, path))
            if (info.st_uid, info.st_gid) != owner:
                problems.append(f"{path} belongs to {info.st_uid}:{info.st_gid}, want {owner[0]}:{owner[1]}")
        for path, kept in extras.get("after-acl", {}).items():
            got = acl_of(os.path.join(folder, path))
            want = acls[path] if kept else None
            if got != want or (kept and want is None):
                problems.append(f"{path} has the ACL {got!r}, want {want!r}")
        if "out-entries" in extras:
            # Which entries, by context, are marked c-format.
            marked = {m.group(2): m.group(1) is not None
                      for m in re.finditer(r'\n(#, c-format\n)?msgctxt "([0-9]+)"', out)}
            if marked != extras["out-entries"]:
                problems.append(f"c-format on {marked}, want {extras['out-entries']}")
        if "msgfmt-accepts" in extras:
            # The PO file is one that gettext's own check passes.
            done = subprocess.run(["msgfmt", "-c", "-o", os.devnull, extras["msgfmt-accepts"]], cwd=folder,
                                  capture_output=True)
            if done.returncode != 0:
                problems.append(f"msgfmt -c rejects {extras['msgfmt-accepts']}: {done.stderr.decode()}")
        if "listing" in extras and listing(folder) != sorted(extras["listing"]):
            problems.append(f"the folder holds {listing(folder)}, want {sorted(extras['listing'])}")
        return problems


# ---- help --------------------------------------------------------------------------

def command_names(help_text):
    """The commands of the usage lines of ornmsg --help ("check", "po export"), but
    help, whose usage names no options of its own."""
    names = []
    for line in help_text.split("\n"):
        m = re.match(r"^(?:Usage: |  or:  )ornmsg ((?:[a-z]+ )*?[a-z]+)(?= \[| [A-Z]|$)", line)
        if m and m.group(1) != "help":
            names.append(m.group(1))
    return names


def listed_options(runner, command):
    """What ornmsg COMMAND --list-options lists: each option the reader of the
    command takes, with the value it takes ("--format=text|json|sarif", "-o FILE")."""
    _, out, _ = runner.ornmsg_run(command.split() + ["--list-options"], tempfile.gettempdir())
    return [line for line in out.decode().split("\n") if line]


def option_words(spelling):
    """The words that name an option of --list-options in a help: its name, and for
    one with a choice of values each --name=VALUE."""
    m = re.match(r"^(-[^= ]+)(?:=([a-z0-9|]+)$)?", spelling)
    if m.group(2) and "|" in m.group(2):
        return [f"{m.group(1)}={value}" for value in m.group(2).split("|")]
    return [m.group(1) + ("=" if "=" in spelling else "")]


def option_arguments(spelling, rule):
    """Command lines that give the option, each value of a choice, a rule's name for
    NAME,..., 1252 for a code page N, a word for any other value."""
    name, _, value = spelling.partition("=")
    if " " in spelling:
        return [spelling.split(" ", 1)[0], "x"],
    if not value:
        return [name],
    if "|" in value or re.fullmatch(r"[a-z0-9]+", value):
        return tuple([f"{name}={v}"] for v in value.split("|"))
    # A code page N: 1252, which every build reads.
    sample = rule if value.startswith("NAME,") else "1252" if value == "N" else "x"
    return [f"{name}={sample}"],


def check_help(runner):
    """--help names every command and every diagnostic that check can report; the
    help of each command names every option that its reader takes, as --list-options
    has them from the reader's own table, and the whole help names them all; each
    listed option is taken by the reader (no "unknown option", "unknown value",
    "takes no value" or "needs a value"), and an option that another command lists
    but this one does not is refused."""
    _, out, _ = runner.ornmsg_run(["--help"], tempfile.gettempdir())
    out = out.decode()
    problems = []
    for word in ["check", "compare", "get", "dump", "fix", "po export", "po import", "--version", "--format=sarif",
                 "--no-warn=", "--in-place", "--crlf", "--reading=", "--quiet", "--stdin-filename=",
                 "--no-c-format", "ornmsg help [COMMAND]", "--list-options"]:
        if word not in out:
            problems.append(f"--help does not mention {word}")
    names = ["bom", "empty-line", "no-number", "number-range", "number-form", "number-suffix", "lone-cr", "nul",
             "ctrl-z", "not-utf8", "empty-file", "duplicate", "out-of-order", "negative", "nothing-loads",
             "utf-16", "utf-32"]
    for name in names + ["missing", "extra", "directives"]:
        if not re.search(rf"^  {re.escape(name)} +(warning|error): ", out, re.M):
            problems.append(f"--help lists no diagnostic {name}")
    if max(len(line) for line in out.splitlines()) > 79:
        problems.append("--help has lines wider than 79 columns")

    commands = command_names(out)
    if commands != ["check", "compare", "get", "dump", "fix", "po export", "po import"]:
        problems.append(f"the usage lines name the commands {commands}")
    listings = {command: listed_options(runner, command) for command in commands}
    for command, listing in listings.items():
        _, own, _ = runner.ornmsg_run(command.split() + ["--help"], tempfile.gettempdir())
        own = own.decode()
        rules = re.findall(r"^  ([a-z0-9-]+) +(?:warning|error): ", own, re.M)
        for spelling in listing:
            for word in option_words(spelling):
                pattern = rf"(?<![\w-]){re.escape(word)}" + ("" if word.endswith("=") else r"(?![\w-])")
                for text, where in ((own, f"ornmsg {command} --help"), (out, "ornmsg --help")):
                    if not re.search(pattern, text):
                        problems.append(f"{where} does not name {word}, which the reader of {command} takes")
            for args in option_arguments(spelling, rules[0] if rules else "x"):
                with tempfile.TemporaryDirectory() as folder:
                    _, _, err = runner.ornmsg_run(command.split() + args, folder)
                if re.search(r"unknown option|unknown value|takes no value|needs a value", err.decode()):
                    problems.append(f"{command} {' '.join(args)}: {err.decode().splitlines()[0]}")
        others = {spelling.split("=")[0].split(" ")[0] for other in listings.values() for spelling in other}
        mine = {spelling.split("=")[0].split(" ")[0] for spelling in listing}
        for name in sorted(others - mine):
            with tempfile.TemporaryDirectory() as folder:
                _, _, err = runner.ornmsg_run(command.split() + [name, "x"], folder)
            if f"unknown option '{name}' for {command}" not in err.decode():
                problems.append(f"{command} {name}, which it does not list, gives {err.decode()!r}")
    return problems


def check_version(runner, with_po):
    """--version as GNU tools print it: the name and version, the copyright of the
    licence file, the licence of this build (GPL-3.0-or-later where it links
    libgettextpo, MIT for ornmsg.exe and builds without it) and no warranty."""
    with open(os.path.join(HERE, "..", "..", "LICENSE"), encoding="utf-8") as f:
        copyright = re.search(r"^Copyright \(c\) (.+)$", f.read(), re.M).group(1)
    licence = ("License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>,\n"
               "as the whole that it makes with GNU gettext's libgettextpo, which it links;\n"
               "Ornlib's own code is under the MIT licence.\n" if with_po and not runner.windows else
               "License MIT: the MIT licence, as Ornlib's file LICENSE holds it.\n")
    want = (f"ornmsg (Ornlib) {VERSION}\nCopyright (C) {copyright}\n{licence}"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n")
    rc, out, err = runner.ornmsg_run(["--version"], tempfile.gettempdir())
    return [] if (rc, out.decode(), err) == (0, want, b"") else [f"exit status {rc}, {out.decode()!r}, want {want!r}"]


# ---- SARIF -------------------------------------------------------------------------

SARIF_FILES = {
    "a.txt": b"1=a\n\n3=b\n3=c\n",
    "Grüße und mehr.txt": b"1=a\x1a2\n",
    "empty.txt": b"",
}


SARIF_SCHEMA_URI = "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json"


def schema_problems(log, schema_path, what):
    """What the SARIF 2.1.0 schema at schema_path finds wrong with log, the first
    ten of them, each named after what."""
    import jsonschema
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    errors = sorted(jsonschema.Draft4Validator(schema).iter_errors(log), key=str)
    return [f"{what}: {e.message} at {list(e.absolute_path)}" for e in errors[:10]]


def rules_help_uri(homepage, section):
    """The helpUri of each rule: the section of the docs' message-files.md below the
    build's home page; none where the build names no home page."""
    return homepage.rstrip("/") + "/docs/message-files.md#" + section if homepage else None


def check_sarif(runner, schema_path, homepage):
    """The SARIF log of a few files: valid against the schema, the fields that the
    schema requires checked by hand too, the URIs, and the results themselves."""
    with tempfile.TemporaryDirectory() as folder:
        write_files(folder, SARIF_FILES)
        rc, out, err = runner.ornmsg_run(["check", "--format=sarif", "--werror=empty-file", "a.txt",
                                          "Grüße und mehr.txt", "empty.txt",
                                          "missing.txt"], folder)
    problems = []
    if rc != 2:
        problems.append(f"exit status {rc}, want 2")
    if err.decode() != "ornmsg: missing.txt: cannot read the file: No such file or directory\n":
        problems.append(f"error output {err!r}")
    try:
        log = json.loads(out.decode("utf-8"))
    except ValueError as e:
        return problems + [f"not JSON: {e}\n{out!r}"]
    have_schema = schema_path and os.path.isfile(schema_path)
    if have_schema:
        problems += schema_problems(log, schema_path, "schema")
    # What the schema requires, and what it leaves open but a consumer looks for.
    if log.get("$schema") != SARIF_SCHEMA_URI:
        problems.append(f"$schema {log.get('$schema')!r}")
    if log.get("version") != "2.1.0" or not isinstance(log.get("runs"), list) or len(log["runs"]) != 1:
        return problems + [f"version and runs: {log!r}"]
    run = log["runs"][0]
    driver = run.get("tool", {}).get("driver", {})
    if driver.get("name") != "ornmsg" or driver.get("version") != VERSION:
        problems.append(f"driver {driver!r}")
    rules = [r["id"] for r in driver.get("rules", [])]
    # The home page of the build, and the docs' table of check's diagnostics below
    # it; neither where the build names no home page.
    help_uri = rules_help_uri(homepage, "what-check-reports")
    if driver.get("informationUri") != (homepage or None):
        problems.append(f"informationUri {driver.get('informationUri')!r}, want {homepage or None!r}")
    for rule in driver.get("rules", []):
        if rule.get("helpUri") != help_uri:
            problems.append(f"helpUri of {rule['id']}: {rule.get('helpUri')!r}, want {help_uri!r}")
    invocations = run.get("invocations", [])
    if len(invocations) != 1 or invocations[0].get("executionSuccessful") is not False:
        problems.append(f"invocations {invocations!r}")
    else:
        notes = invocations[0].get("toolExecutionNotifications", [])
        if [(n["level"], n["message"]["text"], n["locations"][0]["physicalLocation"]["artifactLocation"]["uri"])
                for n in notes] != [("error", "cannot read the file: No such file or directory", "missing.txt")]:
            problems.append(f"notifications {notes!r}")
    got = []
    for result in run.get("results", []):
        for key in ("message", "ruleId", "level", "locations"):
            if key not in result:
                problems.append(f"result without {key}: {result!r}")
        if rules[result["ruleIndex"]] != result["ruleId"]:
            problems.append(f"ruleIndex of {result!r}")
        loc = result["locations"][0]["physicalLocation"]
        related = [(r["id"], r["physicalLocation"]["region"]["startLine"], r["message"]["text"])
                   for r in result.get("relatedLocations", [])]
        got.append((result["ruleId"], result["level"], loc["artifactLocation"]["uri"],
                    loc.get("region", {}).get("startLine"), related))
    want = [
        ("empty-line", "warning", "a.txt", 2, []),
        ("duplicate", "error", "a.txt", 4, [(0, 3, "message number 3 is first defined here")]),
        ("ctrl-z", "warning", "Gr%C3%BC%C3%9Fe%20und%20mehr.txt", 1, []),
        ("empty-file", "error", "empty.txt", None, []),  # --werror made it one
    ]
    if got != want:
        problems.append(f"results {got!r}\nwant {want!r}")
    problems += check_compare_sarif(runner, schema_path, homepage)
    if not have_schema:
        missing = (f"the SARIF 2.1.0 schema is not at {schema_path}" if schema_path else
                   "the build found no SARIF 2.1.0 schema") + ": run scripts/setup.sh"
        # What is checked by hand passed; the logs were not held to the schema.
        return problems + [missing] if problems else "skipped: " + missing
    return problems


def check_sarif_names(runner):
    """SARIF's artifact locations keep names apart that JSON's text would not: a byte
    0xFF, the text \\xff and a backslash, which on POSIX is part of a name and no
    separator, each percent-encoded, and a "/" as the separator it is."""
    if runner.windows:
        return "skipped: Windows names are UTF-16, and a backslash separates folders there"
    names = ["\udcff.txt", "\\xff.txt", "a\\b.txt", "a/b.txt"]
    with tempfile.TemporaryDirectory() as folder:
        write_files(folder, {name: b"1=a\n\n" for name in names})
        rc, out, err = runner.ornmsg_run(["check", "--format=sarif"] + names, folder)
    uris = [r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"]
            for r in json.loads(out.decode("utf-8"))["runs"][0]["results"]]
    want = ["%FF.txt", "%5Cxff.txt", "a%5Cb.txt", "a/b.txt"]
    return [] if (rc, uris) == (0, want) else [f"exit status {rc}, URIs {uris}, want 0 and {want}: {err!r}"]


def check_compare_sarif(runner, schema_path, homepage):
    """compare's SARIF log: valid against the schema, its own rules, a result per
    diagnostic, the source's line as a related location in the other file."""
    with tempfile.TemporaryDirectory() as folder:
        write_files(folder, {"src.txt": b"1=%s\n2=b\n", "de.txt": b"1=%d\n"})
        rc, out, err = runner.ornmsg_run(["compare", "--format=sarif", "src.txt", "de.txt"], folder)
    problems = [] if rc == 1 and not err else [f"compare ended with {rc}: {err!r}"]
    log = json.loads(out.decode("utf-8"))
    if schema_path and os.path.isfile(schema_path):
        problems += schema_problems(log, schema_path, "compare's log")
    driver = log["runs"][0]["tool"]["driver"]
    # check's about a file as a whole, with their help in check's table, then its own.
    check_help = rules_help_uri(homepage, "what-check-reports")
    help_uri = rules_help_uri(homepage, "comparing-translations")
    rules = [(r["id"], r["defaultConfiguration"]["level"], r.get("helpUri")) for r in driver["rules"]]
    want_rules = [(name, level, check_help) for name, level in (
        ("bom", "warning"), ("ctrl-z", "warning"), ("empty-file", "warning"), ("duplicate", "error"),
        ("out-of-order", "error"), ("negative", "error"), ("nothing-loads", "error"), ("utf-16", "error"),
        ("utf-32", "error"))]
    want_rules += [("missing", "warning", help_uri), ("extra", "warning", help_uri), ("directives", "error", help_uri)]
    if rules != want_rules:
        problems.append(f"compare's rules {rules!r}")
    got = [(r["ruleId"], r["level"], r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"],
            r["locations"][0]["physicalLocation"].get("region", {}).get("startLine"),
            [(n["physicalLocation"]["artifactLocation"]["uri"], n["physicalLocation"]["region"]["startLine"])
             for n in r.get("relatedLocations", [])]) for r in log["runs"][0]["results"]]
    want = [("directives", "error", "de.txt", 1, [("src.txt", 1)]), ("missing", "warning", "de.txt", None,
                                                                       [("src.txt", 2)])]
    if got != want:
        problems.append(f"compare's results {got!r}\nwant {want!r}")
    return problems


SELINUX_XATTR = "security.selinux"


def check_selinux_context(runner):
    """fix --in-place keeps a file's SELinux context, one other than the folder gives
    a new file, where the machine has SELinux."""
    if runner.windows:
        return "skipped: SELinux contexts are for the POSIX build"
    if not os.path.exists("/sys/fs/selinux/enforce"):
        return "skipped: this machine has no SELinux (no /sys/fs/selinux)"
    with tempfile.TemporaryDirectory() as folder:
        write_files(folder, {"m.txt": b"+1=x\n", "fresh.txt": b""})
        path = os.path.join(folder, "m.txt")
        fresh = os.getxattr(os.path.join(folder, "fresh.txt"), SELINUX_XATTR)
        for kind in ("user_tmp_t", "tmp_t", "user_home_t", "etc_t"):
            subprocess.run(["chcon", "-t", kind, path], capture_output=True)
            if os.getxattr(path, SELINUX_XATTR) != fresh:
                break
        else:
            return "skipped: chcon gives m.txt no context other than a new file's"
        before = os.getxattr(path, SELINUX_XATTR)
        rc, _, err = runner.ornmsg_run(["fix", "-q", "--in-place", "m.txt"], folder)
        after = os.getxattr(path, SELINUX_XATTR)
        with open(path, "rb") as f:
            fixed = f.read()
    if (rc, fixed, after) != (0, b"1=x\n", before):
        return [f"exit status {rc}, {fixed!r}, context {after!r}; want 0, b'1=x\\n', {before!r}: {err!r}"]
    return []


# ---- the guarantee of fix ----------------------------------------------------------

def fixtures(corpus):
    """Every message file of the table, the fuzz corpus and a few of fix's own."""
    seen = []
    for case in CASES:
        for data in case[1].values():
            if data not in seen:
                seen.append(data)
    if corpus and os.path.isdir(corpus):
        for name in sorted(os.listdir(corpus)):
            with open(os.path.join(corpus, name), "rb") as f:
                data = f.read()
            if data not in seen:
                seen.append(data)
    for data in [UTF16LE_NO_BOM, UTF32BE, b"\xff\xfe" + "1=a\ud800b\n".encode("utf-16-le", "surrogatepass"),
                 b"1=a\x1a", b"1=x\rDOS\x1a\r\n2=y\n", b"1=<br<br/>/>\n2=a????b\n3=??<br???/>??\n",
                 b"5=tail\r", b"1=caf\xe9 \x80 \x81 \x9d\n2=\xc3\xa9t\xc3\xa9\n", b"1=a\n2=??\n3=b???\n"]:
        if data not in seen:
            seen.append(data)
    return seen


def chosen_reading(data, posix):
    """What fix takes as the file's meaning, made from the bytes without ornmsg: a
    16- or 32-bit file decoded, a UTF-8 byte order mark dropped, and for the Windows
    reading everything from the first 0x1A on."""
    encoding = WIDE_FIXTURES.get(data)
    if encoding is None and (data.startswith(b"\xff\xfe\x00\x00") or data.startswith(b"\x00\x00\xfe\xff")):
        encoding = "utf-32"
    elif encoding is None and (data.startswith(b"\xff\xfe") or data.startswith(b"\xfe\xff")):
        encoding = "utf-16"
    if encoding:
        data = data.decode(encoding, "replace").encode("utf-8", "surrogatepass")
    if data.startswith(BOM):
        data = data[3:]
    if not posix:
        data = data.split(b"\x1a")[0]
    return data


NUMBER = re.compile(rb"[\t\n\v\f\r ]*[+-]?([0-9]+)")


def numbers_in(data):
    nums = set()
    for line in data.split(b"\n"):
        m = NUMBER.match(line)
        if m and int(m.group(1)) <= 2147483647:
            nums.add(int(m.group(1)) * (-1 if line.lstrip(b"\t\n\v\f\r ").startswith(b"-") else 1))
    return nums


LEFT_OUT = re.compile(r"^(f[0-9]+\.txt):[0-9]+: warning: message ([0-9]+) .*; it is left out \[([a-z-]+)\]$", re.M)


def check_fix_guarantee(runner, probe, corpus):
    """For every fixture and each reading (and CR LF line ends), the fixed file hands
    out, through the built library, the same UTF-16 text under every number as the
    chosen reading of the original, except the texts that fix reports as left out,
    which must be texts no LF or CR LF file can hold. The fixed files then pass check
    with no warning but those of carriage returns kept inside texts."""
    problems = []
    data_list = fixtures(corpus)
    names = [f"f{i:03d}.txt" for i in range(len(data_list))]
    with tempfile.TemporaryDirectory() as folder:
        for name, data in zip(names, data_list):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        # The Windows build cannot load the POSIX reading of a file that holds 0x1A.
        variants = [("win", ["--reading=windows"], False), ("crlf", ["--reading=windows", "--crlf"], False),
                    ("posix", ["--reading=posix"], True)]
        left_out = {}
        for tag, options, posix in variants:
            os.mkdir(os.path.join(folder, tag))
            rc, _, err = runner.ornmsg_run(["fix", "-q"] + options + names + ["-o", tag], folder)
            if rc not in (0, 1):
                problems.append(f"fix {options} ended with {rc}: {err!r}")
            for m in LEFT_OUT.finditer(err.decode("utf-8", "replace")):
                left_out.setdefault((tag, m.group(1)), {})[int(m.group(2))] = m.group(3)
        requests = []
        for tag, options, posix in variants:
            for name, data in zip(names, data_list):
                if runner.windows and posix and b"\x1a" in chosen_reading(data, True):
                    continue
                original = chosen_reading(data, posix)
                oracle = f"{tag}/oracle-{name}"
                with open(os.path.join(folder, oracle), "wb") as f:
                    f.write(original)
                with open(os.path.join(folder, tag, name), "rb") as f:
                    fixed = f.read()
                if b"\x1a" in fixed or b"\x00" in fixed or fixed.startswith(BOM) or \
                        (b"\n" in fixed.replace(b"\r\n", b"") if tag == "crlf" else b"\r\n" in fixed):
                    problems.append(f"{tag}/{name} holds a 0x1A, a zero byte, a byte order mark or other line ends: "
                                    f"{fixed!r}")
                nums = sorted(numbers_in(original) | numbers_in(fixed) | {999999})
                csv = ",".join(str(n) for n in nums)
                requests.append((tag, name, oracle, f"{tag}/{name}", nums))
        with open(os.path.join(folder, "requests.txt"), "w") as f:
            for _, _, oracle, fixed, nums in requests:
                csv = ",".join(str(n) for n in nums)
                f.write(f"{oracle}\t{csv}\n{fixed}\t{csv}\n")
        rc, out, err = runner.program_run(probe, ["requests.txt"], folder)
        if rc != 0:
            return problems + [f"catalog_probe ended with {rc}: {err!r}"]
        handed = {}
        for line in out.decode().splitlines():
            path, what, value = line.split("\t")
            if what != "load":
                handed[(path, int(what))] = value
        checked = 0
        for tag, name, oracle, fixed, nums in requests:
            reported = left_out.get((tag, name), {})
            for n in nums:
                want = handed[(oracle, n)]
                got = handed[(fixed, n)]
                text = bytes.fromhex(want).decode("utf-16-be", "surrogatepass")
                if n in reported:
                    why = reported[n]
                    holdable = not ((why == "cr-at-end" and text.endswith("\r")) or
                                    (why == "ctrl-z" and "\x1a" in text) or
                                    (why == "question-marks" and "???" in text))
                    if holdable or got != f"Msg{n}".encode("utf-16-be").hex():
                        problems.append(f"{tag}/{name}: message {n} reported as left out ({why}), text {text!r}")
                elif got != want:
                    problems.append(f"{tag}/{name}: message {n} is "
                                    f"{bytes.fromhex(got).decode('utf-16-be', 'replace')!r}, the original "
                                    f"{text!r}")
                checked += 1
        # The fixed files are clean, but for carriage returns kept inside texts.
        fixed_names = [f"win/{n}" for n in names]
        rc, out, err = runner.ornmsg_run(["check", "--format=json"] + fixed_names, folder)
        report = json.loads(out.decode("utf-8"))
        for entry in report["files"]:
            for d in entry.get("diagnostics", []):
                if d["name"] not in ("lone-cr", "empty-file"):
                    problems.append(f"check of {entry['file']}: {d['name']}: {d['message']}")
        print(f"     fix: {len(data_list)} fixtures, {checked} texts compared through the library")
    return problems


def code_page_fixture(code_page):
    """Texts of every byte above 0x7F, eight to a message; for 932 also every lead
    byte with a spread of bytes after it, and a lead byte that ends a text."""
    texts = [bytes(range(b, b + 8)) for b in range(0x80, 0x100, 8)]
    if code_page == 932:
        leads = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
        texts += [bytes([lead, trail]) for lead in leads for trail in range(0x40, 0x100, 13)]
        texts += [b"a" + bytes([lead]) for lead in leads[::5]]
    return b"".join(b"%d=%s\n" % (n + 1, text) for n, text in enumerate(texts)), len(texts)


def check_fix_in_code_pages(runner, probe):
    """Under the ANSI code pages 932, 1251 and 1253 (the Windows build under Wine in
    each one's locale), the fixed file hands out, through the built library in that
    same code page, the UTF-16 text of the original under every number."""
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        for code_page in CODE_PAGE_LOCALES:
            data, count = code_page_fixture(code_page)
            original, fixed = f"cp{code_page}.txt", f"cp{code_page}-fixed.txt"
            write_files(folder, {original: data})
            args, env = runner.in_code_page(["fix", "-q", original, "-o", fixed], code_page)
            rc, _, err = runner.ornmsg_run(args, folder, env=env)
            if rc != 0 or err:
                problems.append(f"fix under {code_page} ended with {rc}: {err.decode('utf-8', 'replace')}")
                continue
            nums = ",".join(str(n) for n in range(1, count + 1))
            with open(os.path.join(folder, "requests.txt"), "w") as f:
                f.write(f"{original}\t{nums}\n{fixed}\t{nums}\n")
            rc, out, err = runner.program_run(probe, ["requests.txt"], folder, env=env)
            handed = {}
            for line in out.decode().splitlines():
                path, what, value = line.split("\t")
                handed[(path, what)] = value
            if rc != 0 or handed.get((original, "load")) != "1" or handed.get((fixed, "load")) != "1":
                problems.append(f"catalog_probe under {code_page} ended with {rc}: {err!r}")
                continue
            wrong = [n for n in range(1, count + 1) if handed[(original, str(n))] != handed[(fixed, str(n))]]
            if wrong:
                problems.append(f"under {code_page}, {len(wrong)} of {count} messages hand out another text once "
                                f"fixed, the first {wrong[0]}: {handed[(fixed, str(wrong[0]))]}, the original "
                                f"{handed[(original, str(wrong[0]))]}")
    return problems


# ---- the PO round trip -------------------------------------------------------------

V1 = (b"1=File not found.\n"
      b"2=Cannot write to %s.<br/>Check the access rights.\n"
      b"3=caf\xe9 and \"quotes\", a\ttab and a \\ backslash\n"
      b"4=\n"
      b"5= leading space\n"
      b"7=a literal <br???/> tag\n"
      b"8=Old text\n")
V2 = (b"1=File not found.\n"
      b"2=Cannot write to %s.<br/>Check the access rights.\n"
      b"3=caf\xe9 and \"quotes\", a\ttab and a \\ backslash\n"
      b"4=\n"
      b"5= leading space\n"
      b"7=a literal <br???/> tag\n"
      b"8=New text\n"
      b"9=Another message\n")


def translate(text):
    """What the sed filter below makes of a text: every "e" becomes "é"."""
    return text.replace("e", "\u00e9")


def check_po_round_trip(runner, probe):
    """Export, msgfmt -c, msginit and gettext's filters for a translation, import, the
    library hands out the translations; then a newer export, msgmerge, import again:
    the changed and the new message keep their original texts, the rest translated."""
    problems = []
    tools = ["msgfmt", "msginit", "msgen", "msgfilter", "msgattrib", "msgmerge"]
    missing = [t for t in tools if not shutil.which(t)]
    if missing:
        return [f"gettext's tools are missing: {missing} (run scripts/setup.sh)"]

    def tool(args, folder):
        rc, out, err = runner.run(args, folder)
        if rc != 0:
            problems.append(f"{' '.join(args)} ended with {rc}: {err.decode()}")
        return out

    with tempfile.TemporaryDirectory() as folder:
        write_files(folder, {"v1.txt": V1, "v2.txt": V2})
        rc, _, err = runner.ornmsg_run(["po", "export", "-q", "v1.txt", "-o", "v1.pot"], folder)
        if rc != 0:
            return [f"po export ended with {rc}: {err!r}"]
        tool(["msgfmt", "-c", "-o", os.devnull, "v1.pot"], folder)
        tool(["msginit", "--no-translator", "-l", "de_DE.UTF-8", "-i", "v1.pot", "-o", "de.po"], folder)
        tool(["msgen", "-o", "de.po", "de.po"], folder)
        tool(["msgfilter", "--keep-header", "-i", "de.po", "-o", "de.po", "sed", "-e", "s/e/\u00e9/g"], folder)
        tool(["msgfmt", "-c", "-o", os.devnull, "de.po"], folder)
        rc, _, err = runner.ornmsg_run(["po", "import", "v1.txt", "de.po", "-o", "de.txt"], folder)
        if rc != 0 or err.decode() != "de.po: 6 of 6 messages translated\n":
            problems.append(f"po import ended with {rc}: {err.decode()!r}")

        rc, _, err = runner.ornmsg_run(["po", "export", "-q", "v2.txt", "-o", "v2.pot"], folder)
        tool(["msgfmt", "-c", "-o", os.devnull, "v2.pot"], folder)
        tool(["msgmerge", "-q", "-o", "de2.po", "de.po", "v2.pot"], folder)
        tool(["msgfmt", "-c", "-o", os.devnull, "de2.po"], folder)
        rc, _, err = runner.ornmsg_run(["po", "import", "v2.txt", "de2.po", "-o", "de2.txt"], folder)
        # Warnings about entries name the PO file's lines, which libgettextpo does not tell.
        lines = open(os.path.join(folder, "de2.po"), encoding="utf-8").read().split("\n")
        where = {n: lines.index(f'msgctxt "{n}"') + 1 for n in (8, 9)}
        want_err = (f"de2.po:{where[8]}: warning: the entry of message 8 is marked fuzzy; the original text is kept "
                    "[fuzzy]\n"
                    f"de2.po:{where[9]}: warning: the entry of message 9 is not translated; the original text is "
                    "kept [untranslated]\n"
                    "de2.po: 5 of 7 messages translated, 2 keep the original text\n")
        if rc != 0 or err.decode() != want_err:
            problems.append(f"po import of the merged file ended with {rc}:\n{err.decode()}want:\n{want_err}")

        originals = {1: "File not found.", 2: "Cannot write to %s.\nCheck the access rights.",
                     3: "caf\u00e9 and \"quotes\", a\ttab and a \\ backslash", 4: "", 5: " leading space",
                     7: "a literal <br/> tag", 8: "Old text"}
        want1 = {n: translate(t) for n, t in originals.items()}
        want2 = dict(want1)
        want2.update({8: "New text", 9: "Another message"})
        with open(os.path.join(folder, "requests.txt"), "w") as f:
            f.write("de.txt\t1,2,3,4,5,6,7,8,9\nde2.txt\t1,2,3,4,5,6,7,8,9\n")
        rc, out, err = runner.program_run(probe, ["requests.txt"], folder)
        handed = {}
        for line in out.decode().splitlines():
            path, what, value = line.split("\t")
            if what != "load":
                handed[(path, int(what))] = bytes.fromhex(value).decode("utf-16-be")
        for path, want in (("de.txt", want1), ("de2.txt", want2)):
            for n in range(1, 10):
                expect = want.get(n, f"Msg{n}")
                if handed.get((path, n)) != expect:
                    problems.append(f"{path}: message {n} is {handed.get((path, n))!r}, want {expect!r}")
    return problems


def check_c_format_in_msgfmt(runner):
    """msgfmt -c, gettext's own check, holds a translation of an exported template to
    its directives: a translation that swaps %s and %d is rejected, one that keeps
    them or numbers them passes; without the marking (--no-c-format) nothing is
    checked, so the marking is what catches it."""
    if not shutil.which("msgfmt"):
        return ["msgfmt is missing (run scripts/setup.sh)"]
    problems = []
    translations = [("%d Dateien hat %s", True, False), ("%s hat %d Dateien", True, True),
                    ("%2$d Dateien hat %1$s", True, True), ("%d Dateien hat %s", False, True)]
    with tempfile.TemporaryDirectory() as folder:
        write_files(folder, {"m.txt": b"1=%s has %d files\n"})
        for i, (translation, marked, accepted) in enumerate(translations):
            options = [] if marked else ["--no-c-format"]
            rc, out, err = runner.ornmsg_run(["po", "export", "-q"] + options + ["m.txt"], folder)
            if rc != 0:
                return [f"po export ended with {rc}: {err!r}"]
            po = out.decode().replace('#, fuzzy\n', '').replace('msgstr ""\n"Project', 'msgstr ""\n"Project', 1)
            po = po.replace('msgid "%s has %d files"\nmsgstr ""',
                            f'msgid "%s has %d files"\nmsgstr "{translation}"')
            name = f"de{i}.po"
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(po)
            rc, _, err = runner.run(["msgfmt", "-c", "-o", os.devnull, name], folder)
            if (rc == 0) != accepted:
                problems.append(f"msgfmt -c {'accepted' if rc == 0 else 'rejected'} {translation!r} "
                                f"({'marked' if marked else 'not marked'} c-format): {err.decode()}")
    return problems


# Pairs of a msgid and its translation, each with the verdict that gettext's
# msgfmt -c gives when the entry is marked c-format: the suite asks msgfmt itself
# and holds po import to its answer. They cover printf's grammar as msgfmt reads
# it: flags (the space included), widths and precisions with "*" and "*N$", the
# sizes hh h l ll L q j z Z t, every conversion, numbered arguments, the macros of
# <inttypes.h>, and msgids that are no format (which msgfmt -c does not check).
PRINTF_PAIRS = [
    ("File %s not found", "Datei %d nicht gefunden", False),
    ("%d of %s", "%s von %d", False),
    ("%d of %s", "%2$s von %1$d", True),
    ("%s has %d files", "%2$d Dateien hat %1$s", True),
    ("100% sure", "zu 100 % sicher", True),
    ("100% sure", "v\u00f6llig sicher", False),
    ("Done", "zu 100% sicher", False),
    ("Done", "zu 50%% fertig", True),
    ("%5.2f%%", "%5.2f %%", True),
    ("%-+#08.3f", "%f", True),
    ("%'d items", "%d St\u00fcck", True),
    ("%hhd", "%hd", False),
    ("%hd", "%d", False),
    ("%ld", "%lld", False),
    ("%lld", "%Ld", True),
    ("%qd", "%lld", True),
    ("%jd", "%lld", False),
    ("%zu", "%Zu", True),
    ("%zd", "%zu", False),
    ("%td", "%zd", False),
    ("%Lf", "%f", False),
    ("%e", "%a", True),
    ("%g", "%A", True),
    ("%E %G", "%F %e", True),
    ("%x", "%u", True),
    ("%o", "%X", True),
    ("%d", "%u", False),
    ("%i", "%d", True),
    ("%c", "%d", False),
    ("%lc", "%C", True),
    ("%ls", "%S", True),
    ("%s", "%ls", False),
    ("%p", "%s", False),
    ("%n", "%hn", False),
    ("%n", "%n", True),
    ("%*d", "%d", False),
    ("%*d", "%*d", True),
    ("%.*f", "%*f", True),
    ("%1$*2$d", "%1$*2$d", True),
    ("%2$*1$d", "%*d", True),
    ("%d", "%I d", True),
    ("%m: %s", "%s: %m", True),
    ("%s", "%y", False),
    ("%s", "100%", False),
    ("%s %s", "%2$s %2$s", False),
    ("%s", "%1$s %d", False),
    ("%d", "%1$d %1$s", False),
    ("%d", "%0$d", False),
    ("%d", "%*5d", False),
    ("%5%", "%%", True),
    ("%<PRId32>", "%<PRIi32>", True),
    ("%<PRId64>", "%lld", False),
    ("%y", "%s", True),
    ("%1$s %3$d", "%s", True),
    ("50%", "%d", True),
]


def check_printf_verdicts(runner):
    """po import judges each pair of PRINTF_PAIRS as msgfmt -c judges the same entry:
    marked c-format, a pair that msgfmt -c rejects is po import's c-format error and
    no other is; unmarked, the same pairs are its printf-args warnings. The verdicts
    in the table are checked against msgfmt too, so that the table says what it
    shows."""
    if not shutil.which("msgfmt"):
        return ["msgfmt is missing (run scripts/setup.sh)"]
    problems = []
    template = "".join(f"{n}={msgid}\n" for n, (msgid, _, _) in enumerate(PRINTF_PAIRS, 1)).encode()
    with tempfile.TemporaryDirectory() as folder:
        write_files(folder, {"m.txt": template})
        rejected = set()
        for n, (msgid, msgstr, accepted) in enumerate(PRINTF_PAIRS, 1):
            write_files(folder, {"one.po": po_entries((str(n), msgid, msgstr, True))})
            done = subprocess.run(["msgfmt", "-c", "-o", os.devnull, "one.po"], cwd=folder, capture_output=True)
            if (done.returncode == 0) != accepted:
                problems.append(f"msgfmt -c {'accepts' if done.returncode == 0 else 'rejects'} {msgid!r} -> "
                                f"{msgstr!r}, the table says otherwise")
            if done.returncode != 0:
                rejected.add(n)
        for marked, rule in ((True, "c-format"), (False, "printf-args")):
            po = po_entries(*[(str(n), msgid, msgstr, marked) for n, (msgid, msgstr, _) in enumerate(PRINTF_PAIRS, 1)])
            write_files(folder, {"de.po": po})
            lines = po.decode().split("\n")
            context_at = {i + 1: int(m.group(1)) for i, line in enumerate(lines)
                          for m in [re.match(r'msgctxt "([0-9]+)"', line)] if m}
            rc, _, err = runner.ornmsg_run(["po", "import", "-q", "m.txt", "de.po", "-o", "de.txt"], folder)
            flagged = set()
            for m in re.finditer(r"^de\.po:([0-9]+): (error|warning): .* \[([a-z-]+)\]$", err.decode(), re.M):
                if m.group(3) != rule:
                    problems.append(f"{'marked' if marked else 'unmarked'}: unexpected diagnostic {m.group(0)}")
                flagged.add(context_at.get(int(m.group(1))))
            for n in sorted(flagged ^ rejected):
                msgid, msgstr, _ = PRINTF_PAIRS[n - 1]
                problems.append(f"{'marked' if marked else 'unmarked'}: {msgid!r} -> {msgstr!r}: po import "
                                f"{'reports' if n in flagged else 'passes'} it, msgfmt -c "
                                f"{'accepts' if n not in rejected else 'rejects'} the marked entry")
            written = os.path.exists(os.path.join(folder, "de.txt"))
            if marked and (rc != 1 or written):
                problems.append(f"marked: exit status {rc}, {'a file' if written else 'nothing'} written; want 1 "
                                "and nothing")
            if not marked and (rc != 0 or not written):
                problems.append(f"unmarked: exit status {rc}, {'a file' if written else 'nothing'} written; want 0 "
                                "and the file")
            if written:
                os.remove(os.path.join(folder, "de.txt"))
    return problems


# ---- man page and bash completion --------------------------------------------------

def troff_text(text):
    """The words of troff text, without its font changes and escapes."""
    for escape, plain in (("\\-", "-"), ("\\(co", "\u00a9"), ("\\&", ""), ("\\,", ""), ("\\/", ""),
                          ("\\e", "\\")):
        text = text.replace(escape, plain)
    return re.sub(r"\\f(\(..|.)", "", text)


def man_sections(page):
    """The sections of a man page, by their names in order, each with its lines."""
    sections = {}
    name = None
    for line in page.split("\n"):
        m = re.match(r'^\.SH "?([^"]*)"?$', line)
        if m:
            name = m.group(1)
            sections[name] = []
        elif name:
            sections[name].append(line)
    return sections


def check_man_page(runner, path):
    """The man page that the build made from the help: NAME, SYNOPSIS with one line
    per usage line of --help, DESCRIPTION with a subsection per command, each rule of
    the help's tables as one tagged paragraph, EXIT STATUS, EXAMPLES, the licence of
    --version, SEE ALSO; every command and option of the help in it; mandoc -T lint
    finds nothing in it, and man reads it without a warning, as lintian does."""
    import gzip
    problems = []
    with gzip.open(path, "rt", encoding="utf-8") as f:
        page = f.read()
    if not re.search(r'^\.TH ORNMSG "1" ', page, re.M) or not re.search(r"^ornmsg \\- \S", page, re.M):
        problems.append("no .TH ORNMSG 1 or no NAME line")
    text = page.replace("\\-", "-").replace("\\fB", "").replace("\\fR", "").replace("\\fI", "").replace("\\/", "")
    text = text.replace("\\,", "")
    for word in ["ornmsg check", "ornmsg compare", "ornmsg get", "ornmsg dump", "ornmsg fix", "ornmsg po export",
                 "ornmsg po import", "--in-place", "--stdin-filename", "--no-c-format", "--werror", "duplicate",
                 "directives"]:
        if word not in text:
            problems.append(f"the man page does not mention {word}")
    sections = man_sections(page)
    want = ["NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES", "COPYRIGHT", "SEE ALSO"]
    if list(sections) != want:
        problems.append(f"the man page's sections are {list(sections)}, want {want}")
    _, help_text, _ = runner.ornmsg_run(["--help"], tempfile.gettempdir())
    help_text = help_text.decode()
    usage = [m.group(1) for m in re.finditer(r"^(?:Usage: |  or:  )(.*)$", help_text, re.M)]
    synopsis = [troff_text(" ".join(re.sub(r"^\.B ", "", line) for line in entry.strip("\n").split("\n")))
                for entry in "\n".join(sections.get("SYNOPSIS", [])).split(".br")]
    if synopsis != usage:
        problems.append(f"SYNOPSIS {synopsis}\nwant the usage lines of --help {usage}")
    description = "\n".join(sections.get("DESCRIPTION", []))
    for command in command_names(help_text):
        if f'.SS "ornmsg {command}:"' not in description:
            problems.append(f"no subsection of ornmsg {command}")
    # Each rule one paragraph: its name as the tag, the kind and the whole summary.
    rules = {}
    for m in re.finditer(r"^  ([a-z0-9-]+) +((?:warning|error): .*(?:\n {22}\S.*)*)", help_text, re.M):
        rules[m.group(1)] = " ".join(part.strip() for part in m.group(2).split("\n"))
    for name, summary in rules.items():
        m = re.search(rf"^\.TP\n{re.escape(name.replace('-', chr(92) + '-'))}\n((?:[^.\n].*\n)*)", description, re.M)
        got = troff_text(" ".join(m.group(1).split("\n")).strip()) if m else None
        if got != summary:
            problems.append(f"the man page tells {name} as {got!r}, want one paragraph {summary!r}")
    examples = troff_text("\n".join(sections.get("EXAMPLES", [])))
    for command in ("ornmsg check", "ornmsg fix", "ornmsg po export", "msgfmt -c", "ornmsg po import"):
        if command not in examples:
            problems.append(f"EXAMPLES show no {command}")
    _, version, _ = runner.ornmsg_run(["--version"], tempfile.gettempdir())
    licence = " ".join(version.decode().split("\n")[2:]).split()
    copyright = troff_text(" ".join(line for line in sections.get("COPYRIGHT", []) if not line.startswith(".")))
    if " ".join(licence) not in " ".join(copyright.split()):
        problems.append(f"COPYRIGHT {copyright!r} lacks the licence of --version {' '.join(licence)!r}")
    see_also = "\n".join(sections.get("SEE ALSO", []))
    for page_name in ("msgfmt", "msgmerge"):
        if f".BR {page_name} (1)" not in see_also:
            problems.append(f"SEE ALSO names no {page_name}(1)")
    if not shutil.which("mandoc"):
        problems.append("mandoc is missing (run scripts/setup.sh)")
    else:
        with tempfile.NamedTemporaryFile("w", suffix=".1", encoding="utf-8") as plain:
            plain.write(page)
            plain.flush()
            done = subprocess.run(["mandoc", "-T", "lint", "-W", "all", plain.name], capture_output=True)
        if done.returncode != 0 or done.stdout or done.stderr:
            problems.append(f"mandoc -T lint: {(done.stdout + done.stderr).decode()}")
    if shutil.which("man"):
        env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80")
        done = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", path], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 0 or done.stderr:
            problems.append(f"man --warnings: {done.stderr.decode()}")
    return problems


# A command line up to the cursor, and what the completion offers there.
COMPLETIONS = [
    ("ornmsg ", "check compare get dump fix po help"),
    ("ornmsg co", "compare"),
    ("ornmsg --", "--help --list-options --version"),
    ("ornmsg po ", "export import"),
    ("ornmsg check --f", "--format="),
    ("ornmsg check --format=", "text json sarif"),
    ("ornmsg check --format=s", "sarif"),
    ("ornmsg compare --", "--werror --quiet --format= --code-page= --stdin-filename= --help --list-options"),
    ("ornmsg po import --s", "--skip-bad-formats --stdin-filename="),
    ("ornmsg dump --code-page=12", "1250 1251 1252 1253 1254 1255 1256 1257 1258"),
    ("ornmsg fix --reading=", "windows posix"),
    ("ornmsg fix --in", "--in-place"),
    ("ornmsg po export --no", "--no-c-format"),
    ("ornmsg po import --w", "--werror"),
    ("ornmsg get --j", "--json"),
    ("ornmsg check --no-warn=empty-line,nu", "empty-line,number-range empty-line,number-form "
                                             "empty-line,number-suffix empty-line,nul"),
    ("ornmsg-debug check m", "m.txt"),
    ("ornmsg check -- ", "m.txt sub"),
]


def check_completion(path, runner):
    """The bash completion, run by bash as readline would call it: the commands, each
    one's options, the values of options, file names; and the warnings it offers to
    --werror= and --no-warn= are those of check's help."""
    problems = []
    script = (f"source {shlex.quote(path)}\n"
              'COMP_LINE=$1; COMP_POINT=${#1}\n'
              # bash cuts words at blanks and at "=", which is a word of its own.
              'read -ra COMP_WORDS <<< "${1//=/ = }"\n'
              '[[ $1 == *[[:space:]] || $1 == *= ]] && COMP_WORDS+=("")\n'
              'COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n'
              'complete -p "${COMP_WORDS[0]}" >/dev/null || exit 3\n'
              '_ornmsg; printf "%s\\n" "${COMPREPLY[@]}"\n')
    with tempfile.TemporaryDirectory() as folder:
        write_files(folder, {"m.txt": b"1=a\n", "sub/x.txt": b""})
        for line, want in COMPLETIONS:
            done = subprocess.run(["bash", "-c", script, "complete", line], cwd=folder, capture_output=True)
            got = done.stdout.decode().split()
            if done.returncode != 0 or got != want.split():
                problems.append(f"{line!r}: {got} (status {done.returncode}), want {want.split()}")
    # Each command's options are those its reader lists.
    _, general, _ = runner.ornmsg_run(["--help"], tempfile.gettempdir())
    for command in command_names(general.decode()):
        want = sorted({spelling.split(" ")[0].split("=")[0] + ("=" if "=" in spelling else "")
                       for spelling in listed_options(runner, command)})
        done = subprocess.run(["bash", "-c", script, "complete", f"ornmsg {command} -"], capture_output=True)
        got = sorted(done.stdout.decode().split())
        if got != want:
            problems.append(f"the completion offers {command} the options {got}, its reader lists {want}")
    _, out, _ = runner.ornmsg_run(["check", "--help"], tempfile.gettempdir())
    helped = re.findall(r"^  ([a-z0-9-]+) +warning: ", out.decode(), re.M)
    with open(path, encoding="utf-8") as f:
        offered = re.search(r'local warnings="([^"]*)"', f.read()).group(1).split()
    if offered != helped:
        problems.append(f"the completion offers the warnings {offered}, check's help lists {helped}")
    return problems


# The commands that name a row's test; a row of another command line is
# command-line/CASE.
COMMANDS = ("check", "compare", "get", "dump", "fix", "po", "help")


def case_test_name(case):
    """COMMAND/CASE: the row's command and its description, lower case, with dashes."""
    args = case[2]
    command = args[0] if args and args[0] in COMMANDS else "command-line"
    return command + "/" + re.sub(r"[^a-z0-9]+", "-", case[0].lower()).strip("-")


def build_tests(opts, runner, probe):
    """This build's tests in order, each (name, description, check), the check
    returning the problems found or a text beginning "skipped:"."""
    found = [(case_test_name(case), case[0], lambda case=case: run_case(runner, case))
             for case in CASES if case_applies(case, runner.windows, opts.po)]
    found += [("help-text", "--help describes every command, option and diagnostic", lambda: check_help(runner)),
              ("version", "--version names the version, the copyright and this build's licence",
               lambda: check_version(runner, opts.po)),
              ("sarif", "SARIF log", lambda: check_sarif(runner, opts.sarif_schema, opts.homepage)),
              ("sarif-names", "SARIF's artifact locations keep names apart", lambda: check_sarif_names(runner)),
              ("selinux-context", "fix --in-place keeps the SELinux context", lambda: check_selinux_context(runner)),
              ("fix-guarantee", "fix on every fixture hands out what the original did",
               lambda: check_fix_guarantee(runner, probe, opts.corpus))]
    if runner.windows:
        found.append(("fix-code-pages", "fix under code pages 932, 1251 and 1253 hands out what the original did there",
                      lambda: check_fix_in_code_pages(runner, probe)))
    if opts.man:
        found.append(("man-page", "the man page holds the help, and man reads it without a warning",
                      lambda: check_man_page(runner, opts.man)))
    if opts.completion:
        found.append(("completion", "bash completion of commands, options, values and files",
                      lambda: check_completion(opts.completion, runner)))
    found.append(("msgfmt-c-format", "msgfmt -c rejects a translation that swaps the directives of an exported entry",
                  lambda: check_c_format_in_msgfmt(runner)))
    if opts.po:
        found.append(("po-round-trip", "PO round trip through gettext's tools",
                      lambda: check_po_round_trip(runner, probe)))
        found.append(("po-printf-verdicts", "po import judges the directives of translations as msgfmt -c does",
                      lambda: check_printf_verdicts(runner)))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--list", action="store_true", help="print the names of this build's tests")
    parser.add_argument("--test", action="append", default=[], metavar="NAME", help="run the test NAME")
    parser.add_argument("--probe")
    parser.add_argument("--corpus")
    parser.add_argument("--sarif-schema")
    parser.add_argument("--homepage", default="")
    parser.add_argument("--man")
    parser.add_argument("--completion")
    parser.add_argument("--po", action="store_true")
    parser.add_argument("command", nargs="+")
    opts = parser.parse_args()
    ornmsg = os.path.abspath(opts.command[0])
    runner = Runner(ornmsg, opts.command[1:])
    if not opts.probe and not opts.list:
        parser.error("the tests need --probe")
    probe = os.path.abspath(opts.probe) if opts.probe else None
    os.environ.setdefault("LC_ALL", "C.UTF-8")

    found = build_tests(opts, runner, probe)
    names = [name for name, _, _ in found]
    twice = sorted({name for name in names if names.count(name) > 1})
    if twice:
        parser.error(f"more than one test is named {', '.join(twice)}")
    if opts.list:
        print("\n".join(names))
        return 0
    unknown = [name for name in opts.test if name not in names]
    if unknown:
        parser.error(f"no test {', '.join(unknown)} in this build")
    selected = [test for test in found if not opts.test or test[0] in opts.test]

    passed = failed = skipped = 0
    for _, description, check in selected:
        problems = check()
        if isinstance(problems, str):
            skipped += 1
            print(f"skip {description}: {problems[len('skipped: '):]}")
        elif problems:
            failed += 1
            print(f"FAIL {description}")
            for problem in problems:
                print("    " + problem.replace("\n", "\n    "))
        else:
            passed += 1
            print(f"ok   {description}")
    if len(selected) > 1:
        print(f"ornmsg: {passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 77 if skipped == len(selected) else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Runs the built ornmsg on small message files, one row per case, and compares its
exit status, standard output and standard error byte for byte.

usage: ornmsg_test.py ORNMSG [EMULATOR...]
"""
import os
import subprocess
import sys
import tempfile

BOM = b"\xef\xbb\xbf"
USAGE_HINT = "Try 'ornmsg --help'.\n"

# A file that mixes UTF-8 and Windows-1252 texts, with markup and a control character.
MIXED = (b"1=plain ASCII\n"
         b"2=UTF-8: caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\n"
         b"4=Windows-1252: caf\xe9 \x80 5\n"
         b"5=two<br/>lines and a marker???, gone\n"
         b"7=quote \" backslash \\ tab\tend\n"
         b"8=a<br???/>b\n"
         b"9=\n")

# name, files, arguments, exit status, standard output, standard error
CASES = [
    ("clean file",
     {"m.txt": b"1=One\n2=Two\n10=Ten\n"}, ["check", "m.txt"], 0,
     "m.txt: 3 lines, 3 messages loaded, 0 errors, 0 warnings\n", ""),
    ("empty file",
     {"m.txt": b""}, ["check", "m.txt"], 0,
     "m.txt: 0 lines, 0 messages loaded, 0 errors, 0 warnings\n", ""),
    ("one line without a line feed",
     {"m.txt": b"1=One"}, ["check", "m.txt"], 0,
     "m.txt: 1 line, 1 message loaded, 0 errors, 0 warnings\n", ""),
    ("CR LF line ends",
     {"m.txt": b"1=One\r\n\r\n2=Two\r\n"}, ["check", "m.txt"], 0,
     "m.txt:2: warning: empty line: no message number; the line is skipped\n"
     "m.txt: 3 lines, 2 messages loaded, 0 errors, 1 warning\n", ""),
    ("empty line",
     {"m.txt": b"1=One\n\n2=Two\n"}, ["check", "m.txt"], 0,
     "m.txt:2: warning: empty line: no message number; the line is skipped\n"
     "m.txt: 3 lines, 2 messages loaded, 0 errors, 1 warning\n", ""),
    ("empty line with --werror",
     {"m.txt": b"1=One\n\n2=Two\n"}, ["check", "--werror", "m.txt"], 1,
     "m.txt:2: warning: empty line: no message number; the line is skipped\n"
     "m.txt: 3 lines, 2 messages loaded, 0 errors, 1 warning\n", ""),
    ("nothing before the equals sign",
     {"m.txt": b"=text\n3=x\n"}, ["check", "m.txt"], 0,
     "m.txt:1: warning: no message number before \"=\"; the line is skipped\n"
     "m.txt: 2 lines, 1 message loaded, 0 errors, 1 warning\n", ""),
    ("words instead of a number, with and without an equals sign",
     {"m.txt": b"1=x\nabc=def\n- 5=x\njust text\n"}, ["check", "m.txt"], 0,
     "m.txt:2: warning: the line does not begin with a message number; it is skipped\n"
     "m.txt:3: warning: the line does not begin with a message number; it is skipped\n"
     "m.txt:4: warning: the line does not begin with a message number; it is skipped\n"
     "m.txt: 4 lines, 1 message loaded, 0 errors, 3 warnings\n", ""),
    ("largest number and one beyond",
     {"m.txt": b"2147483647=max\n2147483648=over\n"}, ["check", "m.txt"], 0,
     "m.txt:2: warning: message number 2147483648 is too large (the largest is 2147483647); "
     "the line is skipped\n"
     "m.txt: 2 lines, 1 message loaded, 0 errors, 1 warning\n", ""),
    ("too large behind spaces, sign and leading zeros",
     {"m.txt": b" +0000099999999999x=big\n"}, ["check", "m.txt"], 0,
     "m.txt:1: warning: message number 99999999999 is too large (the largest is 2147483647); "
     "the line is skipped\n"
     "m.txt: 1 line, 0 messages loaded, 0 errors, 1 warning\n", ""),
    ("too small for 32 bits",
     {"m.txt": b"-2147483649=x\n"}, ["check", "m.txt"], 0,
     "m.txt:1: warning: message number -2147483649 is too small for 32 bits; the line is skipped\n"
     "m.txt: 1 line, 0 messages loaded, 0 errors, 1 warning\n", ""),
    ("byte order mark",
     {"m.txt": BOM + b"1=One\n2=Two\n"}, ["check", "m.txt"], 0,
     "m.txt:1: warning: the file begins with a UTF-8 byte order mark, which the loader reads as part "
     "of line 1; the line has no message number and is skipped\n"
     "m.txt: 2 lines, 1 message loaded, 0 errors, 1 warning\n", ""),
    ("byte order mark on a later line is only a malformed line",
     {"m.txt": b"1=One\n" + BOM + b"2=Two\n"}, ["check", "m.txt"], 0,
     "m.txt:2: warning: the line does not begin with a message number; it is skipped\n"
     "m.txt: 2 lines, 1 message loaded, 0 errors, 1 warning\n", ""),
    ("number out of order, lines lost after it",
     {"m.txt": b"1=a\n\n5=b\n3=c\n6=d\n7=e\n"}, ["check", "m.txt"], 1,
     "m.txt:2: warning: empty line: no message number; the line is skipped\n"
     "m.txt:4: error: message number 3 is not above 5 on line 3; the load stops here, so this line "
     "and the 2 lines after it are lost\n"
     "m.txt: 6 lines, 2 messages loaded, 1 error, 1 warning\n", ""),
    ("repeated number on the last line, no line feed",
     {"m.txt": b"1=a\n2=b\n2=c"}, ["check", "m.txt"], 1,
     "m.txt:3: error: message number 2 is not above 2 on line 2; the load stops here, so this line "
     "is lost\n"
     "m.txt: 3 lines, 2 messages loaded, 1 error, 0 warnings\n", ""),
    ("one line lost after the error",
     {"m.txt": b"4=a\n+004=b\nmalformed after the stop\n"}, ["check", "m.txt"], 1,
     "m.txt:2: error: message number 4 is not above 4 on line 1; the load stops here, so this line "
     "and the 1 line after it are lost\n"
     "m.txt: 3 lines, 1 message loaded, 1 error, 0 warnings\n", ""),
    ("negative first number",
     {"m.txt": b"x\n-1=a\n1=b\n"}, ["check", "m.txt"], 1,
     "m.txt:1: warning: the line does not begin with a message number; it is skipped\n"
     "m.txt:2: error: message number -1 is negative; the load stops here, so this line and the "
     "1 line after it are lost\n"
     "m.txt: 3 lines, 0 messages loaded, 1 error, 1 warning\n", ""),
    ("ANSI texts pass without --utf8",
     {"m.txt": MIXED}, ["check", "m.txt"], 0,
     "m.txt: 7 lines, 7 messages loaded, 0 errors, 0 warnings\n", ""),
    ("ANSI texts with --utf8",
     {"m.txt": MIXED}, ["check", "--utf8", "m.txt"], 0,
     "m.txt:3: warning: message 4 is not valid UTF-8 and will be read in the ANSI code page\n"
     "m.txt: 7 lines, 7 messages loaded, 0 errors, 1 warning\n", ""),
    ("--utf8 after the file name, and --werror",
     {"m.txt": b"1=caf\xe9\n2=ok\n3=\xc3\n"}, ["check", "m.txt", "--werror", "--utf8"], 1,
     "m.txt:1: warning: message 1 is not valid UTF-8 and will be read in the ANSI code page\n"
     "m.txt:3: warning: message 3 is not valid UTF-8 and will be read in the ANSI code page\n"
     "m.txt: 3 lines, 3 messages loaded, 0 errors, 2 warnings\n", ""),
    ("several files, one with an error",
     {"a.txt": b"1=a\n", "b.txt": b"2=b\n1=a\n"}, ["check", "a.txt", "b.txt"], 1,
     "a.txt: 1 line, 1 message loaded, 0 errors, 0 warnings\n"
     "b.txt:2: error: message number 1 is not above 2 on line 1; the load stops here, so this line "
     "is lost\n"
     "b.txt: 2 lines, 1 message loaded, 1 error, 0 warnings\n", ""),
    ("a file that cannot be read, among others",
     {"a.txt": b"2=b\n1=a\n"}, ["check", "missing.txt", "a.txt"], 2,
     "a.txt:2: error: message number 1 is not above 2 on line 1; the load stops here, so this line "
     "is lost\n"
     "a.txt: 2 lines, 1 message loaded, 1 error, 0 warnings\n",
     "ornmsg: missing.txt: cannot open the file for reading\n"),
    ("a folder is no message file",
     {"sub/m.txt": b"1=a\n"}, ["check", "sub"], 2,
     "", "ornmsg: sub: cannot open the file for reading\n"),
    ("file name outside ASCII",
     {"Grüße.txt": b"1=a\n\n"}, ["check", "Grüße.txt"], 0,
     "Grüße.txt:2: warning: empty line: no message number; the line is skipped\n"
     "Grüße.txt: 2 lines, 1 message loaded, 0 errors, 1 warning\n", ""),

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
     "[\n"
     "  {\"number\": 1, \"line\": 1, \"encoding\": \"utf-8\", \"text\": \"plain ASCII\"},\n"
     "  {\"number\": 2, \"line\": 2, \"encoding\": \"utf-8\", \"text\": \"UTF-8: café 日本\"},\n"
     "  {\"number\": 4, \"line\": 3, \"encoding\": \"ansi\", \"text\": \"Windows-1252: café € 5\"},\n"
     "  {\"number\": 5, \"line\": 4, \"encoding\": \"utf-8\", \"text\": \"two\\nlines and a marker, gone\"},\n"
     "  {\"number\": 7, \"line\": 5, \"encoding\": \"utf-8\", \"text\": \"quote \\\" backslash \\\\ tab\\tend\"},\n"
     "  {\"number\": 8, \"line\": 6, \"encoding\": \"utf-8\", \"text\": \"a<br/>b\"},\n"
     "  {\"number\": 9, \"line\": 7, \"encoding\": \"utf-8\", \"text\": \"\"}\n"
     "]\n", ""),
    ("dump of an empty file",
     {"m.txt": b""}, ["dump", "--json", "m.txt"], 0, "[]\n", ""),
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
     "[\n"
     "  {\"number\": 4, \"found\": true, \"encoding\": \"ansi\", \"text\": \"Windows-1252: café € 5\"},\n"
     "  {\"number\": 3, \"found\": false, \"encoding\": \"utf-8\", \"text\": \"Msg3\"},\n"
     "  {\"number\": 5, \"found\": true, \"encoding\": \"utf-8\", \"text\": \"two\\nlines and a marker, gone\"}\n"
     "]\n", ""),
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
     "", "ornmsg: missing.txt: cannot open the file for reading\n"),

    ("help", {}, ["--help"], 0, None, ""),
    ("help of a command", {}, ["check", "--help"], 0, None, ""),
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


def run_case(command, case):
    name, files, args, want_rc, want_out, want_err = case
    with tempfile.TemporaryDirectory() as folder:
        for path, data in files.items():
            full = os.path.join(folder, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        # Files, not pipes: the helper processes that the first Wine program of a
        # session starts would hold pipes open long after ornmsg has ended.
        with tempfile.TemporaryFile() as out_file, tempfile.TemporaryFile() as err_file:
            done = subprocess.run(command + args, cwd=folder, stdin=subprocess.DEVNULL,
                                  stdout=out_file, stderr=err_file, timeout=120)
            out_file.seek(0)
            err_file.seek(0)
            out = out_file.read().decode("utf-8", "replace")
            err = err_file.read().decode("utf-8", "replace")
    problems = []
    if done.returncode != want_rc:
        problems.append(f"exit status {done.returncode}, want {want_rc}")
    if want_out is None:
        if not out.startswith("usage: ornmsg check [--utf8] [--werror] FILE...\n"):
            problems.append(f"output does not start with the usage:\n{out}")
    elif out != want_out:
        problems.append(f"output:\n{out!r}\nwant:\n{want_out!r}")
    if err != want_err:
        problems.append(f"error output:\n{err!r}\nwant:\n{want_err!r}")
    return problems


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    ornmsg = os.path.abspath(sys.argv[1])
    command = sys.argv[2:] + [ornmsg]
    failed = 0
    for case in CASES:
        problems = run_case(command, case)
        if problems:
            failed += 1
            print(f"FAIL {case[0]}")
            for problem in problems:
                print("    " + problem.replace("\n", "\n    "))
        else:
            print(f"ok   {case[0]}")
    print(f"ornmsg: {len(CASES) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

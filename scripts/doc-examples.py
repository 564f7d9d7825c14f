#!/usr/bin/python3
"""Runs the examples of README.md, CONTRIBUTING.md and docs/*.md, so that an example
cannot rot.

Every fenced block names its language and what is done with it in its info string,
after the language, as CONTRIBUTING.md describes:

    ```c compile=posix,win32      compiled (and linked when it has main) per platform
    ```sh run=posix in=host       run as a bash script
    ```console run=posix in=NAME  "$ " lines run, the lines after each are its output
    ```python run=posix           run with /usr/bin/python3
    ```cmake run=posix,win32      configured and built as a project
    ```csharp manual=win32        not run here: checked by hand, for that platform
    ```sh norun                   not run (the test command itself, for example)
    ```text                       not code: file contents, output, layouts
    ```cpp compile=posix file=NAME  also the file NAME of later blocks that run alike

A block without such a marker fails. Platforms are posix (the native build), win32
and win64 (MinGW-w64; built here, not run). `in=NAME` runs the block in a copy of
docs/examples/NAME, `in=.` in the repository itself, `in=source` in a fresh copy of
the source tree; the default is a copy of docs/examples/host, which holds main.c,
main.cpp and messages.txt. A text, c or cpp block with `file=NAME` is written as
NAME into the folder of every later block of its Markdown file that runs in the
same place (the same in=NAME, or none). Each run sees
ORNLIB (the package of its platform), ORNLIB_LIBDIR (the package's library folder:
lib, or a multiarch one such as lib/x86_64-linux-gnu), ORNLIB_POSIX, ORNLIB_WIN32,
ORNLIB_WIN64 and ORNLIB_SOURCE in its environment, PKG_CONFIG_PATH set to the
package's pkg-config folder, the native package's bin/ first on PATH, and a HOME of
its own.

The version is written in public/Ornlib.h alone: a block spells it as a placeholder
(@ORNLIB_VERSION@, @ORNLIB_RELEASE_NAME@, @ORNLIB_VERSION_MAJOR_MINOR@ and the parts,
@ORNLIB_VERSION_MAJOR@ to @ORNLIB_VERSION_TWEAK@), which is filled from the header in
what is run and compared; a file that writes out the header's version, or names a
placeholder that is not one of these, fails.

usage: doc-examples.py --posix PREFIX [--win32 DIR] [--win64 DIR] [--no-repository] --work DIR [FILE...]
Without --win32 or --win64 the blocks for that platform are not run, and say so;
with --no-repository neither are the blocks that run in the repository or in a
copy of it (in=., in=source), which use no package.
The last line reads "doc-examples: N passed, N failed".
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PLATFORMS = ("posix", "win32", "win64")
LANGUAGES = {
    "c": ("compile",), "cpp": ("compile",),
    "sh": ("run",), "console": ("run",), "python": ("run",), "cmake": ("run",),
}
# Languages that are only ever checked by hand here.
MANUAL_ONLY = ("csharp", "pascal", "bat", "powershell")
TRIPLE = {"win32": "i686-w64-mingw32", "win64": "x86_64-w64-mingw32"}
FENCE = re.compile(r"^( {0,3})(```+|~~~+)(.*)$")
# Where a block runs besides a copy of docs/examples/NAME: the repository itself,
# or a fresh copy of its source tree.
IN_REPOSITORY = (".", "source")
PLACEHOLDER = re.compile(r"@ORNLIB_[A-Z0-9_]+@")


def header_version():
    """The placeholders of the docs and their values, read from public/Ornlib.h."""
    with open(os.path.join(ROOT, "public", "Ornlib.h"), encoding="utf-8") as f:
        header = f.read()
    values = {}
    for part in ("MAJOR", "MINOR", "PATCH", "TWEAK"):
        m = re.search(r"^#define ORNLIB_VERSION_%s +([0-9]+)\s*$" % part, header, re.M)
        if not m:
            raise SystemExit(f"doc-examples: public/Ornlib.h has no ORNLIB_VERSION_{part}")
        values[f"@ORNLIB_VERSION_{part}@"] = m.group(1)
    m = re.search(r'^#define ORNLIB_RELEASE_NAME +"([^"\n]+)"\s*$', header, re.M)
    if not m:
        raise SystemExit("doc-examples: public/Ornlib.h has no ORNLIB_RELEASE_NAME")
    values["@ORNLIB_RELEASE_NAME@"] = m.group(1)
    parts = [values[f"@ORNLIB_VERSION_{p}@"] for p in ("MAJOR", "MINOR", "PATCH", "TWEAK")]
    values["@ORNLIB_VERSION@"] = ".".join(parts)
    values["@ORNLIB_VERSION_MAJOR_MINOR@"] = ".".join(parts[:2])
    return values


VERSION = header_version()


def fill(text):
    """The text with each placeholder replaced by the header's value (version_faults
    reports the unknown ones, which stay as they are)."""
    return PLACEHOLDER.sub(lambda m: VERSION.get(m.group(0), m.group(0)), text)


def version_faults(path):
    """What a Markdown file says of the version that would go stale at the next
    release or names no version: the header's version, its release name or "Ornlib
    MAJOR.MINOR" written out, and unknown placeholders, as (line number, fault)."""
    version, name = VERSION["@ORNLIB_VERSION@"], VERSION["@ORNLIB_RELEASE_NAME@"]
    literal = re.compile(r"(?<!\d)(?<!\d\.)(%s|%s)(?!\.?\d)|Ornlib[ -]%s(?![0-9])" % (
        re.escape(version), re.escape(name), re.escape(VERSION["@ORNLIB_VERSION_MAJOR_MINOR@"])))
    faults = []
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            faults += [(number, f"{m.group(0)} is the version of public/Ornlib.h written out; write a "
                        "placeholder in a block (@ORNLIB_VERSION@, see CONTRIBUTING.md), <version> in prose")
                       for m in literal.finditer(line)]
            faults += [(number, f"{m.group(0)} is no placeholder (known: {', '.join(sorted(VERSION))})")
                       for m in PLACEHOLDER.finditer(line) if m.group(0) not in VERSION]
    return faults


class Block:
    """One fenced block: where it is, its info string and its text."""

    def __init__(self, path, line, info, text):
        self.path = path      # the Markdown file, relative to the root
        self.line = line      # line number of the opening fence
        self.info = info      # the info string after the fence
        self.text = text      # the block's lines, joined

    def where(self):
        return f"{self.path}:{self.line}"


def blocks(path):
    """The fenced blocks of a Markdown file, in order."""
    found = []
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        indent, fence, info = len(m.group(1)), m.group(2), m.group(3).strip()
        body = []
        j = i + 1
        while j < len(lines) and not re.match(r"^ {0,3}" + re.escape(fence[0]) + "{%d,}\\s*$" % len(fence), lines[j]):
            body.append(lines[j][indent:] if lines[j][:indent].strip() == "" else lines[j])
            j += 1
        found.append(Block(path, i + 1, info, "\n".join(body) + "\n"))
        i = j + 1
    return found


def parse(block):
    """(language, action, platforms, options) of a block, or raises ValueError."""
    words = block.info.split()
    if not words:
        raise ValueError("no language and no marker: mark the block (see docs/README.md)")
    language, options = words[0], {}
    for word in words[1:]:
        key, _, value = word.partition("=")
        options[key] = value
    if "file" in options and (language not in ("text", "c", "cpp") or not options["file"]
                              or os.path.basename(options["file"]) != options["file"]):
        raise ValueError(f"'{block.info}': file=NAME is for a text, c or cpp block, NAME a file name")
    if language == "text":
        if set(options) - {"file", "in"} or ("in" in options and "file" not in options):
            raise ValueError("a text block takes no marker but file=NAME [in=NAME]")
        return language, "text", [], options
    actions = [a for a in ("compile", "run", "manual", "norun") if a in options]
    if len(actions) != 1:
        raise ValueError(f"'{block.info}': give exactly one of compile=, run=, manual=, norun")
    action = actions[0]
    platforms = [p for p in options.pop(action).split(",") if p]
    if action == "norun":
        if platforms:
            raise ValueError("norun takes no platform")
    elif not platforms or any(p not in PLATFORMS for p in platforms):
        raise ValueError(f"'{block.info}': name the platforms, from {', '.join(PLATFORMS)}")
    if action in ("compile", "run") and action not in LANGUAGES.get(language, ()):
        raise ValueError(f"'{block.info}': a {language} block cannot be {action}")
    if action == "run" and language in ("console", "python") and platforms != ["posix"]:
        raise ValueError(f"'{block.info}': {language} blocks run on posix only")
    if options.get("in") == "":
        raise ValueError(f"'{block.info}': in= names a folder of docs/examples, . or source")
    unknown = set(options) - {"in", "file"}
    if unknown:
        raise ValueError(f"'{block.info}': unknown option {', '.join(sorted(unknown))}")
    if language in MANUAL_ONLY and action != "manual":
        raise ValueError(f"'{block.info}': {language} cannot be run here; mark it manual=PLATFORM")
    return language, action, platforms, options


class Runner:
    """Runs blocks against the installed packages, each in a folder of its own."""

    def __init__(self, args):
        self.prefix = {platform: os.path.abspath(path) if path else None
                       for platform, path in (("posix", args.posix), ("win32", args.win32), ("win64", args.win64))}
        self.work = args.work
        self.count = 0
        self.files = {}  # the file= blocks of the Markdown file being run: {in: {name: text}}

    def folder(self, options):
        """A fresh folder for one run: a copy of the fixture or of the source tree,
        with the Markdown file's file= blocks so far, or the repository itself."""
        where = options.get("in", "host")
        if where == ".":
            return ROOT
        self.count += 1
        target = os.path.join(self.work, f"{self.count:03d}-{where}")
        if where == "source":
            copy_source(target)
        else:
            shutil.copytree(os.path.join(ROOT, "docs", "examples", where), target)
        for name, text in self.files.get(where, {}).items():
            with open(os.path.join(target, name), "w", encoding="utf-8") as f:
                f.write(text)
        return target

    def libdir(self, platform):
        """The folder of the platform's package that holds the library: lib, or the
        multiarch folder below it where the install put it there."""
        lib = os.path.join(self.prefix[platform], "lib")
        if platform == "posix" and not os.path.exists(os.path.join(lib, "libOrnlibR.so")):
            found = sorted(glob.glob(os.path.join(lib, "*", "libOrnlibR.so")))
            if found:
                return os.path.dirname(found[0])
        return lib

    def environment(self, platform):
        env = dict(os.environ)
        env.update({
            "ORNLIB": self.prefix[platform],
            "ORNLIB_LIBDIR": self.libdir(platform),
            "PKG_CONFIG_PATH": os.path.join(self.libdir(platform), "pkgconfig"),
            "ORNLIB_POSIX": self.prefix["posix"],
            "ORNLIB_WIN32": self.prefix["win32"] or "",
            "ORNLIB_WIN64": self.prefix["win64"] or "",
            "ORNLIB_SOURCE": ROOT,
            "PATH": os.path.join(self.prefix["posix"], "bin") + os.pathsep + env.get("PATH", ""),
            "HOME": os.path.join(self.work, "home"),
        })
        os.makedirs(env["HOME"], exist_ok=True)
        return env

    def run(self, command, cwd, env, stdin=None):
        done = subprocess.run(command, cwd=cwd, env=env, input=stdin, capture_output=True, text=True,
                              timeout=600)
        if done.returncode != 0:
            raise RuntimeError(f"{' '.join(command)} exited with {done.returncode}\n{done.stdout}{done.stderr}")
        return done.stdout

    def compile(self, language, text, platform, cwd):
        source = os.path.join(cwd, "example." + ("c" if language == "c" else "cpp"))
        with open(source, "w", encoding="utf-8") as f:
            f.write(text)
        prefix = self.prefix[platform]
        if platform == "posix":
            compiler = ["cc"] if language == "c" else ["c++"]
            link = ["-L" + self.libdir(platform), "-lOrnlibR", "-ldl"]
        else:
            triple = TRIPLE[platform]
            compiler = [f"{triple}-gcc-posix"] if language == "c" else [f"{triple}-g++-posix"]
            link = [os.path.join(prefix, "lib", f"libOrnlibR{platform[3:]}.dll.a"), "-static"]
        flags = ["-Wall", "-Wextra", "-Werror", "-I" + os.path.join(prefix, "include")]
        if re.search(r"\bmain\s*\(", text):
            command = compiler + flags + [source, "-o", os.path.join(cwd, "example.out")] + link
        else:
            command = compiler + flags + ["-c", source, "-o", os.path.join(cwd, "example.o")]
        self.run(command, cwd, self.environment(platform))

    def shell(self, text, platform, cwd):
        self.run(["bash", "-euo", "pipefail", "-c", text], cwd, self.environment(platform))

    def console(self, text, cwd):
        """$ lines are commands; the lines up to the next $ line are their output."""
        command, want, steps = None, [], []
        for line in text.rstrip("\n").split("\n"):
            if line.startswith("$ "):
                if command is not None:
                    steps.append((command, want))
                command, want = line[2:], []
            elif command is None:
                raise RuntimeError("a console block begins with a $ line")
            else:
                want.append(line)
        steps.append((command, want))
        for command, want in steps:
            done = subprocess.run(["bash", "-c", command], cwd=cwd, env=self.environment("posix"),
                                  capture_output=True, text=True, timeout=600)
            got = done.stdout.rstrip("\n").split("\n") if done.stdout else []
            if got != want:
                diff = "\n".join(f"  want: {w!r}\n  got:  {g!r}" for w, g in zip_longest(want, got) if w != g)
                raise RuntimeError(f"$ {command}: the output differs\n{diff}\n{done.stderr}")

    def python(self, text, cwd):
        self.run(["/usr/bin/python3", "-"], cwd, self.environment("posix"), stdin=text)

    def cmake(self, text, platform, cwd):
        lines = []
        if not re.search(r"^\s*project\s*\(", text, re.M):
            lines += ["cmake_minimum_required(VERSION 3.25)", "project(DocExample LANGUAGES C CXX)"]
        if re.search(r"\bapp\b", text) and not re.search(r"add_executable\s*\(\s*app\b", text):
            lines.append("add_executable(app main.cpp)")
        with open(os.path.join(cwd, "CMakeLists.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n" + text)
        third_party = os.path.join(cwd, "third_party")
        os.makedirs(third_party, exist_ok=True)
        os.symlink(ROOT, os.path.join(third_party, "ornlib"))
        build = os.path.join(cwd, "build")
        command = ["cmake", "-S", cwd, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                   "-DCMAKE_PREFIX_PATH=" + self.prefix[platform], "-DORNLIB_REPOSITORY=" + ROOT,
                   "-DORNLIB_REVISION=" + self.revision()]
        if platform != "posix":
            # The toolchain file that the package carries for its consumers.
            command.append("-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(self.prefix[platform], "share", "Ornlib",
                                                                     "toolchains", f"mingw{platform[3:]}.cmake"))
        env = self.environment(platform)
        self.run(command, cwd, env)
        self.run(["cmake", "--build", build, "-j", str(os.cpu_count() or 2)], cwd, env)

    def revision(self):
        """The commit that the source tree has checked out, for FetchContent."""
        done = subprocess.run(["git", "-C", ROOT, "rev-parse", "HEAD"], capture_output=True, text=True)
        return done.stdout.strip() or "HEAD"

    def one(self, language, text, platform, options):
        cwd = self.folder(options)
        if language in ("c", "cpp"):
            self.compile(language, text, platform, cwd)
        elif language == "sh":
            self.shell(text, platform, cwd)
        elif language == "console":
            self.console(text, cwd)
        elif language == "python":
            self.python(text, cwd)
        elif language == "cmake":
            self.cmake(text, platform, cwd)


def copy_source(target):
    """The source tree's files, as git lists them (new files included, ignored ones
    such as build/ left out), or without git all but build/."""
    done = subprocess.run(["git", "-C", ROOT, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                          capture_output=True, text=True)
    if done.returncode != 0:
        shutil.copytree(ROOT, target, symlinks=True, ignore=shutil.ignore_patterns("build", ".git"))
        return
    for name in filter(None, done.stdout.split("\0")):
        source = os.path.join(ROOT, name)
        if not os.path.lexists(source):
            continue  # deleted, not yet committed
        os.makedirs(os.path.dirname(os.path.join(target, name)), exist_ok=True)
        shutil.copy2(source, os.path.join(target, name), follow_symlinks=False)


def zip_longest(a, b):
    n = max(len(a), len(b))
    return [(a[i] if i < len(a) else None, b[i] if i < len(b) else None) for i in range(n)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--posix", required=True, help="install prefix of the native build")
    parser.add_argument("--win32", help="the unpacked win32 package (its blocks are not run without it)")
    parser.add_argument("--win64", help="the unpacked win64 package (its blocks are not run without it)")
    parser.add_argument("--no-repository", action="store_true",
                        help="leave out the blocks that run in the repository or a copy of it (in=., in=source)")
    parser.add_argument("--work", required=True, help="a folder for the runs")
    parser.add_argument("files", nargs="*", help="Markdown files (default: README.md, CONTRIBUTING.md, docs/*.md)")
    args = parser.parse_args()
    files = args.files or ["README.md", "CONTRIBUTING.md"] + sorted(
        os.path.join("docs", f) for f in os.listdir(os.path.join(ROOT, "docs")) if f.endswith(".md"))
    os.makedirs(args.work, exist_ok=True)
    runner = Runner(args)
    passed = failed = 0
    for path in files:
        for number, fault in version_faults(path):
            print(f"FAIL {path}:{number}: {fault}")
            failed += 1
        runner.files = {}
        for block in blocks(path):
            try:
                language, action, platforms, options = parse(block)
            except ValueError as e:
                print(f"FAIL {block.where()}: {e}")
                failed += 1
                continue
            block.text = fill(block.text)
            if "file" in options:
                runner.files.setdefault(options.get("in", "host"), {})[options["file"]] = block.text
            if action in ("text", "norun", "manual"):
                note = {"text": "not code", "norun": "not run",
                        "manual": f"checked by hand, for {','.join(platforms)}"}[action]
                print(f"--   {block.where()} {language}: {note}")
                continue
            for platform in platforms:
                name = f"{block.where()} {language} {action} ({platform})"
                if args.no_repository and options.get("in") in IN_REPOSITORY:
                    print(f"--   {name}: not run, it runs in the repository (--no-repository)")
                    continue
                if not runner.prefix[platform]:
                    print(f"--   {name}: not run, no --{platform} package given")
                    continue
                try:
                    runner.one(language, block.text, platform, options)
                except (RuntimeError, OSError, subprocess.TimeoutExpired) as e:
                    print(f"FAIL {name}")
                    print("\n".join("    " + line for line in str(e).splitlines()[-40:]))
                    failed += 1
                else:
                    print(f"ok   {name}")
                    passed += 1
    print(f"doc-examples: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

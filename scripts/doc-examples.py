#!/usr/bin/python3
"""Runs the examples of README.md and docs/*.md, so that an example cannot rot.

Every fenced block names its language and what is done with it in its info string,
after the language, as docs/README.md describes:

    ```c compile=posix,win32      compiled (and linked when it has main) per platform
    ```sh run=posix in=host       run as a bash script
    ```console run=posix in=NAME  "$ " lines run, the lines after each are its output
    ```python run=posix           run with /usr/bin/python3
    ```cmake run=posix,win32      configured and built as a project
    ```csharp manual=win32        not run here: checked by hand, for that platform
    ```sh norun                   not run (the test command itself, for example)
    ```text                       not code: file contents, output, layouts

A block without such a marker fails. Platforms are posix (the native build), win32
and win64 (MinGW-w64; built here, not run). `in=NAME` runs the block in a copy of
docs/examples/NAME, `in=.` in the repository itself; the default is a copy of
docs/examples/host, which holds main.c, main.cpp and messages.txt. Each run sees
ORNLIB (the package of its platform), ORNLIB_LIBDIR (the package's library folder:
lib, or a multiarch one such as lib/x86_64-linux-gnu), ORNLIB_POSIX, ORNLIB_WIN32,
ORNLIB_WIN64 and ORNLIB_SOURCE in its environment, the native package's bin/ first
on PATH, and a HOME of its own.

usage: doc-examples.py --posix PREFIX [--win32 DIR] [--win64 DIR] [--no-repository] --work DIR [FILE...]
Without --win32 or --win64 the blocks for that platform are not run, and say so;
with --no-repository neither are the blocks that run in the repository (in=.),
which use no package.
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
    if language == "text":
        if options:
            raise ValueError("a text block takes no marker")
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
    unknown = set(options) - {"in"}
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

    def folder(self, options):
        """A fresh folder for one run: a copy of the fixture, or the repository."""
        where = options.get("in", "host")
        if where == ".":
            return ROOT
        self.count += 1
        target = os.path.join(self.work, f"{self.count:03d}-{where}")
        shutil.copytree(os.path.join(ROOT, "docs", "examples", where), target)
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


def zip_longest(a, b):
    n = max(len(a), len(b))
    return [(a[i] if i < len(a) else None, b[i] if i < len(b) else None) for i in range(n)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--posix", required=True, help="install prefix of the native build")
    parser.add_argument("--win32", help="the unpacked win32 package (its blocks are not run without it)")
    parser.add_argument("--win64", help="the unpacked win64 package (its blocks are not run without it)")
    parser.add_argument("--no-repository", action="store_true",
                        help="leave out the blocks that run in the repository (in=.)")
    parser.add_argument("--work", required=True, help="a folder for the runs")
    parser.add_argument("files", nargs="*", help="Markdown files (default: README.md and docs/*.md)")
    args = parser.parse_args()
    files = args.files or ["README.md"] + sorted(
        os.path.join("docs", f) for f in os.listdir(os.path.join(ROOT, "docs")) if f.endswith(".md"))
    os.makedirs(args.work, exist_ok=True)
    runner = Runner(args)
    passed = failed = 0
    for path in files:
        for block in blocks(path):
            try:
                language, action, platforms, options = parse(block)
            except ValueError as e:
                print(f"FAIL {block.where()}: {e}")
                failed += 1
                continue
            if action in ("text", "norun", "manual"):
                note = {"text": "not code", "norun": "not run",
                        "manual": f"checked by hand, for {','.join(platforms)}"}[action]
                print(f"--   {block.where()} {language}: {note}")
                continue
            for platform in platforms:
                name = f"{block.where()} {language} {action} ({platform})"
                if args.no_repository and options.get("in") == ".":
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

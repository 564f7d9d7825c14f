#!/usr/bin/python3
"""The closing table of scripts/test.sh, counted from the JUnit files that ctest
writes (--output-junit).

  junit.py STEPS WALL CPU

STEPS holds a line per step, its fields apart by tabs: the step's name, its exit
status, its wall and CPU seconds ("-" for none), the JUnit file and the output of
its ctest run (empty for a step without tests), and a note. WALL and CPU are the
whole run's seconds. The table gives each step's result, times and tests passed,
failed and skipped; below it come the skipped, flaky and failed tests by name, and
the last line reads "test.sh: N passed, N failed, N skipped, N flaky in TIME".
Exit status 1 when a step or a test failed.

Two things ctest does not tell are read from the tests' output. A Windows test
program is one ctest test: the GoogleTest cases it skipped inside are named. A test
that failed and then passed when ctest ran it again (--repeat until-pass) counts as
passed, and is named as flaky.
"""
import re
import sys
import xml.etree.ElementTree as ET

# What GoogleTest prints for a case that it skipped: "[  SKIPPED ] Suite.Name (0 ms)".
GTEST_SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)$", re.M)
# What ctest prints for a run of a test that did not pass:
# "3/5 Test #3: name .......***Failed    0.01 sec" (a repeated run has no "3/5").
CTEST_NOT_PASSED = re.compile(r"^ *(?:\d+/\d+ )?Test +#\d+: (.+?) \.*\*\*\*", re.M)
COUNTS = ("passed", "failed", "skipped")


def cases(path):
    """The test cases of a JUnit file: (name, outcome, detail), outcome passed,
    failed, skipped or notrun (a test that should have run and did not)."""
    out = []
    for case in ET.parse(path).getroot().iter("testcase"):
        name = case.get("name")
        status = case.get("status")
        failure = case.find("failure")
        skipped = case.find("skipped")
        text = (case.findtext("system-out") or "").strip()
        if status == "disabled":
            out.append((name, "skipped", "disabled"))
        elif failure is not None or case.find("error") is not None or status == "fail":
            out.append((name, "failed", (failure.get("message") if failure is not None else "") or ""))
        elif skipped is not None or status == "notrun":
            message = skipped.get("message", "") if skipped is not None else ""
            if status != "notrun" or message.startswith("SKIP_"):
                # ctest's reason names the property; the test's own is its last line.
                out.append((name, "skipped", text.splitlines()[-1] if text else message))
            else:
                # ctest's reason, and what it names: "Fixture dependency failed",
                # "Failed test dependencies: fixture/build/mingw32-debug".
                out.append((name, "notrun", ": ".join(part for part in (message, text) if part)))
        else:
            out.append((name, "passed", GTEST_SKIPPED.findall(text)))
    return out


def counted(junit, log):
    """A step's counts and names from its JUnit file and its ctest output."""
    row = {"passed": 0, "failed": 0, "skipped": 0, "flaky": [], "failed_tests": [], "skipped_tests": [],
           "skipped_inside": []}
    try:
        found = cases(junit)
    except (OSError, ET.ParseError) as e:
        row.update(failed=1, failed_tests=["(no results: %s)" % e])
        return row
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            again = set(CTEST_NOT_PASSED.findall(f.read()))
    except OSError:
        again = set()
    for name, outcome, detail in found:
        if outcome == "passed":
            row["passed"] += 1
            row["skipped_inside"] += ["%s: %s" % (name, case) for case in detail]
            if name in again:
                row["flaky"].append(name)
        elif outcome == "skipped":
            row["skipped"] += 1
            row["skipped_tests"].append("%s (%s)" % (name, detail or "skipped"))
        else:
            row["failed"] += 1
            row["failed_tests"].append(name + (" (not run: %s)" % detail if outcome == "notrun" else ""))
    return row


def read_steps(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            step, rc, wall, cpu, junit, log, note = (line.split("\t") + [""] * 7)[:7]
            if junit:
                row = counted(junit, log)
            else:
                row = {k: None for k in COUNTS}
                row.update(flaky=[], failed_tests=[], skipped_tests=[], skipped_inside=[])
            row.update(step=step, note=note, ok=int(rc) == 0 and not row["failed"],
                       wall=None if wall == "-" else float(wall), cpu=None if cpu == "-" else float(cpu))
            rows.append(row)
    return rows


def duration(seconds):
    if seconds is None:
        return ""
    seconds = int(round(seconds))
    return "%dm%02ds" % (seconds // 60, seconds % 60) if seconds >= 60 else "%ds" % seconds


def table(rows, wall, cpu):
    width = max([len("step")] + [len(r["step"]) for r in rows])
    line = "%-*s  %-7s  %7s  %7s  %6s  %6s  %7s  %s"
    print("\n" + line % (width, "step", "result", "wall", "cpu", *COUNTS, ""))
    total = {k: sum(r[k] or 0 for r in rows) for k in COUNTS}
    for r in rows:
        result = "ok" if r["ok"] else ("NOT RUN" if r["note"].startswith("not run") else "FAILED")
        remarks = ([r["note"]] if r["note"] else []) + (["flaky: " + ", ".join(r["flaky"])] if r["flaky"] else [])
        print(line % (width, r["step"], result, duration(r["wall"]), duration(r["cpu"]),
                      *["" if r[k] is None else str(r[k]) for k in COUNTS], "; ".join(remarks)))
    print(line % (width, "all", "", duration(wall), duration(cpu), *[str(total[k]) for k in COUNTS], ""))
    for title, key in (("Skipped tests", "skipped_tests"),
                       ("GoogleTest cases skipped inside a Windows test program (which passed)", "skipped_inside"),
                       ("Flaky tests (failed, then passed when run again)", "flaky"),
                       ("Failed tests", "failed_tests")):
        names = ["  %s: %s" % (r["step"], name) for r in rows for name in r[key]]
        if names:
            print("\n%s:\n%s" % (title, "\n".join(names)))
    failed_steps = [r["step"] for r in rows if not r["ok"]]
    if failed_steps:
        print("\nFailed steps: " + ", ".join(failed_steps))
    inside = sum(len(r["skipped_inside"]) for r in rows)
    flaky = sum(len(r["flaky"]) for r in rows)
    print("\ntest.sh: %d passed, %d failed, %d skipped%s, %d flaky in %s (cpu %s)" % (
        total["passed"], total["failed"], total["skipped"], " (+%d inside programs)" % inside if inside else "",
        flaky, duration(wall), duration(cpu)))
    return 1 if failed_steps else 0


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    return table(read_steps(argv[0]), float(argv[1]), float(argv[2]))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

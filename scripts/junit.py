#!/usr/bin/python3
"""JUnit results for scripts/test.sh: what ctest and the other suites write, counted
in one place, and the closing table.

  junit.py write SUITE OUT.xml <CASES
      writes the cases of a suite of our own (scripts/fuzz.sh) as JUnit; CASES
      holds one case a line, NAME<TAB>STATUS<TAB>SECONDS[<TAB>LOG], STATUS passed,
      failed or skipped, LOG a file whose last lines are its output
  junit.py record RESULTS STEP RC WALL CPU [--junit FILE] [--log FILE]
                  [--suites DIR] [--note TEXT]
      adds a step to RESULTS (JSON lines), its seconds WALL and CPU ("-" for none),
      its result from the exit status RC and
      the counts of a ctest JUnit file (with ctest's output in the --log FILE, which
      names the tests that failed before they passed), or one row per JUnit file
      that a suite left in DIR
  junit.py table RESULTS WALL CPU
      prints the closing table (WALL and CPU: the whole run's seconds), the skipped, flaky and failed tests and the last
      line "test.sh: N passed, N failed, N skipped, N flaky in TIME"; exit status
      1 when a step or a test failed

A ctest test is passed, failed, skipped (SKIP_RETURN_CODE, SKIP_REGULAR_EXPRESSION,
DISABLED) or not run, which counts as failed (a failed fixture, a missing program).
A Windows test program is one ctest test; the GoogleTest cases it skips inside are
named from its output. A test that ctest ran again (--repeat until-pass) and that
passed then is flaky: counted as passed and named.
"""
import glob
import json
import os
import re
import sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

# What GoogleTest prints for a case that it skipped: "[  SKIPPED ] Suite.Name (0 ms)".
GTEST_SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)$", re.M)
# What ctest prints for a run of a test that did not pass:
# "3/5 Test #3: name .......***Failed    0.01 sec" (a repeated run has no "3/5").
CTEST_NOT_PASSED = re.compile(r"^ *(?:\d+/\d+ )?Test +#\d+: (.+?) \.*\*\*\*", re.M)


def cases(path):
    """The test cases of a JUnit file: (name, outcome, detail), outcome passed,
    failed, skipped or notrun (a test that should have run and did not)."""
    out = []
    for case in ET.parse(path).getroot().iter("testcase"):
        name = case.get("name")
        status = case.get("status")
        failure = case.find("failure")
        skipped = case.find("skipped")
        text = (case.findtext("system-out") or "")
        if status == "disabled":
            out.append((name, "skipped", "disabled"))
        elif failure is not None or case.find("error") is not None or status == "fail":
            out.append((name, "failed", (failure.get("message") if failure is not None else "") or ""))
        elif skipped is not None or status == "notrun":
            message = skipped.get("message", "") if skipped is not None else ""
            if status != "notrun" or message.startswith("SKIP_"):
                out.append((name, "skipped", message))
            else:
                # ctest's reason, and what it names: "Fixture dependency failed",
                # "Failed test dependencies: fixture/build/mingw32-debug".
                out.append((name, "notrun", ": ".join(part for part in (message, text.strip()) if part)))
        else:
            out.append((name, "passed", GTEST_SKIPPED.findall(text)))
    return out


def write_cases(suite, path, rows):
    """Writes rows (name, status, seconds, output), status passed, failed or
    skipped, as the JUnit file of a suite named suite."""
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n']
    parts.append('<testsuite name=%s tests="%d" failures="%d" skipped="%d">\n' % (
        quoteattr(suite), len(rows), sum(r[1] == "failed" for r in rows), sum(r[1] == "skipped" for r in rows)))
    for name, status, seconds, output in rows:
        parts.append('\t<testcase name=%s classname=%s time="%.3f" status=%s>\n' % (
            quoteattr(name), quoteattr(suite), seconds,
            quoteattr({"passed": "run", "failed": "fail"}.get(status, "notrun"))))
        if status == "failed":
            parts.append('\t\t<failure message=""/>\n')
        elif status == "skipped":
            parts.append('\t\t<skipped message="SKIPPED"/>\n')
        parts.append("\t\t<system-out>%s</system-out>\n\t</testcase>\n" % escape(output))
    parts.append("</testsuite>\n")
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(parts))


def write(suite, path):
    """JUnit from the CASES lines on standard input."""
    rows = []
    for line in sys.stdin.read().splitlines():
        if not line.strip():
            continue
        fields = line.split("\t")
        output = ""
        if len(fields) > 3 and fields[3]:
            try:
                with open(fields[3], encoding="utf-8", errors="replace") as f:
                    output = "".join(f.readlines()[-60:])
            except OSError:
                pass
        rows.append((fields[0], fields[1], float(fields[2] or 0), output))
    write_cases(suite, path, rows)


def counted(path, log):
    """A row's counts and names from a ctest JUnit file and, when given, ctest's
    output, in which a test that passed after a failed run is flaky."""
    row = {"passed": 0, "failed": 0, "skipped": 0, "flaky": [], "failed_tests": [], "skipped_tests": [],
           "skipped_inside": []}
    again = set()
    if log:
        try:
            with open(log, encoding="utf-8", errors="replace") as f:
                again = set(CTEST_NOT_PASSED.findall(f.read()))
        except OSError:
            pass
    for name, outcome, detail in cases(path):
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


def no_results(why):
    return {"passed": 0, "failed": 1, "skipped": 0, "flaky": [], "skipped_tests": [], "skipped_inside": [],
            "failed_tests": [why]}


def record(argv):
    """Adds the rows of one step to the results file."""
    results, step, rc, wall, cpu = argv[:5]
    options = dict(zip([o.lstrip("-") for o in argv[5::2]], argv[6::2]))
    rows = []
    if "junit" in options:
        try:
            rows.append(dict(step=step, **counted(options["junit"], options.get("log"))))
        except (OSError, ET.ParseError) as e:
            rows.append(dict(step=step, **no_results("(no results: %s)" % e)))
    elif "suites" in options:
        # The suite's own row first, so that its time stands beside its name.
        paths = sorted(glob.glob(os.path.join(options["suites"], "*.xml")),
                       key=lambda path: (os.path.basename(path) != step + ".xml", path))
        for path in paths:
            try:
                name = ET.parse(path).getroot().get("name")
                rows.append(dict(step=name if name == step else "%s: %s" % (step, name), **counted(path, None)))
            except ET.ParseError as e:
                rows.append(dict(step=os.path.basename(path), **no_results("(unreadable results: %s)" % e)))
        if not rows:
            rows.append(dict(step=step, **no_results("(the suite left no results)")))
        elif len(rows) > 1 and "note" not in options:
            options["note"] = "the time of all %d rows of %s" % (len(rows), step)
    else:
        rows.append({"step": step, "passed": None, "failed": None, "skipped": None, "flaky": [],
                     "skipped_tests": [], "skipped_inside": [], "failed_tests": []})
    # The step's time and exit status go with its first row.
    for i, row in enumerate(rows):
        row.update(wall=float(wall) if i == 0 and wall != "-" else None,
                   cpu=float(cpu) if i == 0 and cpu != "-" else None,
                   note=options.get("note", "") if i == 0 else "",
                   ok=not row["failed"] and (i > 0 or int(rc) == 0))
    with open(results, "a", encoding="utf-8") as f:
        for row in rows:
            f.write(json.dumps(row) + "\n")


def duration(seconds):
    if seconds is None:
        return ""
    seconds = int(round(seconds))
    return "%dm%02ds" % (seconds // 60, seconds % 60) if seconds >= 60 else "%ds" % seconds


def table(results, wall, cpu):
    rows = []
    with open(results, encoding="utf-8") as f:
        rows = [json.loads(line) for line in f if line.strip()]
    width = max([len("step")] + [len(r["step"]) for r in rows])
    print("\n%-*s  %-7s  %7s  %7s  %6s  %6s  %7s  %s" % (width, "step", "result", "wall", "cpu", "passed", "failed",
                                                      "skipped", ""))
    total = {"passed": 0, "failed": 0, "skipped": 0, "flaky": 0}
    for r in rows:
        result = "ok" if r["ok"] else ("NOT RUN" if r.get("note", "").startswith("not run") else "FAILED")
        counts = ["" if r[k] is None else str(r[k]) for k in ("passed", "failed", "skipped")]
        remark = r["note"] + ("; " if r["note"] and r["flaky"] else "") + (
            "flaky: " + ", ".join(r["flaky"]) if r["flaky"] else "")
        print("%-*s  %-7s  %7s  %7s  %6s  %6s  %7s  %s" % (width, r["step"], result, duration(r["wall"]),
                                                          duration(r["cpu"]), *counts, remark))
        for k in ("passed", "failed", "skipped"):
            total[k] += r[k] or 0
        total["flaky"] += len(r["flaky"])
    total.update(wall=float(wall), cpu=float(cpu))
    print("%-*s  %-7s  %7s  %7s  %6d  %6d  %7d" % (width, "all", "", duration(total["wall"]), duration(total["cpu"]),
                                                 total["passed"], total["failed"], total["skipped"]))
    inside = sum(len(r["skipped_inside"]) for r in rows)
    for title, key in (("Skipped tests", "skipped_tests"),
                       ("GoogleTest cases skipped inside a Windows test program (which passed)", "skipped_inside"),
                       ("Flaky tests (failed, then passed when run again)", "flaky"),
                       ("Failed tests", "failed_tests")):
        lines = ["  %s: %s" % (r["step"], name) for r in rows for name in r[key]]
        if lines:
            print("\n%s:" % title)
            print("\n".join(lines))
    failed_steps = [r["step"] for r in rows if not r["ok"]]
    if failed_steps:
        print("\nFailed steps: " + ", ".join(failed_steps))
    print("\ntest.sh: %d passed, %d failed, %d skipped%s, %d flaky in %s (cpu %s)" % (
        total["passed"], total["failed"], total["skipped"], " (+%d inside programs)" % inside if inside else "",
        total["flaky"], duration(total["wall"]), duration(total["cpu"])))
    return 1 if failed_steps or total["failed"] else 0


def main(argv):
    if len(argv) >= 3 and argv[0] == "write":
        write(argv[1], argv[2])
    elif len(argv) >= 6 and argv[0] == "record":
        record(argv[1:])
    elif len(argv) == 4 and argv[0] == "table":
        return table(argv[1], argv[2], argv[3])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

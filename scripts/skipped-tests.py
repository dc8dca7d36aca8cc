#!/usr/bin/env python3
"""Names the tests a CTest run skipped, each with its reason, from the run's JUnit report
(ctest --output-junit FILE): CTest's own output names them only, and leaves the reasons in its log.

  skipped-tests.py REPORT

A GoogleTest case's reason is the message of its GTEST_SKIP (the lines between "Skipped" and
"[  SKIPPED ]"); another test's is its last line that speaks of skipping, else its last line.
Prints nothing when none was skipped, or when there is no report (a run that did not get so far).
"""

import re
import sys
import xml.etree.ElementTree as ElementTree


def reason(output, fallback):
    lines = [line.strip() for line in output.splitlines()]
    for k, line in enumerate(lines):
        if re.search(r"(^|: )Skipped$", line):
            message = []
            for after in lines[k + 1:]:
                if after.startswith("[  SKIPPED ]"):
                    break
                if after:
                    message.append(after)
            return " ".join(message) or "(no reason given)"
    said = [line for line in lines if line]
    speaking = [line for line in said if "skip" in line.lower()]
    return (speaking or said or [fallback])[-1]


def main():
    try:
        suite = ElementTree.parse(sys.argv[1]).getroot()
    except (OSError, ElementTree.ParseError):
        return 0
    skipped = []
    for case in suite.iter("testcase"):
        mark = case.find("skipped")
        if case.get("status") != "notrun" and mark is None:
            continue
        fallback = mark.get("message", "") if mark is not None else "not run"
        skipped.append((case.get("name", "?"), reason(case.findtext("system-out") or "", fallback)))
    if skipped:
        print("== %d skipped test%s, with the reasons they gave" % (len(skipped), "" if len(skipped) == 1 else "s"))
        for name, why in skipped:
            print("  %s: %s" % (name, why))
    return 0


if __name__ == "__main__":
    sys.exit(main())

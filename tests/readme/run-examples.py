#!/usr/bin/env python3
"""Runs the README's examples and compares what they print with the README.

    run-examples.py README SOURCE_DIR BUILD_DIR

An example is an indented line starting with "$ " and the indented lines
after it, up to the next blank, unindented or "$ " line: what the command
prints, stdout lines as they are, stderr lines marked "(stderr)" at their
end. Each command runs in its own shell from SOURCE_DIR, in README order;
"build/default" in a command stands for BUILD_DIR (relative to SOURCE_DIR),
so any build tree at build/PRESET can check the README. The order of stdout
and stderr lines against each other is not compared, nor the exit status.
"""
import os
import re
import subprocess
import sys

INDENT = "    "
STDERR = re.compile(r"\s*\(stderr\)$")


def examples(lines):
    found = []
    current = None
    for number, line in enumerate(lines, 1):
        text = line[len(INDENT):] if line.startswith(INDENT) and line.strip() else None
        if text is None:
            current = None
        elif text.startswith("$ "):
            current = {"line": number, "command": text[2:], "stdout": [], "stderr": []}
            found.append(current)
        elif current is not None:
            current["stderr" if STDERR.search(text) else "stdout"].append(STDERR.sub("", text))
    return found


def main():
    readme, source_dir, build_dir = sys.argv[1:4]
    with open(readme, encoding="utf-8") as f:
        lines = f.read().splitlines()
    cases = examples(lines)
    if not cases:
        print(f"{readme}: no examples found", file=sys.stderr)
        return 1
    env = dict(os.environ)
    env.pop("PIXELTAP_PLUGIN_PATH", None)
    failed = 0
    for case in cases:
        command = case["command"].replace("build/default", build_dir)
        run = subprocess.run(["sh", "-c", command], cwd=source_dir, env=env, capture_output=True, text=True)
        got = {"stdout": run.stdout.splitlines(), "stderr": run.stderr.splitlines()}
        wrong = [s for s in ("stdout", "stderr") if got[s] != case[s]]
        if not wrong:
            continue
        failed += 1
        print(f"{readme}:{case['line']}: $ {case['command']}")
        for stream in wrong:
            print(f"  {stream}, the README shows:")
            print("".join(f"    {line}\n" for line in case[stream]), end="")
            print(f"  {stream}, the command printed:")
            print("".join(f"    {line}\n" for line in got[stream]), end="")
    print(f"{len(cases) - failed} of {len(cases)} README examples print what the README shows")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The commands a page of the README or the guide shows, run again and compared with what it shows.

A page is followed as a reader follows it, top to bottom, at the top of a fresh clone with its
release build: in a scratch folder laid out as one (maps/, examples/ and clients/ from the source
tree, a copy of docs/, and build/release/ holding the built programs), one shell for the whole
page, so that a command finds the files an earlier one wrote.

- A fenced block whose first line starts with "$ " is a session: each "$ " line is a command (a
  line ending in a backslash goes on in the next), and the lines up to the next command are what
  it prints, standard output and standard error together. What it prints must equal what the page
  shows, line for line, apart from a "..." line in the page, which stands for any number of lines;
  the line "wall time ...", which a batch prints on standard error and which varies by nature; and
  spaces at the end of a line. `echo $?` gives the status of the command before it. A command
  whose shown output ends in "..." runs forever (dustwick itself): it is stopped after two seconds
  and its first lines are compared.
- A ```python block whose first line is a comment naming a file ("# bounce.py: ...") is saved in
  the scratch folder under that name, as the page asks the reader to.
- In a ```sh block, the commands that run the built programs (build/release/dustwick-sim, with or
  without PYTHONPATH=clients/python in front), cmp and python3 -m jsonschema run, and must exit
  with status 0; the block runs only if all its commands are of these kinds, or builds a target
  with `cmake --build --preset release`, which the test's build has done already.

  transcripts_test.py --source DIR --build DIR [--python PATH] [--update] PAGE...
  transcripts_test.py --count PAGE...     # how many commands the pages show, and nothing else

--update pastes what each session's commands print into the page where it differs, as a writer
would after a change to the program's output: a shown "..." stays, standing for the printed lines
between the shown ones before and after it. Read the changes (git diff) before committing them.

--python names the interpreter that `python3` means in the commands (its folder goes first on
PATH), so that a version manager's launcher in front of the interpreter does not slow down every
controller program a batch starts. Exits 1 if a command printed other than shown or failed, or if
the pages show no command at all.
"""

import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

PROGRAMS = ["dustwick", "dustwick-sim", "example-controller"]
# The commands of an ```sh block that run here, and those that a built tree has done already.
RUN_PREFIXES = ("build/release/dustwick-sim ", "PYTHONPATH=clients/python build/release/dustwick-sim ",
                "cmp ", "python3 -m jsonschema ")
BUILT_PREFIXES = ("cmake --build --preset release",)


def blocks(path):
    """The fenced blocks of a page: (line number of the first line, info string, lines)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    found, i = [], 0
    while i < len(lines):
        if not lines[i].startswith("```"):
            i += 1
            continue
        info, start = lines[i][3:].strip(), i + 1
        end = start
        while end < len(lines) and not lines[end].startswith("```"):
            end += 1
        found.append((start + 1, info, lines[start:end]))
        i = end + 1
    return found


def commands_of(lines):
    """Commands joined across backslash continuations, comments and blank lines left out."""
    commands, k = [], 0
    while k < len(lines):
        command = lines[k]
        while command.endswith("\\") and k + 1 < len(lines):
            k += 1
            command += "\n" + lines[k]
        k += 1
        if command.strip() and not command.lstrip().startswith("#"):
            commands.append(command)
    return commands


def session_steps(lines):
    """A session's steps: (command, [shown lines])."""
    steps, k = [], 0
    while k < len(lines):
        command = lines[k][2:]
        while command.endswith("\\") and k + 1 < len(lines):
            k += 1
            command += "\n" + lines[k]
        k += 1
        shown = []
        while k < len(lines) and not lines[k].startswith("$ "):
            shown.append(lines[k])
            k += 1
        steps.append((command, shown))
    return steps


def page_steps(path):
    """What a reader of the page does, in order: ("save", name, text), ("session", line, command,
    shown) and ("run", line, command)."""
    steps = []
    for line, info, lines in blocks(path):
        if info == "python" and lines:
            name = re.match(r"^# ([\w.-]+\.py)\b", lines[0])
            if name:
                steps.append(("save", line, name.group(1), "".join(l + "\n" for l in lines)))
        elif lines and lines[0].startswith("$ "):
            steps.extend(("session", line, command, shown)
                         for command, shown in session_steps(lines))
        elif info == "sh":
            commands = commands_of(lines)
            if commands and all(c.startswith(RUN_PREFIXES + BUILT_PREFIXES) for c in commands):
                steps.extend(("run", line, c) for c in commands if c.startswith(RUN_PREFIXES))
    return steps


def scratch_clone(source, build, where):
    """A folder laid out as a clone with its release build."""
    for name in ["maps", "examples", "clients"]:
        os.symlink(os.path.join(source, name), os.path.join(where, name))
    # docs/ is copied, not linked: a command that writes a picture there (--svg docs/...) must not
    # replace the committed one through a link, which the program would follow.
    shutil.copytree(os.path.join(source, "docs"), os.path.join(where, "docs"))
    os.makedirs(os.path.join(where, "build", "release"))
    for program in PROGRAMS:
        built = os.path.join(build, program)
        if os.path.exists(built):
            os.symlink(built, os.path.join(where, "build", "release", program))


def comparable(lines):
    return [line.rstrip() for line in lines if not line.startswith("wall time ")]


def matches(shown, printed):
    """Whether the printed lines are the shown ones, a "..." line standing for any lines."""
    if not shown:
        return not printed
    if shown[0] == "...":
        return any(matches(shown[1:], printed[k:]) for k in range(len(printed) + 1))
    return bool(printed) and shown[0] == printed[0] and matches(shown[1:], printed[1:])


def forever(shown):
    return bool(shown) and shown[-1] == "..."


def run_page(steps, where, env):
    """Runs the page's commands in one shell; returns each command's printed lines and status."""
    script = ["status=0"]
    for n, step in enumerate(steps):
        if step[0] == "save":
            with open(os.path.join(where, step[2]), "w", encoding="utf-8") as f:
                f.write(step[3])
            continue
        command = step[2]
        if step[0] == "session" and forever(step[3]):
            command = f"timeout 2 {command}"
        # `(exit $status)` gives the command the status of the one before, for `echo $?`.
        script.append(f"(exit $status); {{ {command}\n}} >.step{n}.out 2>&1 </dev/null; "
                      f"status=$?; echo $status >.step{n}.status")
    subprocess.run(["bash", "-c", "\n".join(script)], cwd=where, env=env, check=False,
                   timeout=3600)
    results = {}
    for n, step in enumerate(steps):
        if step[0] == "save":
            continue
        with open(os.path.join(where, f".step{n}.out"), encoding="utf-8", errors="replace") as f:
            printed = f.read().splitlines()
        with open(os.path.join(where, f".step{n}.status"), encoding="utf-8") as f:
            status = int(f.read())
        results[n] = (printed, status)
    return results


def pasted(shown, printed):
    """The lines to show for a session that printed `printed`: printed as it is, or, where the page
    shows a "...", the same number of lines before and after it as the page shows."""
    printed = [line.rstrip() for line in printed if not line.startswith("wall time ")]
    if shown.count("...") != 1:
        return printed
    cut = shown.index("...")
    head, tail = cut, len(shown) - cut - 1
    if head + tail > len(printed):
        return printed
    return printed[:head] + ["..."] + (printed[len(printed) - tail:] if tail else [])


def update_page(path, steps, results):
    """Rewrites the page's sessions with what their commands printed, where it differs."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    new_shown = {}
    for n, step in enumerate(steps):
        if step[0] != "session" or forever(step[3]):
            continue
        printed, _ = results[n]
        expected, actual = comparable(step[3]), comparable(printed)
        new_shown[n] = step[3] if matches(expected, actual) else pasted(step[3], printed)
    by_block = {}
    for n, step in enumerate(steps):
        if step[0] == "session":
            by_block.setdefault(step[1], []).append(n)
    # From the last block up, so that earlier blocks' line numbers stay right.
    for start in sorted(by_block, reverse=True):
        end = start - 1
        while not lines[end].startswith("```"):
            end += 1
        text = []
        for n in by_block[start]:
            text.extend(("$ " + steps[n][2]).split("\n"))
            text.extend(new_shown.get(n, steps[n][3]))
        lines[start - 1:end] = text
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", help="the source tree")
    parser.add_argument("--build", help="the release build tree")
    parser.add_argument("--count", action="store_true",
                        help="print how many commands the pages show, and run nothing")
    parser.add_argument("--python", help="the interpreter `python3` means in the commands")
    parser.add_argument("--update", action="store_true",
                        help="paste what the sessions print into the pages where it differs")
    parser.add_argument("pages", nargs="+")
    args = parser.parse_args()
    if args.count:
        print(sum(1 for page in args.pages for step in page_steps(page) if step[0] != "save"))
        return 0
    if not args.source or not args.build:
        parser.error("--source and --build are needed to run the commands")
    args.source, args.build = os.path.abspath(args.source), os.path.abspath(args.build)

    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", LC_ALL="C.UTF-8")
    for name in ["CI", "PYTHONPATH"]:
        env.pop(name, None)
    if args.python:
        env["PATH"] = os.path.dirname(args.python) + os.pathsep + env.get("PATH", "")

    failures, commands = [], 0
    for page in args.pages:
        name = os.path.relpath(page, args.source)
        steps = page_steps(page)
        with tempfile.TemporaryDirectory() as where:
            scratch_clone(args.source, args.build, where)
            results = run_page(steps, where, env)
        if args.update:
            update_page(page, steps, results)
        for n, step in enumerate(steps):
            if step[0] == "save":
                continue
            commands += 1
            printed, status = results[n]
            if step[0] == "run":
                if status != 0:
                    failures.append(f"{name}:{step[1]}: {step[2]}\nexited with status {status}:\n"
                                    + "\n".join(printed[-20:]))
                continue
            shown = step[3]
            expected, actual = comparable(shown), comparable(printed)
            if forever(shown):
                actual = actual[:len(expected) - 1]
            if not matches(expected, actual):
                diff = "\n".join(difflib.unified_diff(
                    [l for l in expected if l != "..."], actual, "shown", "printed",
                    lineterm="", n=2))
                failures.append(f"{name}:{step[1]}: $ {step[2]}\n{diff}")
    for failure in failures:
        print(failure, end="\n\n")
    print(f"{commands} commands shown in {len(args.pages)} pages run, "
          f"{len(failures)} print other than shown or fail")
    return 1 if failures or commands == 0 else 0


if __name__ == "__main__":
    sys.exit(main())

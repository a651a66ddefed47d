#!/usr/bin/env python3
"""The manual pages as an installed user reads them.

Every page formats with groff without a warning; commands in EXAMPLES come out one to a line,
as typed (ASCII hyphens, nothing hyphenated or joined); dustwick-sim's page shows every example
of its --help; every page a page refers to is one of ours; the map and timeline shown in the
section 5 pages and the controller program shown in dustwick-protocol(7) run as shown; and
dustwick-protocol(7) lists the very commands the guide's table of the protocol lists.

  man_pages_test.py --sim PATH/dustwick-sim [--maps DIR] [--protocol-table PAGE] PAGE...

Exits 77 (skipped) only where groff is not installed.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile


def render(page):
    """The page as plain text, 80 columns wide, and groff's warnings."""
    done = subprocess.run(
        ["groff", "-man", "-Tutf8", "-ww", "-rLL=80n", "-P-cbou", page],
        capture_output=True, text=True, check=False, env=dict(os.environ, LC_ALL="C.UTF-8"))
    return done.stdout, done.stderr + ("" if done.returncode == 0 else f"exit {done.returncode}")


def section(text, name):
    """The lines of one section of a rendered page, stripped."""
    lines, inside = [], False
    for line in text.splitlines():
        if re.match(r"^[A-Z][A-Z ]+$", line):
            inside = line == name
        elif inside:
            lines.append(line.strip())
    return lines


def examples_of_help(sim):
    help_text = subprocess.run([sim, "--help"], capture_output=True, text=True, check=True).stdout
    lines = help_text.split("Examples:\n", 1)[1].splitlines()
    return [line.strip() for line in lines if line.startswith("  dustwick-sim ")]


def shown_files(page):
    """The .EX blocks a page marks with a preceding '.\\" run: KIND' comment, as (kind, text)."""
    blocks, kind, block = [], None, None
    with open(page, encoding="utf-8") as f:
        for line in f.read().splitlines():
            mark = re.match(r'^\.\\" run: (\w+)$', line)
            if mark:
                kind = mark.group(1)
            elif line == ".EX" and kind:
                block = []
            elif line == ".EE" and block is not None:
                blocks.append((kind, "".join(unescape(l) + "\n" for l in block)))
                kind, block = None, None
            elif block is not None:
                block.append(line)
    return blocks


def protocol_commands(page):
    """The commands dustwick-protocol(7) lists: each .TP entry of its COMMANDS section."""
    with open(page, encoding="utf-8") as f:
        lines = f.read().splitlines()
    commands, inside = [], False
    for previous, line in zip(lines, lines[1:]):
        if line.startswith(".SH"):
            inside = line == ".SH COMMANDS"
        elif inside and previous == ".TP":
            match = re.match(r'^\.BI? "?(\w+)', line)
            if match:
                commands.append(match.group(1))
    return commands


def table_commands(page):
    """The commands of the guide's table of the protocol: the first word of each row's first cell,
    in the table under the heading "### Commands"."""
    with open(page, encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n### Commands\n", 1)[1].split("\n#", 1)[0]
    return re.findall(r"^\| `(\w+)[^`]*` \|", section, re.MULTILINE)


def unescape(line):
    return line.replace("\\-", "-").replace("\\e", "\\").replace("\\&", "")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--maps", help="the shipped maps, for the controller programs shown")
    parser.add_argument("--protocol-table", help="the guide's page with the protocol's table")
    parser.add_argument("pages", nargs="+")
    args = parser.parse_args()
    if not shutil.which("groff"):
        print("groff is not installed (Debian's groff-base): skipped")
        return 77

    failures = []
    names = {os.path.basename(p) for p in args.pages}
    for page in args.pages:
        name = os.path.basename(page)
        text, warnings = render(page)
        if warnings:
            failures.append(f"{name}: groff -ww: {warnings.strip()}")
        if not text.strip():
            failures.append(f"{name}: renders as nothing")
        for line in section(text, "EXAMPLES"):
            if "\u2010" in line:
                failures.append(f"{name}: EXAMPLES: a hyphen that does not paste as '-': {line}")
        for ref, number in re.findall(r"\b(dustwick[\w-]*)\((\d)\)", text):
            if f"{ref}.{number}" not in names:
                failures.append(f"{name}: refers to {ref}({number}), which is not among the pages")
        if name == "dustwick-sim.1":
            shown = section(text, "EXAMPLES")
            for example in examples_of_help(args.sim):
                if example not in shown:
                    failures.append(f"{name}: EXAMPLES lacks the --help example, as one line: "
                                    f"{example}")
            if not section(text, "FILES"):
                failures.append(f"{name}: no FILES section")
        with tempfile.TemporaryDirectory() as scratch:
            for k, (kind, content) in enumerate(shown_files(page)):
                if kind == "none":
                    continue
                ending = {"map": "map", "timeline": "tl", "controller": "py"}[kind]
                path = os.path.join(scratch, f"shown{k}.{ending}")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(content)
                if kind == "map":
                    run = [args.sim, path, "--no-picture"]
                elif kind == "timeline":
                    run = [args.sim, "--timeline", path]
                else:
                    if not args.maps:
                        failures.append(f"{name}: shows a controller program, but no --maps")
                        continue
                    os.chmod(path, 0o755)
                    run = [args.sim, os.path.join(args.maps, "living_room.map"), "--no-picture",
                           "--controller", path]
                done = subprocess.run(run + ["--duration", "60"], capture_output=True, text=True,
                                      check=False, timeout=60)
                if done.returncode != 0 or "outcome" not in done.stdout:
                    failures.append(f"{name}: the {kind} shown does not run: {done.stderr.strip()}")

    protocol = [p for p in args.pages if os.path.basename(p) == "dustwick-protocol.7"]
    if args.protocol_table and protocol:
        listed, tabled = protocol_commands(protocol[0]), table_commands(args.protocol_table)
        if not tabled or listed != tabled:
            failures.append(f"dustwick-protocol.7: COMMANDS lists {listed}, the guide's table "
                            f"{os.path.basename(args.protocol_table)} lists {tabled}")

    for failure in failures:
        print(failure)
    print(f"{len(args.pages)} pages checked, {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

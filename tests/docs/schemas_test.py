#!/usr/bin/env python3
"""The JSON Schemas in docs/schemas/ against what the built dustwick-sim really writes.

Real outputs of every kind are made with the built program in a scratch folder and each must fit
its schema: single runs (a text map, a home with its rooms, a run under a controller program, an
occupancy grid with a dust image), batches (maps with and without rooms, a controller program, a
fixed start with uniform dust and a fault), a merged batch, and comparisons (paired, unpaired,
of two controllers). Then the schemas must refuse what no output may be: each kind of file with a
required key removed, with a value of the wrong type, with a value out of its range, and with a
key the program does not write. Last, every JSON key the figures' page lists for a run is one the
schemas know.

  schemas_test.py --sim PATH/dustwick-sim --source DIR

Validates with python3-jsonschema (Debian's package; draft 2020-12). Where the interpreter running
this has no jsonschema module, Debian's /usr/bin/python3 runs it instead; where neither has it, the
test exits 77 (skipped).
"""

import argparse
import copy
import json
import os
import re
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath(
            "/usr/bin/python3") and not os.environ.get("DUSTWICK_SCHEMA_TEST_REEXEC"):
        os.environ["DUSTWICK_SCHEMA_TEST_REEXEC"] = "1"
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    print("python3-jsonschema is not installed (tools/setup --tests installs it): skipped")
    sys.exit(77)


def sim(args, where, sim_path):
    done = subprocess.run([sim_path] + args, cwd=where, capture_output=True, text=True,
                          check=False, timeout=600)
    if done.returncode != 0:
        raise SystemExit(f"dustwick-sim {' '.join(args)} failed ({done.returncode}):\n"
                         f"{done.stderr}")


def outputs(sim_path, source, python, where):
    """Makes real outputs of every kind; returns [(schema name, description, file)]."""
    maps = os.path.join(source, "maps")
    reference = os.path.join(source, "examples", "controllers", "reference.py")
    controller = f"{python} {reference}"
    made = []

    def make(schema, what, args, name):
        sim(args + ["--json", name], where, sim_path)
        made.append((schema, what, os.path.join(where, name)))

    make("run", "a single run in a text map", [f"{maps}/living_room.map"], "single.json")
    make("run", "a single run in a home with its rooms",
         [f"{maps}/homes/flat_50m2.yaml", "--random-start", "--seed", "2"], "rooms.json")
    make("run", "a single run under a controller program",
         [f"{maps}/living_room.map", "--duration", "120", "--controller", controller],
         "program.json")
    make("run", "a single run in a dead end, stuck",
         [f"{maps}/dead_end_corridor.map", "--fault", "dust:flicker:0.3"], "stuck.json")
    # An exported text map read back as an occupancy grid, with its dust image and start.
    export = subprocess.run([sim_path, "export", f"{maps}/living_room.map", "--yaml", "lr.yaml"],
                            cwd=where, capture_output=True, text=True, check=True)
    start = re.search(r"--start (\S+)", export.stdout + export.stderr).group(1)
    make("run", "a single run in an occupancy grid with a dust image",
         ["lr.yaml", "--start", start, "--dust", "lr.dust.pgm", "--duration", "300"], "grid.json")
    make("batch", "a batch over a text map and a home with rooms",
         [f"{maps}/living_room.map", f"{maps}/homes/flat_50m2.yaml", "--seeds", "1..4",
          "--random-start"], "batch_a.json")
    make("batch", "a batch of the same maps over other seeds",
         [f"{maps}/living_room.map", f"{maps}/homes/flat_50m2.yaml", "--seeds", "5..6",
          "--random-start"], "batch_b.json")
    make("batch", "a batch under a controller program",
         [f"{maps}/living_room.map", "--seeds", "1..4", "--random-start", "--duration", "120",
          "--controller", controller], "batch_program.json")
    make("batch", "a batch with a fixed start, uniform dust and a fault",
         [f"{maps}/homes/flat_50m2.yaml", "--start", "2,2,0", "--dust-uniform", "3", "--seeds",
          "1..3", "--fault", "front:flicker:0.1", "--duration", "300"], "batch_start.json")
    make("batch", "a batch in an occupancy grid with a dust image",
         ["lr.yaml", "--seeds", "1..3", "--random-start", "--dust", "lr.dust.pgm", "--duration",
          "120"],
         "batch_grid.json")
    sim(["merge", "batch_a.json", "batch_b.json", "--json", "merged.json"], where, sim_path)
    made.append(("batch", "a merged batch", os.path.join(where, "merged.json")))
    make("comparison", "a comparison of batches paired by seed",
         ["compare", "batch_a.json", "batch_a.json"], "compare_paired.json")
    make("comparison", "a comparison of unpaired batches, with maps only in one",
         ["compare", "batch_a.json", "merged.json"], "compare_unpaired.json")
    make("comparison", "a comparison of the built-in controller and a program",
         ["compare", "batch_a.json", "batch_program.json"], "compare_programs.json")
    return made


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def errors(validator, document):
    return [f"{'/'.join(str(p) for p in e.absolute_path) or '(top)'}: {e.message}"
            for e in validator.iter_errors(document)]


def spoiled(kind, document):
    """Copies of a real output that no output may be: (what was done, the copy)."""
    def changed(what, edit):
        copy_ = copy.deepcopy(document)
        edit(copy_)
        return what, copy_

    if kind == "run":
        return [
            changed("summary.coverage_percent removed", lambda d: d["summary"].pop("coverage_percent")),
            changed("run.seed removed", lambda d: d["run"].pop("seed")),
            changed("poses[0].time_s removed", lambda d: d["poses"][0].pop("time_s")),
            changed("summary.coverage_percent a string", lambda d: d["summary"].update(coverage_percent="69.7")),
            changed("summary.back_offs a fraction", lambda d: d["summary"].update(back_offs=2.5)),
            changed("summary.coverage_percent above 100", lambda d: d["summary"].update(coverage_percent=1e308)),
            changed("run.seed negative", lambda d: d["run"].update(seed=-5)),
            changed("run.seed above 2^64 - 1", lambda d: d["run"].update(seed=2 ** 70)),
            changed("summary.outcome unknown", lambda d: d["summary"].update(outcome="finished")),
            changed("a key the program does not write", lambda d: d["summary"].update(coverage=69.7)),
        ]
    if kind == "batch":
        return [
            changed("runs[0].seed removed", lambda d: d["runs"][0].pop("seed")),
            changed("complete removed", lambda d: d.pop("complete")),
            changed("runs[0].coverage_over_time an array",
                    lambda d: d["runs"][0].update(coverage_over_time=[])),
            changed("coverage_over_time null", lambda d: d.update(coverage_over_time=None)),
            changed("runs[0].seed negative", lambda d: d["runs"][0].update(seed=-5)),
            changed("runs[0].dust_removed_percent a string",
                    lambda d: d["runs"][0].update(dust_removed_percent="none")),
            changed("a key the program does not write", lambda d: d["runs"][0].update(stuck=True)),
        ]
    return [
        changed("maps[0].figures[0].p removed", lambda d: d["maps"][0]["figures"][0].pop("p")),
        changed("regression removed", lambda d: d.pop("regression")),
        changed("regression a string", lambda d: d.update(regression="no")),
        changed("maps[0].figures[0].p above 1", lambda d: d["maps"][0]["figures"][0].update(p=1.5)),
        changed("maps[0].figures[0].result unknown",
                lambda d: d["maps"][0]["figures"][0].update(result="fine")),
        changed("a key the program does not write", lambda d: d.update(winner="new")),
    ]


def figures_page_keys(source):
    """The JSON keys the figures' page lists for a single run and a batch's run."""
    path = os.path.join(source, "docs", "guide", "figures.md")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    table = text.split("## All figures at a glance", 1)[1].split("\n## ", 1)[0]
    single, batch = set(), set()
    for row in table.splitlines():
        cells = [c.strip() for c in row.strip().strip("|").split("|")]
        if len(cells) < 8 or cells[0] in ("Figure", "---"):
            continue
        for column, keys in ((3, single), (4, batch)):
            cell = cells[3] if column == 4 and cells[4] == "the same" else cells[column]
            keys.update(re.findall(r"`([a-z0-9_]+(?:\[\]\.[a-z0-9_]+)?)`", cell))
    return single, batch


def has_key(schema, properties, key):
    """Whether an object with these properties (following one level of [] for lists) has key."""
    if "[]." in key:
        outer, inner = key.split("[].")
        items = properties.get(outer, {}).get("items", {})
        return inner in items.get("properties", {})
    return key in properties


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--python", default=sys.executable,
                        help="the interpreter that runs the example controller")
    args = parser.parse_args()

    schemas, validators = {}, {}
    for name in ["run", "batch", "comparison"]:
        schemas[name] = load(os.path.join(args.source, "docs", "schemas", f"{name}.schema.json"))
        jsonschema.Draft202012Validator.check_schema(schemas[name])
        validators[name] = jsonschema.Draft202012Validator(schemas[name])

    failures, checked, refused = [], 0, 0
    with tempfile.TemporaryDirectory() as where:
        made = outputs(args.sim, args.source, args.python, where)
        first = {}
        for kind, what, path in made:
            document = load(path)
            first.setdefault(kind, document)
            checked += 1
            for error in errors(validators[kind], document):
                failures.append(f"{what} ({os.path.basename(path)}) does not fit "
                                f"{kind}.schema.json: {error}")
        for kind, document in first.items():
            for what, copy_ in spoiled(kind, document):
                refused += 1
                if not errors(validators[kind], copy_):
                    failures.append(f"{kind}.schema.json accepts a real output with {what}")

    single, batch = figures_page_keys(args.source)
    summary = schemas["run"]["properties"]["summary"]["properties"]
    run = schemas["batch"]["properties"]["runs"]["items"]["properties"]
    for key in sorted(single):
        if not has_key(schemas["run"], summary, key):
            failures.append(f"figures.md lists the single run's key {key}, which run.schema.json "
                            "does not know under summary")
    for key in sorted(batch):
        if not has_key(schemas["batch"], run, key):
            failures.append(f"figures.md lists the batch run's key {key}, which batch.schema.json "
                            "does not know under runs")
    if len(single) < 20 or len(batch) < 15:
        failures.append(f"figures.md's table gave only {len(single)} and {len(batch)} keys")

    for failure in failures:
        print(failure)
    print(f"{checked} outputs validated, {refused} spoiled copies checked for refusal, "
          f"{len(single) + len(batch)} keys of the figures' page looked up, "
          f"{len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

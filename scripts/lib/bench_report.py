#!/usr/bin/env python3
"""The benchmark report: every goal of bench/goals.txt against the JSON
results of one `scripts/bench --report` run, as a Markdown table.

  bench_report.py report GOALS RESULTS_DIR LIST OUT
      RESULTS_DIR holds <program>.json (Google Benchmark's JSON output) and
      <program>.status (the program's exit status) for each program of LIST
      (the build's benchmarks.txt, one program path a line); OUT is the
      Markdown file written.
  bench_report.py check GOALS LIST
      Lists every benchmark of the programs (--benchmark_list_tests) that has
      no goal row, and every goal row whose benchmark no program has; fails
      when there is either.

A goal row: program, benchmark, measure, goal, unit and a free description,
separated by white space (the description may hold spaces). The measure is
real_time, cpu_time or the name of one of the benchmark's counters; the goal
is a comparison (<, <=, >, >=) with a number, with F*BM_Other (F times the
same measure of another benchmark of the program) or with F*counter (F times
another counter of the same benchmark); "-" marks a yardstick, measured but
without a goal of its own.
"""

import json
import os
import re
import statistics
import subprocess
import sys

TIME_UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
# Parts of a run's name that Google Benchmark adds from the registration.
GENERATED = re.compile(r"^(iterations|repeats|min_time|min_warmup_time|threads):|^(manual|real)_time$")
GOAL = re.compile(r"^(<=|>=|<|>)(.+)$")
SCALED = re.compile(r"^([0-9.]+)\*(.+)$")


def base_name(name):
    """A run's name without what the registration added: the goal table's key."""
    return "/".join(part for part in name.split("/") if not GENERATED.match(part))


class GoalRow:
    def __init__(self, program, benchmark, measure, goal, unit, text, line):
        self.program = program
        self.benchmark = benchmark
        self.measure = measure
        self.goal = goal
        self.unit = unit
        self.text = text
        self.line = line


def read_goals(path):
    rows = []
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split(None, 5)
            if len(fields) < 5:
                raise ValueError(f"{path}:{number}: a goal row needs program, benchmark, measure, goal, unit")
            if fields[3] != "-" and not GOAL.match(fields[3]):
                raise ValueError(f"{path}:{number}: the goal {fields[3]!r} is no comparison")
            rows.append(GoalRow(*fields[:5], fields[5] if len(fields) > 5 else "", number))
    return rows


class Benchmark:
    """The repetitions of one benchmark in one program's output."""

    def __init__(self, name):
        self.name = name
        self.runs = []
        self.error = None

    def values(self, measure, unit):
        found = []
        for run in self.runs:
            if measure in ("real_time", "cpu_time"):
                if measure not in run:
                    continue
                scale = TIME_UNITS.get(run.get("time_unit", "ns"), 1e-9) / TIME_UNITS.get(unit, 1e-3)
                found.append(run[measure] * scale)
            elif isinstance(run.get(measure), (int, float)) and not isinstance(run.get(measure), bool):
                found.append(float(run[measure]))
        return found

    def median(self, measure, unit):
        found = self.values(measure, unit)
        return statistics.median(found) if found else None

    def cpu_ms(self):
        """The benchmark's own processor time counter where it keeps one (the
        measuring thread's time misses the work of other threads and children)."""
        own = self.median("cpu_ms", "ms")
        return own if own is not None else self.median("cpu_time", "ms")


class ProgramResult:
    def __init__(self, name):
        self.name = name
        self.benchmarks = {}
        self.load = None
        self.failure = None


def read_program(results, name):
    result = ProgramResult(name)
    status_path = os.path.join(results, name + ".status")
    json_path = os.path.join(results, name + ".json")
    if not os.path.exists(status_path) and not os.path.exists(json_path):
        return None
    status = None
    if os.path.exists(status_path):
        with open(status_path, encoding="utf-8") as text:
            status = text.read().strip()
    try:
        with open(json_path, encoding="utf-8") as text:
            data = json.load(text)
    except (OSError, ValueError) as error:
        result.failure = f"no readable output ({error.__class__.__name__}), exit status {status or '?'}"
        return result
    load = data.get("context", {}).get("load_avg")
    if load:
        result.load = load[0]
    medians = {}
    for run in data.get("benchmarks", []):
        name_of_run = base_name(run.get("run_name", run.get("name", "")))
        if run.get("run_type", "iteration") != "iteration":
            # A benchmark that reports its aggregates only: its median stands
            # for its repetitions.
            if run.get("aggregate_name") == "median":
                medians[name_of_run] = run
            continue
        benchmark = result.benchmarks.setdefault(name_of_run, Benchmark(name_of_run))
        if run.get("error_occurred"):
            benchmark.error = run.get("error_message") or "error"
        else:
            benchmark.runs.append(run)
    for name_of_run, run in medians.items():
        result.benchmarks.setdefault(name_of_run, Benchmark(name_of_run))
        if not result.benchmarks[name_of_run].runs:
            result.benchmarks[name_of_run].runs.append(run)
    if status not in (None, "0"):
        result.failure = f"exit status {status}"
    return result


def number(value):
    if value is None:
        return "—"
    if value == 0:
        return "0"
    magnitude = abs(value)
    if magnitude >= 100:
        return f"{value:.0f}"
    if magnitude >= 10:
        return f"{value:.1f}"
    if magnitude >= 1:
        return f"{value:.2f}"
    return f"{value:.3g}"


def goal_limit(row, program, benchmark):
    """The comparison and the figure the measure is held against, or a reason
    there is none."""
    comparison, operand = GOAL.match(row.goal).groups()
    scaled = SCALED.match(operand)
    if not scaled:
        return comparison, float(operand), None
    factor, reference = float(scaled.group(1)), scaled.group(2)
    if reference in program.benchmarks:
        other = program.benchmarks[reference]
        if other.error:
            return comparison, None, f"{reference} failed"
        value = other.median(row.measure, row.unit)
    else:
        value = benchmark.median(reference, row.unit)
    if value is None:
        return comparison, None, f"{reference} has no {row.measure}"
    return comparison, factor * value, None


def goal_text(row):
    if row.goal == "-":
        return "—"
    comparison, operand = GOAL.match(row.goal).groups()
    sign = {"<": "<", "<=": "≤", ">": ">", ">=": "≥"}[comparison]
    scaled = SCALED.match(operand)
    if scaled:
        return f"{sign} {scaled.group(1)} × {scaled.group(2)}"
    return f"{sign} {operand} {row.unit}"


def holds(comparison, value, limit):
    return {
        "<": value < limit,
        "<=": value <= limit,
        ">": value > limit,
        ">=": value >= limit,
    }[comparison]


def judge(row, programs):
    """One report row: (measured, wall, cpu, load, result, note)."""
    program = programs.get(row.program)
    if program is None:
        return None, None, None, None, "absent", "the program did not run"
    benchmark = program.benchmarks.get(row.benchmark)
    if benchmark is None:
        if program.failure:
            return None, None, None, program.load, "failed", program.failure
        return None, None, None, program.load, "absent", "not in the program's output"
    wall = benchmark.median("real_time", "ms")
    cpu = benchmark.cpu_ms()
    if benchmark.error:
        return None, wall, cpu, program.load, "failed", benchmark.error
    measured = benchmark.median(row.measure, row.unit)
    if measured is None:
        return None, wall, cpu, program.load, "absent", f"no {row.measure} in the output"
    if row.goal == "-":
        return measured, wall, cpu, program.load, "yardstick", ""
    comparison, limit, reason = goal_limit(row, program, benchmark)
    if limit is None:
        return measured, wall, cpu, program.load, "absent", reason
    note = "" if not SCALED.match(row.goal.lstrip("<>=")) else f"{comparison} {number(limit)} {row.unit}"
    result = "met" if holds(comparison, measured, limit) else "missed"
    if program.failure:
        note = "; ".join(part for part in (note, program.failure) if part)
    return measured, wall, cpu, program.load, result, note


def program_names(list_path):
    with open(list_path, encoding="utf-8") as lines:
        return [line.strip() for line in lines if line.strip()]


def report(goals_path, results, list_path, out_path, header=""):
    goals = read_goals(goals_path)
    programs = {}
    for path in program_names(list_path):
        name = os.path.basename(path)
        result = read_program(results, name)
        if result is not None:
            programs[name] = result
    counts = {}
    lines = []
    if header:
        lines += [header.rstrip("\n"), ""]
    lines += [
        "| benchmark | measure | goal | median | median wall (ms) | CPU (ms) | load at start | result | note |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    covered = set()
    for row in goals:
        covered.add((row.program, row.benchmark))
        measured, wall, cpu, load, result, note = judge(row, programs)
        counts[result] = counts.get(result, 0) + 1
        goal = goal_text(row)
        what = f"`{row.program}` `{row.benchmark}`"
        if row.text:
            what += f": {row.text}"
        shown = "—" if measured is None else f"{number(measured)} {row.unit}"
        lines.append(
            f"| {what} | {row.measure} | {goal} | {shown} | {number(wall)} | {number(cpu)}"
            f" | {number(load)} | {result} | {note} |"
        )
    # What ran without a goal row stays visible.
    for name, program in sorted(programs.items()):
        for benchmark_name, benchmark in sorted(program.benchmarks.items()):
            if (name, benchmark_name) in covered:
                continue
            result = "failed" if benchmark.error else "no goal"
            counts[result] = counts.get(result, 0) + 1
            lines.append(
                f"| `{name}` `{benchmark_name}` | real_time | — | — | {number(benchmark.median('real_time', 'ms'))}"
                f" | {number(benchmark.cpu_ms())} | {number(program.load)} | {result} | {benchmark.error or ''} |"
            )
    order = ["met", "missed", "failed", "absent", "yardstick", "no goal"]
    summary = ", ".join(f"{counts[key]} {key}" for key in order if counts.get(key))
    lines += ["", f"Goals: {summary}.", ""]
    with open(out_path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines))
    return counts


def check(goals_path, list_path):
    goals = read_goals(goals_path)
    wanted = {(row.program, row.benchmark) for row in goals}
    listed = set()
    problems = []
    for path in program_names(list_path):
        name = os.path.basename(path)
        try:
            names = subprocess.run(
                [path, "--benchmark_list_tests"], check=True, capture_output=True, text=True, timeout=120
            ).stdout.split()
        except (OSError, subprocess.SubprocessError) as error:
            problems.append(f"{name}: cannot list its benchmarks ({error})")
            continue
        for run in names:
            listed.add((name, base_name(run)))
    problems += [f"{p} {b}: no goal row in {goals_path}" for p, b in sorted(listed - wanted)]
    programs = {os.path.basename(path) for path in program_names(list_path)}
    problems += [
        f"{goals_path}:{row.line}: {row.program} {row.benchmark} is no benchmark of the build"
        for row in goals
        if (row.program, row.benchmark) not in listed and row.program in programs
    ]
    problems += [
        f"{goals_path}:{row.line}: {row.program} is not in {list_path}" for row in goals if row.program not in programs
    ]
    for problem in problems:
        print(problem, file=sys.stderr)
    return not problems


def main(argv):
    if len(argv) >= 5 and argv[0] == "report":
        header = os.environ.get("MAVU_BENCH_REPORT_HEADER", "")
        report(argv[1], argv[2], argv[3], argv[4], header)
        return 0
    if len(argv) == 3 and argv[0] == "check":
        return 0 if check(argv[1], argv[2]) else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

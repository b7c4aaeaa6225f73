#!/usr/bin/env python3
"""The benchmark report's generator over a small fake run: goals met, missed,
absent and failed, as the table states them."""

import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "lib"))
import bench_report  # noqa: E402

GOALS = """\
# program benchmark measure goal unit what
fast   BM_Quick             real_time        <2             ms   a quick one
fast   BM_Slow/500          real_time        <2             ms   too slow
fast   BM_Stall             longest_stall_ms <8             ms   a counter
fast   BM_Ratio             speed_pct        >=90           %
fast   BM_Bare              real_time        -              ms   the yardstick
fast   BM_Ours              real_time        <=1.5*BM_Bare  ms   against the yardstick
fast   BM_Round             round_us         <=1*goal_us    us   against its own counter
fast   BM_Summed            real_time        <10            ms   reports its aggregates only
fast   BM_Gone              real_time        <1             ms   no longer built
fast   BM_Broken            real_time        <1             ms   reports an error
crash  BM_Any               real_time        <1             ms   its program crashed
absent BM_Any               real_time        <1             ms   its program never ran
"""


def run(name, times, unit="ms", **counters):
    return [
        dict(
            name=name + "/iterations:1/manual_time",
            run_name=name + "/iterations:1/manual_time",
            run_type="iteration",
            repetition_index=i,
            real_time=t,
            cpu_time=t / 2,
            time_unit=unit,
            **{key: values[i] for key, values in counters.items()},
        )
        for i, t in enumerate(times)
    ]


FAST = {
    "context": {"load_avg": [3.25, 2.0, 1.0]},
    "benchmarks": run("BM_Quick", [1500, 1900, 1000, 1800, 90000], unit="us")
    + [dict(name="BM_Quick_median", run_name="BM_Quick", run_type="aggregate", real_time=0.001, time_unit="ms")]
    + run("BM_Slow/500", [3, 2.5, 2.1, 4, 2])
    + run("BM_Stall", [100] * 5, longest_stall_ms=[7, 9, 9.5, 6, 12])
    + run("BM_Ratio", [1] * 5, speed_pct=[95, 91, 85, 99, 89], cpu_ms=[40, 50, 60, 70, 80])
    + run("BM_Bare", [100, 110, 120, 130, 140])
    + run("BM_Ours", [170, 180, 181, 200, 900])
    + run("BM_Round", [1] * 5, round_us=[10, 10, 10, 10, 10], goal_us=[9, 9, 9, 9, 9])
    + [
        dict(name="BM_Summed_mean", run_name="BM_Summed", run_type="aggregate", aggregate_name="mean",
             real_time=12, cpu_time=1, time_unit="ms"),
        dict(name="BM_Summed_median", run_name="BM_Summed", run_type="aggregate", aggregate_name="median",
             real_time=9, cpu_time=1, time_unit="ms"),
        dict(
            name="BM_Broken",
            run_name="BM_Broken",
            run_type="iteration",
            error_occurred=True,
            error_message="the gateway did not start",
        ),
        dict(name="BM_NoRow", run_name="BM_NoRow", run_type="iteration", real_time=4, cpu_time=4, time_unit="ms"),
    ],
}


class BenchReport(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        base = self.dir.name
        self.goals = os.path.join(base, "goals.txt")
        with open(self.goals, "w", encoding="utf-8") as out:
            out.write(GOALS)
        self.results = os.path.join(base, "results")
        os.mkdir(self.results)
        self.write("fast.json", json.dumps(FAST))
        self.write("fast.status", "0\n")
        # Killed in the middle of its output.
        self.write("crash.json", '{"context": {"load_avg": [9.5]}, "benchmarks": [{"name": "BM_An')
        self.write("crash.status", "139\n")
        self.list = os.path.join(base, "benchmarks.txt")
        with open(self.list, "w", encoding="utf-8") as out:
            out.write("/build/bench/fast\n/build/bench/crash\n/build/bench/absent\n")
        self.out = os.path.join(base, "report.md")
        self.counts = bench_report.report(self.goals, self.results, self.list, self.out, "# Report\n")
        with open(self.out, encoding="utf-8") as text:
            self.text = text.read()

    def tearDown(self):
        self.dir.cleanup()

    def write(self, name, text):
        with open(os.path.join(self.results, name), "w", encoding="utf-8") as out:
            out.write(text)

    def row(self, program, benchmark):
        """The report row's cells after the benchmark's own."""
        for line in self.text.splitlines():
            if line.startswith(f"| `{program}` `{benchmark}`"):
                return [cell.strip() for cell in line.strip("|").split("|")][1:]
        self.fail(f"no row for {program} {benchmark} in\n{self.text}")

    def test_each_goal_states_its_result(self):
        cases = [
            # program, benchmark, median, median wall, CPU, load, result
            ("fast", "BM_Quick", "1.80 ms", "1.80", "0.9", "3.25", "met"),
            ("fast", "BM_Slow/500", "2.50 ms", "2.50", "1.25", "3.25", "missed"),
            ("fast", "BM_Stall", "9.00 ms", "100", "50.0", "3.25", "missed"),
            ("fast", "BM_Ratio", "91.0 %", "1.00", "60.0", "3.25", "met"),
            ("fast", "BM_Bare", "120 ms", "120", "60.0", "3.25", "yardstick"),
            ("fast", "BM_Ours", "181 ms", "181", "90.5", "3.25", "missed"),
            ("fast", "BM_Round", "10.0 us", "1.00", "0.5", "3.25", "missed"),
            ("fast", "BM_Summed", "9.00 ms", "9.00", "1.00", "3.25", "met"),
            ("fast", "BM_Gone", "—", "—", "—", "3.25", "absent"),
            ("fast", "BM_Broken", "—", "—", "—", "3.25", "failed"),
            ("crash", "BM_Any", "—", "—", "—", "—", "failed"),
            ("absent", "BM_Any", "—", "—", "—", "—", "absent"),
        ]
        for program, benchmark, median, wall, cpu, load, result in cases:
            with self.subTest(benchmark=f"{program} {benchmark}"):
                cells = self.row(program, benchmark)
                self.assertEqual(cells[2:7], [median, wall, cpu, load, result])

    def test_reasons_and_relative_limits_are_said(self):
        self.assertIn("the gateway did not start", self.row("fast", "BM_Broken")[7])
        self.assertIn("exit status 139", self.row("crash", "BM_Any")[7])
        self.assertIn("did not run", self.row("absent", "BM_Any")[7])
        self.assertIn("not in the program's output", self.row("fast", "BM_Gone")[7])
        # 1.5 times the yardstick's median of 120 ms.
        self.assertEqual(self.row("fast", "BM_Ours")[7], "<= 180 ms")

    def test_a_benchmark_without_a_goal_row_is_listed(self):
        self.assertEqual(self.row("fast", "BM_NoRow")[6], "no goal")
        self.assertEqual(self.counts["no goal"], 1)

    def test_the_summary_counts_every_row(self):
        self.assertTrue(self.text.startswith("# Report\n"))
        self.assertIn("Goals: 3 met, 4 missed, 2 failed, 2 absent, 1 yardstick, 1 no goal.", self.text)

    def test_a_malformed_goal_is_refused(self):
        with open(self.goals, "a", encoding="utf-8") as out:
            out.write("fast BM_Quick real_time 8 ms\n")
        with self.assertRaisesRegex(ValueError, "no comparison"):
            bench_report.read_goals(self.goals)


if __name__ == "__main__":
    unittest.main()

"""The benchmark table from the programs' outputs: medians, ranges, per-run ratios, skipped and
failed programs, the order of the groups, and lines that are not figures."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import table  # noqa: E402


class TableTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.folder.cleanup()

    def outputs(self, *texts):
        paths = []
        for number, text in enumerate(texts):
            path = os.path.join(self.folder.name, f"run{number}.txt")
            with open(path, "w", encoding="utf-8") as output:
                output.write(text)
            paths.append(path)
        return paths

    def test_medians_ranges_and_ratios_of_the_runs(self):
        runs = [f"@figure\tFrame cost\tframe\tms\t{value}\tbare loop\t{baseline}\r\n"
                for value, baseline in ((10, 5), (30, 10), (12, 4))]
        groups = table.read(self.outputs(*runs))
        row = groups["Frame cost"]["frame"]
        self.assertEqual([10, 30, 12], row.values)
        self.assertEqual([2, 3, 3], row.ratios, "each run's figure over its own baseline")
        text = table.table(groups)
        self.assertIn("12 ms [10-30]", text)
        self.assertIn("5 ms [4-10]", text)
        self.assertIn("3.000", text, "the median of the ratios, not the ratio of the medians")

    def test_one_run_or_equal_runs_show_no_range_and_a_figure_may_have_no_baseline(self):
        groups = table.read(self.outputs("@figure\tState cache\tdropped\tcalls\t7\n",
                                         "@figure\tState cache\tdropped\tcalls\t7\n"))
        text = table.table(groups)
        self.assertIn("7 calls", text)
        self.assertNotIn("[", text)

    def test_skipped_and_failed_programs_are_rows_with_their_reason(self):
        cases = [
            ("@skip\tIdle wallpaper\tneeds the renderer\n", "Idle wallpaper  skipped: needs the renderer"),
            ("@fail\tSceneBench\tstatus 139\n", "SceneBench  skipped: FAILED to run: status 139"),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertIn(expected, table.table(table.read(self.outputs(line))))

    def test_groups_follow_the_table_order_and_other_lines_are_left_out(self):
        text = table.table(table.read(self.outputs(
            "log line\n@figure\tPacing (30 fps)\tp50\tms\t33\n@figure\tbroken\n",
            "@figure\tNew figure\tx\tms\t1\n@figure\tPack load (forest)\tparse\tms\t2\tread\t1\n")))
        lines = [line.split("  ")[0] for line in text.splitlines()[1:] if not line.startswith(" ")]
        self.assertEqual(["Pack load (forest)", "Pacing (30 fps)", "New figure"], lines)
        self.assertNotIn("log line", text)
        self.assertNotIn("broken", text)


if __name__ == "__main__":
    unittest.main()

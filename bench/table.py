"""The one table of scripts/bench, from the benchmark programs' outputs of every run.

    table.py OUTPUT...   each file is one run of one program

A program prints "@figure<TAB>group<TAB>name<TAB>unit<TAB>value[<TAB>baseline<TAB>value]" and
"@skip<TAB>group<TAB>reason"; scripts/bench adds "@fail<TAB>program<TAB>reason" for a program
that did not run to its end. Each figure shows its median over the runs with the range
[lowest-highest] when the runs differed, its baseline the same way, and the median of the
per-run ratios of figure to baseline. Other lines are the programs' log and are left out.
"""
import statistics
import sys

# The table's order of groups, by the start of their names; others follow as they came.
ORDER = ("Pack load", "Scene load", "Frame cost", "State cache", "Pacing", "Idle wallpaper")


class Row:
    def __init__(self, unit, baseline):
        self.unit = unit
        self.baseline = baseline
        self.values = []
        self.baseline_values = []
        self.ratios = []


def number(value):
    return f"{value:.0f}" if value == int(value) or abs(value) >= 1e4 else f"{value:.4g}"


def summary(values, unit):
    text = f"{number(statistics.median(values))} {unit}"
    if min(values) != max(values):
        text += f" [{number(min(values))}-{number(max(values))}]"
    return text


def read(paths):
    groups = {}  # group -> {name: Row} or a reason string; insertion order is the table's
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as output:
            for line in output:
                fields = line.rstrip("\r\n").split("\t")
                if fields[0] == "@figure" and len(fields) in (5, 7):
                    group, name, unit, value = fields[1], fields[2], fields[3], float(fields[4])
                    rows = groups.setdefault(group, {})
                    if isinstance(rows, str):
                        continue
                    row = rows.setdefault(name, Row(unit, fields[5] if len(fields) == 7 else None))
                    row.values.append(value)
                    if row.baseline is not None:
                        baseline = float(fields[6])
                        row.baseline_values.append(baseline)
                        if baseline:
                            row.ratios.append(value / baseline)
                elif fields[0] in ("@skip", "@fail") and len(fields) == 3:
                    reason = fields[2] if fields[0] == "@skip" else "FAILED to run: " + fields[2]
                    groups.setdefault(fields[1], reason)
    return groups


def rank(group):
    return next((i for i, start in enumerate(ORDER) if group.startswith(start)), len(ORDER))


def table(groups):
    groups = dict(sorted(groups.items(), key=lambda item: rank(item[0])))
    lines = []
    header = ("Figure", "Value", "Baseline", "Baseline value", "Ratio")
    body = []
    for group, rows in groups.items():
        if isinstance(rows, str):
            body.append((group, "skipped: " + rows))
            continue
        body.append((group,))
        for name, row in rows.items():
            cells = ["  " + name, summary(row.values, row.unit)]
            if row.baseline is not None:
                cells += [row.baseline, summary(row.baseline_values, row.unit)]
                cells.append(f"{statistics.median(row.ratios):.3f}" if row.ratios else "-")
            body.append(tuple(cells))
    widths = [max(len(r[i]) for r in [header] + [r for r in body if len(r) > 2] if i < len(r))
              for i in range(len(header))]
    for cells in [header] + body:
        if len(cells) <= 2:
            lines.append("  ".join(cells))
        else:
            lines.append("  ".join(cell.ljust(width) for cell, width in zip(cells, widths)).rstrip())
    return "\n".join(lines)


if __name__ == "__main__":
    print(table(read(sys.argv[1:])))

"""The three roundings' tables of ai_rounding side by side: per case the
verdicts, used counts and mean residuals, and where the run finished the
spread of the three positions three weeks on, in km and in percent of the
geocentric distance, and what the other starts found: the largest
difference between two comparable solutions in units of the margins of two
different orbits and the larger of their measures over the kept one's
("-" where no other starts ran). A case differs materially when the verdict or the used
count differs, a mean residual by more than 0.01", or the positions by more
than 3 % of the geocentric distance and 1,000 km."""
import math
import sys

KM_PER_AU = 149597870.7
NAMES = ["build", "libm", "fma"]


def read(path):
    rows = {}
    with open(path, encoding="utf-8") as f:
        header = f.readline().strip().split("|")
        for line in f:
            cells = line.rstrip("\n").split("|")
            rows[cells[0].strip()] = dict(zip(header, cells))
    return rows


def verdict(code):
    return {"0": "done", "-4": "doubt", "-5": "undet", "-1": "fail"}.get(code, code)


def figures(rows, column):
    cells = [r.get(column, "nan").strip() for r in rows]
    return "/".join("-" if c == "nan" else "%.2f" % float(c) for c in cells)


def main():
    tables = [read(p) for p in sys.argv[1:4]]
    differ = 0
    print("%-36s %-17s %-11s %-23s %11s %7s %-17s %-17s %-17s %s" % (
        "case", "verdict b/l/f", "used", "mean b/l/f", "spread km", "% dist", "apart b/l/f", "ratio b/l/f",
        "sigmas b/l/f", "flags"))
    for name in tables[0]:
        rows = [t.get(name) for t in tables]
        if any(r is None for r in rows):
            print("%-36s missing in a table" % name)
            continue
        verdicts = [verdict(r["code"]) for r in rows]
        used = [r["used"] for r in rows]
        means = [float(r["mean"]) for r in rows]
        pos = [[float(r[c]) for c in "xyz"] for r in rows]
        spread = max(math.dist(a, b) for a in pos for b in pos) * KM_PER_AU
        delta = float(rows[0]["delta"]) * KM_PER_AU
        share = 100.0 * spread / delta if delta > 0 else float("nan")
        flags = []
        if len(set(verdicts)) > 1:
            flags.append("VERDICT")
        if len(set(used)) > 1:
            flags.append("used")
        if max(means) - min(means) > 0.01:
            flags.append("mean")
        finished = verdicts.count("done")
        if finished and not (spread <= max(0.03 * delta, 1000.0)):
            flags.append("POSITION")
        if any(r["note"] == "1" for r in rows) and finished:
            flags.append("note")
        differ += 1 if flags else 0
        print("%-36s %-17s %-11s %-23s %11.0f %7.2f %-17s %-17s %-17s %s" % (
            name, "/".join(verdicts), "/".join(used), "/".join("%.3f" % m for m in means), spread, share,
            figures(rows, "apart"), figures(rows, "ratio"), figures(rows, "sigmas"), " ".join(flags)))
    print("%d of %d cases differ" % (differ, len(tables[0])))


main()

#!/usr/bin/env bash
# Runs every benchmark on the run command's optimised build, in interleaved
# rounds (each round runs every benchmark once), inside the test command's
# private session (keyring, sound server), and prints one table of the
# summary lines the benchmarks print (bench/BenchSummary.h).
#   bash bench/run_all.sh                 every benchmark of bench/CMakeLists.txt
#   bash bench/run_all.sh live_sync ...   only these (names without "bench_")
# BENCH_ROUNDS (default 3) sets the rounds. Each run's whole output is kept in
# the log folder the table names. Exits 0 when every goal is met.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/run"
rounds="${BENCH_ROUNDS:-3}"

if [ "${1:-}" = "--in-session" ]; then
  logs="$2"
  shift 2
  for round in $(seq 1 "$rounds"); do
    for name in "$@"; do
      echo "round $round/$rounds: $name" >&2
      # Each benchmark starts with what ran before it (the build, the last
      # benchmark) written back: a disk still writing gigabytes of it slows
      # every flush of the next run, whichever side it is on.
      sync
      status=0
      (cd "$logs" && "$build/bench/bench_$name") >"$logs/$name.$round.txt" 2>&1 || status=$?
      echo "exit $status" >>"$logs/$name.$round.txt"
      grep '^BENCH ' "$logs/$name.$round.txt" >&2 || echo "  (no summary line; exit $status)" >&2
    done
  done
  exit 0
fi

# Every benchmark the build knows, in its order, unless names were given.
if [ $# -gt 0 ]; then
  names=("$@")
else
  mapfile -t names < <(sed -n 's/^add_executable(bench_\([A-Za-z0-9_]*\) .*/\1/p' "$root/bench/CMakeLists.txt")
fi
[ ${#names[@]} -gt 0 ] || { echo "No benchmarks found in bench/CMakeLists.txt." >&2; exit 1; }

# Built as the run command builds (same configuration), only the benchmarks.
bash "$root/scripts/setup.sh"
source "$root/scripts/build-env.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRANE_BUILD_TESTS=OFF -DKESTRANE_BUILD_CHANNEL=local -DKESTRANE_UPDATE_CHANNEL=dev >/dev/null
targets=()
for name in "${names[@]}"; do targets+=("bench_$name"); done
cmake --build "$build" -j "${BENCH_JOBS:-$jobs}" --target "${targets[@]}"

logs="$build/bench-logs/$(date -u +%Y%m%dT%H%M%SZ)"
mkdir -p "$logs"
bash "$root/scripts/with-test-session.sh" bash "$root/bench/run_all.sh" --in-session "$logs" "${names[@]}"

python3 - "$logs" "$rounds" "${names[@]}" <<'EOF'
import re, statistics, sys

logs, rounds, names = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
line = re.compile(r'^BENCH (\S+) figure=(\S+) reference=(\S+) ratio=(\S+) unit=(\S+) goal=(\S+)$')
figures = {}   # summary name -> {"unit", "goal", "runs": [(figure, reference, ratio)]}
order = []
missing = []
for name in names:
    found = False
    for round in range(1, rounds + 1):
        try:
            text = open(f"{logs}/{name}.{round}.txt", errors="replace").read().splitlines()
        except FileNotFoundError:
            text = []
        status = next((l.split()[1] for l in reversed(text) if l.startswith("exit ")), "?")
        got = False
        for l in text:
            m = line.match(l)
            if not m:
                continue
            got = found = True
            key, figure, reference, ratio, unit, goal = m.groups()
            if key not in figures:
                figures[key] = {"unit": unit, "goal": goal, "runs": []}
                order.append(key)
            figures[key]["runs"].append((float(figure), float(reference), float(ratio)))
        if not got:
            missing.append(f"{name} round {round} (exit {status})")

def number(v):
    if v != v:
        return "-"
    return f"{v:.3g}" if abs(v) < 1000 else f"{v:.0f}"

rows = [("benchmark", "figure", "reference (min-max for a goal)", "ratio: median (min-max)", "goal", "met")]
all_met = not missing
for key in order:
    f = figures[key]
    runs = f["runs"]
    figure = statistics.median(r[0] for r in runs)
    reference = statistics.median(r[1] for r in runs)
    ratios = [r[2] for r in runs]
    ratio = statistics.median(ratios) if all(r == r for r in ratios) else float("nan")
    kind, _, limit = f["goal"].partition("<=")
    if kind == "none":
        goal, met = "-", "-"
    else:
        limit = float(limit)
        value = {"ratio": ratio, "figure": figure,
                 "difference": statistics.median(r[0] - r[1] for r in runs)}[kind]
        goal = {"ratio": f"ratio <= {limit:g}", "figure": f"figure <= {limit:g} {f['unit']}",
                "difference": f"figure <= reference + {limit:g} {f['unit']}"}[kind]
        met = "yes" if value <= limit else "NO"
        all_met = all_met and met == "yes"
    known = [r for r in ratios if r == r]
    spread = f"{number(ratio)} ({number(min(known))}-{number(max(known))})" if known else "-"
    if len(runs) < rounds:
        spread += f" [{len(runs)} of {rounds} runs]"
        all_met = False
    # A goal's reference is shown with its own spread across the rounds: a
    # reference slowed by load in one round shows here, not only in the ratio.
    shown_reference = f"{number(reference)} {f['unit']}"
    if kind != "none":
        references = [r[1] for r in runs]
        shown_reference += f" ({number(min(references))}-{number(max(references))})"
    rows.append((key, f"{number(figure)} {f['unit']}", shown_reference, spread, goal, met))

widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
for i, r in enumerate(rows):
    print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
    if i == 0:
        print("  ".join("-" * w for w in widths))
print(f"\nmedians of {rounds} interleaved rounds; each run's output in {logs}")
for m in missing:
    print(f"no summary line: {m}")
print("every goal met" if all_met else "not every goal met")
sys.exit(0 if all_met else 1)
EOF

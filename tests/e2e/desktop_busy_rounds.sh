#!/usr/bin/env bash
# The desktop layers on a busy machine: one busy process per core beside them, the layers run as
# tools/test.sh runs them (smoke, close, driven), ROUNDS times in a row (3 by default). Prints each
# round's status and duration per layer; exits non-zero if any layer failed. With --browser, the
# browser end-to-end layer also runs once under the same load after the rounds (it needs the
# harness beside BINARY). Too long for CI: run by hand.
# Usage: desktop_busy_rounds.sh [--browser] BINARY RESULTS_DIR [ROUNDS]
set -uo pipefail

browser=0
if [ "${1:-}" = --browser ]; then
  browser=1
  shift
fi
binary=${1:?usage: desktop_busy_rounds.sh [--browser] BINARY RESULTS_DIR [ROUNDS]}
results=${2:?usage: desktop_busy_rounds.sh [--browser] BINARY RESULTS_DIR [ROUNDS]}
rounds=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
mkdir -p "$results"
results=$(cd "$results" && pwd)
export NO_COLOR=1 GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1

# Each busy process ends by itself after a bound (every layer's own limits, with room), so none
# outlives the check even if this script is killed outright; the trap ends them sooner.
bound=$(( (rounds * 25 + browser * 30 + 10) * 60 ))
busy=()
stop_busy() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy=()
}
trap stop_busy EXIT
trap 'stop_busy; exit 130' INT TERM
for _ in $(seq 1 "$(nproc)"); do
  timeout "$bound" sh -c 'while :; do :; done' &
  busy+=($!)
done
echo "$(nproc) busy processes started (each ends after ${bound}s at the latest)"

status=0
summary=()
run_layer() {
  local label=$1 log=$2
  shift 2
  local start=$SECONDS outcome
  if "$@" > "$log" 2>&1; then outcome=ok; else outcome=FAIL; status=1; fi
  local line
  line=$(printf '%-28s %-4s %4ds' "$label" "$outcome" $((SECONDS - start)))
  echo "$line"
  [ "$outcome" = ok ] || tail -30 "$log" | sed 's/^/    /'
  summary+=("$line")
}

for round in $(seq 1 "$rounds"); do
  echo "=== round $round of $rounds (load $(cut -d' ' -f1-3 /proc/loadavg))"
  dir="$results/round-$round"
  mkdir -p "$dir"
  started=$SECONDS
  run_layer "round $round desktop smoke" "$dir/smoke.log" "$here/desktop_smoke.sh" "$binary" "$dir"
  run_layer "round $round desktop close" "$dir/close.log" "$here/desktop_close.sh" "$binary" "$dir"
  run_layer "round $round desktop driven" "$dir/driven.log" "$here/desktop_driven.sh" "$binary" "$dir"
  echo "round $round: $((SECONDS - started))s"
done

if [ "$browser" = 1 ]; then
  echo "=== browser end-to-end layer (load $(cut -d' ' -f1-3 /proc/loadavg))"
  run_layer "browser end-to-end" "$results/browser.log" \
    bash -c "cd '$root/ui' && VD_HARNESS='$(dirname "$binary")/vantrel-draw-harness' npx vitest run --config vitest.e2e.config.ts"
fi

stop_busy
echo
echo "=== summary (logs in $results)"
printf '%s\n' "${summary[@]}"
exit $status

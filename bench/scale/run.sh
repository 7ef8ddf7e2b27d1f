#!/usr/bin/env bash
# Large documents in the real window: the program of this tree against an earlier one, in turns.
# Usage: bench/scale/run.sh [EARLIER_BINARY] [ROUNDS]
#   EARLIER_BINARY: a vantrel-draw built from an earlier tree (with its fonts/ folder beside it),
#   e.g. from `git worktree add ../ref <commit>` and its own build-test; without it, only this tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
ours="$root/build-test/vantrel-draw"
[[ -x "$ours" ]] || { echo "build $ours first (tools/setup.sh build-test -DVD_TEST_HOOKS=ON)" >&2; exit 1; }
builds=()
[[ -n "${1:-}" ]] && builds+=("earlier=$1")
builds+=("ours=$ours")
VD_SCALE_FIGURES="${VD_SCALE_FIGURES:-$root/bench/results/scale.txt}" xvfb-run -a -s "-screen 0 1600x1000x24" node "$root/bench/scale/desktopScale.mjs" "${builds[@]}" "${2:-2}"

#!/usr/bin/env bash
# Sets up, builds with the test seams and runs every test layer: C++ unit and integration
# tests, interface tests, browser end-to-end tests against the harness, the desktop smoke test
# under Xvfb, the desktop program driven by WebKitWebDriver and an MCP client, and a short
# fuzzing run. Results and screenshots go to test-results/.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-test"
results="$root/test-results"
rm -rf "$results"
mkdir -p "$results"
export NO_COLOR=1 GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
# The interface tests write the SVG serializer's output here; the core's SVG tests then parse it.
export VD_SVG_CORPUS_DIR="$results/svg-corpus"

"$root/tools/setup.sh" "$build" -DVD_TEST_HOOKS=ON || exit 1

passed=0
failed=0
failures=()
layer() {
  local name=$1
  shift
  echo
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("$name")
  fi
}

fuzz() {
  local fuzz_build="$root/build-fuzz"
  CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVD_FUZZ=ON \
    -DVD_BUILD_UI=OFF -DVD_BUILD_TESTS=OFF -DVD_BUILD_PRODUCT=OFF > "$results/fuzz-configure.log" 2>&1 \
    || { cat "$results/fuzz-configure.log"; return 1; }
  cmake --build "$fuzz_build" -j "$(nproc)" > "$results/fuzz-build.log" 2>&1 || { tail -50 "$results/fuzz-build.log"; return 1; }
  local seconds=${VD_FUZZ_SECONDS:-20}
  local status=0
  for target in $(find "$fuzz_build" -maxdepth 2 -type f -name '*_fuzz' -executable | sort); do
    local name
    name=$(basename "$target")
    local corpus="$results/fuzz/$name"
    mkdir -p "$corpus"
    local seeds
    seeds=$(find "$root/src" "$root/tracer" -type d \( -path "*/fuzz_corpus/${name%_fuzz}" -o -path "*/fuzz/corpus/${name%_fuzz}" \) | head -1)
    [[ -n "$seeds" ]] && cp -r "$seeds"/. "$corpus"/
    echo "fuzzing $name for ${seconds}s"
    if ! "$target" -max_total_time="$seconds" -print_final_stats=0 "$corpus" > "$results/fuzz-$name.log" 2>&1; then
      tail -40 "$results/fuzz-$name.log"
      status=1
    fi
  done
  return $status
}

layer "interface tests" bash -c "cd '$root/ui' && npx tsc --noEmit -p . && npx vitest run"
layer "C++ unit and integration tests" ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
layer "browser end-to-end tests" bash -c "cd '$root/ui' && VD_HARNESS='$build/vantrel-draw-harness' npx vitest run --config vitest.e2e.config.ts"
layer "browser printing to a private CUPS queue" bash -c "cd '$root/ui' && VD_HARNESS='$build/vantrel-draw-harness' '$root/tests/cups/real_cups_test.sh' /usr/bin/env npx vitest run --config vitest.e2e.config.ts e2e/exportDialogs.e2e.test.ts"
layer "desktop smoke test" "$root/tests/e2e/desktop_smoke.sh" "$build/vantrel-draw" "$results"
layer "desktop close test" "$root/tests/e2e/desktop_close.sh" "$build/vantrel-draw" "$results"
layer "desktop driven tests" "$root/tests/e2e/desktop_driven.sh" "$build/vantrel-draw" "$results"
layer "fuzzing" fuzz

echo
if ((failed)); then
  printf 'failed layer: %s\n' "${failures[@]}"
fi
echo "layers: $passed passed, $failed failed"
((failed == 0))

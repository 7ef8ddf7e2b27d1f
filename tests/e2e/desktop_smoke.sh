#!/usr/bin/env bash
# Desktop smoke test: the real binary under Xvfb. The window must exist with its title and
# inner size, the page's script must run, a command must round-trip through the real bridge
# and an event must reach the page. Leaves a screenshot in the results folder.
set -euo pipefail

binary=${1:?usage: desktop_smoke.sh BINARY RESULTS_DIR}
results=${2:?usage: desktop_smoke.sh BINARY RESULTS_DIR}
mkdir -p "$results"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export HOME="$work/home" VANTREL_DRAW_DATA_DIR="$work/documents" VANTREL_DRAW_CONFIG_DIR="$work/config"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 VD_TEST_SMOKE_OUTPUT="$work/findings.json"
mkdir -p "$HOME"

# Without a display the shell cannot start: one line on standard error and exit code 101.
set +e
env -u DISPLAY -u WAYLAND_DISPLAY "$binary" > "$work/no-display.out" 2> "$work/no-display.err"
no_display_status=$?
set -e
no_display_lines=$(wc -l < "$work/no-display.err")

# A stored document, so the home screen shows its grid with a thumbnail.
mkdir -p "$VANTREL_DRAW_DATA_DIR"
cp "$(dirname "$0")/fixtures/poster.vdraw.json" "$VANTREL_DRAW_DATA_DIR/"

# Two starts on the same profile: the first chooses the light theme on the home screen, the second
# must come up in it (the web view's storage persists). The screenshot is of the second start.
run_once() {
  local findings=$1 shot=$2
  rm -f "$VD_TEST_SMOKE_OUTPUT"
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    "$0" 2>"$1/stderr.txt" & app=$!
    for _ in $(seq 1 120); do
      [ -f "$VD_TEST_SMOKE_OUTPUT" ] && break
      kill -0 $app 2>/dev/null || break
      sleep 0.25
    done
    # The web view writes its local storage a moment after the page stored the theme: wait (at
    # most 15 s) until a storage file holds the chosen theme before the process ends.
    for _ in $(seq 1 60); do
      grep -rqaP "l\x00i\x00g\x00h\x00t\x00" "$HOME/.local/share" --include="*localstorage*" 2>/dev/null && break
      kill -0 $app 2>/dev/null || break
      sleep 0.25
    done
    xwininfo -name "Vantrel Draw" > "$1/xwininfo.txt" 2>&1 || true
    [ -n "$2" ] && import -window root "$1/$2" 2>/dev/null || true
    kill $app 2>/dev/null || true
    wait $app 2>/dev/null || true
  ' "$binary" "$results" "$shot"
  [ -f "$VD_TEST_SMOKE_OUTPUT" ] || { echo "desktop smoke: the application wrote no findings"; cat "$results/stderr.txt"; exit 1; }
  cp "$VD_TEST_SMOKE_OUTPUT" "$findings"
}
run_once "$work/first.json" ""
run_once "$results/desktop-smoke.json" "desktop-smoke.png"
cp "$results/desktop-smoke.json" "$VD_TEST_SMOKE_OUTPUT"


python3 - "$VD_TEST_SMOKE_OUTPUT" "$results/xwininfo.txt" "$VANTREL_DRAW_DATA_DIR" "$no_display_status" "$no_display_lines" "$work/first.json" <<'PY'
import json, re, sys
findings = json.load(open(sys.argv[1]))
first_home = json.load(open(sys.argv[6]))["page"].get("home", {})
no_display = (int(sys.argv[4]), int(sys.argv[5]))
xwininfo = open(sys.argv[2]).read()
data_dir = sys.argv[3]
checks = [
    ("window title", findings["window"]["title"] == "Vantrel Draw"),
    ("window label", findings["window"]["label"] == "main"),
    ("window inner size 800x600", (findings["window"]["width"], findings["window"]["height"]) == (800, 600)),
    ("X window exists with the title", '"Vantrel Draw"' in xwininfo),
    ("X window is 800x600", re.search(r"Width: 800\b", xwininfo) and re.search(r"Height: 600\b", xwininfo)),
    ("page script ran in the page shell", findings["page"].get("root") is True and findings["page"].get("lang") == "ja"),
    ("storage_dir round-tripped", findings["page"].get("dir") == data_dir),
    ("unknown command text", findings["page"].get("unknown") == "Command no_such_command not found"),
    ("missing key text", findings["page"].get("missing") == "command storage_read missing required key fileName"),
    ("event reached the page", findings.get("events") == [{"n": 42}]),
    ("no display: exit code 101 with one line on standard error", no_display == (101, 1)),
    ("home grid shows the stored document", findings["page"].get("home", {}).get("cards") == 1),
    ("its thumbnail decoded", findings["page"].get("home", {}).get("thumbnails") == 1),
    ("first start in the dark theme, light chosen and stored",
     (first_home.get("themeAtStart"), first_home.get("themeAfter"), first_home.get("storedTheme")) == ("dark", "light", "light")),
    ("second start keeps the light theme", findings["page"].get("home", {}).get("themeAtStart") == "light"),
]
failed = [name for name, ok in checks if not ok]
for name, ok in checks:
    print(("ok   " if ok else "FAIL ") + name)
print(f"desktop smoke: {len(checks) - len(failed)} passed, {len(failed)} failed")
if failed:
    print(json.dumps(findings, indent=2, ensure_ascii=False))
    sys.exit(1)
PY

#!/usr/bin/env bash
# Closing the desktop window must not lose an edit made just before: the shell asks the page,
# the page saves, then the window closes. A page that cannot answer is closed all the same.
# The real binary under Xvfb; input and the window manager's close are sent through X with
# Debian's python3-xlib (hence /usr/bin/python3).
set -euo pipefail

binary=${1:?usage: desktop_close.sh BINARY RESULTS_DIR}
results=${2:?usage: desktop_close.sh BINARY RESULTS_DIR}
mkdir -p "$results"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fixture="$(dirname "$0")/fixtures/poster.vdraw.json"

cat > "$work/x.py" <<'PY'
# click X Y | keys | close: as a user's mouse, keyboard and the window manager's close button.
import sys, time
from Xlib import X, XK, display, protocol
from Xlib.ext import xtest
d = display.Display()
root = d.screen().root

def window(w=root):
    try:
        if w.get_wm_name() == 'Vantrel Draw':
            return w
    except Exception:
        pass
    for child in w.query_tree().children:
        found = window(child)
        if found:
            return found

def key(name, down):
    xtest.fake_input(d, X.KeyPress if down else X.KeyRelease, d.keysym_to_keycode(XK.string_to_keysym(name)))
    d.sync()

command = sys.argv[1]
if command == 'pixel':
    # The colour at X Y of the screen, as hex.
    print(root.get_image(int(sys.argv[2]), int(sys.argv[3]), 1, 1, X.ZPixmap, 0xffffffff).data.hex())
elif command == 'click':
    xtest.fake_input(d, X.MotionNotify, x=int(sys.argv[2]), y=int(sys.argv[3]))
    xtest.fake_input(d, X.ButtonPress, 1)
    xtest.fake_input(d, X.ButtonRelease, 1)
    d.sync()
elif command == 'keys':
    # Select all, then nudge right: one edit that autosave would write a second later. Each key
    # is sent once the window shows the one before (at most 10 s each), so the nudge has a
    # selection to move and is on screen, hence in the page, before the close comes.
    w = window()
    def shot():
        geometry = w.get_geometry()
        return w.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xffffffff).data
    def changed_from(before):
        end = time.time() + 10
        last = None
        while time.time() < end:
            now = shot()
            if now != before and now == last:
                return now
            last = now
            time.sleep(0.05)
        return last
    before = shot()
    key('Control_L', True); key('a', True); key('a', False); key('Control_L', False)
    selected = changed_from(before)
    key('Right', True); key('Right', False)
    changed_from(selected)
elif command == 'close':
    w = window()
    protocols = d.intern_atom('WM_PROTOCOLS')
    delete = d.intern_atom('WM_DELETE_WINDOW')
    w.send_event(protocol.event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])), event_mask=0)
    d.sync()
PY

# Starts the program on a fresh folder holding the fixture, waits for the home screen (the
# smoke hook writes its findings then) and opens the document from its card.
run_case() {
  local name=$1 stop_page=$2
  local dir="$work/$name"
  mkdir -p "$dir/home" "$dir/documents"
  cp "$fixture" "$dir/documents/"
  HOME="$dir/home" VANTREL_DRAW_DATA_DIR="$dir/documents" VANTREL_DRAW_CONFIG_DIR="$dir/config" \
  VD_TEST_SMOKE_OUTPUT="$dir/findings.json" \
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    "$0" 2>"$1/stderr.txt" & app=$!
    web=""
    for _ in $(seq 1 160); do [ -f "$1/findings.json" ] && break; sleep 0.25; done
    # The editor is open once the canvas shows where the home screen was plain (two equal reads
    # in a row, so a screen still being drawn does not count); at most 40 s.
    home=$(/usr/bin/python3 "$2" pixel 300 500)
    /usr/bin/python3 "$2" click 150 150
    last=$home
    for _ in $(seq 1 160); do
      sleep 0.25
      now=$(/usr/bin/python3 "$2" pixel 300 500)
      [ "$now" != "$home" ] && [ "$now" = "$last" ] && break
      last=$now
    done
    if [ "$3" = stop ]; then
      web=$(pgrep -P $app -f WebKitWebProcess || true)
      kill -STOP $web
    else
      /usr/bin/python3 "$2" keys
    fi
    /usr/bin/python3 "$2" close
    for _ in $(seq 1 300); do kill -0 $app 2>/dev/null || break; sleep 0.05; done
    # By its own id: once the program is gone the page process is no longer its child, and left
    # stopped it would hold the output of this script open.
    [ -z "$web" ] || kill -CONT $web 2>/dev/null || true
    if kill -0 $app 2>/dev/null; then echo "the window did not close" > "$1/still-open"; kill $app; fi
    wait $app 2>/dev/null || true
  ' "$binary" "$dir" "$work/x.py" "$stop_page"
}

status=0
run_case saves edit
if [ -f "$work/saves/still-open" ]; then
  echo "desktop close: the window stayed open after the page saved"; status=1
elif cmp -s "$fixture" "$work/saves/documents/poster.vdraw.json"; then
  echo "desktop close: the edit made just before closing was not saved"; cat "$work/saves/stderr.txt"; status=1
else
  echo "desktop close: the edit was saved before the window closed"
fi

run_case unanswered stop
if [ -f "$work/unanswered/still-open" ]; then
  echo "desktop close: a page that cannot answer kept the window open"; status=1
else
  echo "desktop close: a page that cannot answer did not keep the window open"
fi
exit $status

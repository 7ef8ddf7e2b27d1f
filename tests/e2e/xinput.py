# Input as a user gives it, through X (XTEST), and the windows X shows. Needs Debian's
# python3-xlib, hence /usr/bin/python3.
#   click X Y [BUTTON]   press and release a mouse button at X,Y of the program's window
#   keys KEY[+KEY...]    press the keys in order, release them in reverse (Control_L+q)
#   mapped               the ids of the viewable top-level windows, one a line
import sys
from Xlib import X, XK, display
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
    return None


def keycode(name):
    code = d.keysym_to_keycode(XK.string_to_keysym(name))
    if not code:
        sys.exit(f'no key named {name}')
    return code


command = sys.argv[1]
if command == 'click':
    w = window()
    if w is None:
        sys.exit('the program has no window')
    at = root.translate_coords(w, int(sys.argv[2]), int(sys.argv[3]))
    button = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    xtest.fake_input(d, X.MotionNotify, x=at.x, y=at.y)
    xtest.fake_input(d, X.ButtonPress, button)
    xtest.fake_input(d, X.ButtonRelease, button)
    d.sync()
elif command == 'keys':
    codes = [keycode(name) for name in sys.argv[2].split('+')]
    for code in codes:
        xtest.fake_input(d, X.KeyPress, code)
    for code in reversed(codes):
        xtest.fake_input(d, X.KeyRelease, code)
    d.sync()
elif command == 'mapped':
    for child in root.query_tree().children:
        if child.get_attributes().map_state == X.IsViewable:
            print(child.id)
else:
    sys.exit(f'unknown command {command}')

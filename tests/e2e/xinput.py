# Input as a user gives it, through X (XTEST), and the windows X shows. Needs Debian's
# python3-xlib, hence /usr/bin/python3.
#   click X Y [BUTTON] [TITLE]
#                        press and release a mouse button at X,Y of the program's window (or of
#                        its viewable window with that title, such as a question)
#   keys KEY[+KEY...]    press the keys in order, release them in reverse (Control_L+q)
#   type TEXT            types the text key by key, with Shift where the keyboard needs it
#   mapped               the ids of the viewable top-level windows, one a line
#   size TITLE           WIDTH HEIGHT of the viewable window with that title; fails without one
#   primary              the text of X's PRIMARY selection (what was selected last), or nothing
#   drop-primary         takes the PRIMARY selection and lets it go, so that no window holds one
import sys
import time
from Xlib import X, XK, display
from Xlib.ext import xtest

d = display.Display()
root = d.screen().root
NET_WM_NAME = d.intern_atom('_NET_WM_NAME')
UTF8_STRING = d.intern_atom('UTF8_STRING')


def title(w):
    # GTK sets the UTF-8 name; Japanese titles have no Latin-1 WM_NAME.
    prop = w.get_full_property(NET_WM_NAME, UTF8_STRING)
    if prop is not None:
        value = prop.value
        return value.decode('utf-8') if isinstance(value, bytes) else value
    return w.get_wm_name()


def window(name='Vantrel Draw', w=root):
    try:
        if title(w) == name and w.get_attributes().map_state == X.IsViewable:
            return w
    except Exception:
        pass
    for child in w.query_tree().children:
        found = window(name, child)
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
    w = window(sys.argv[5]) if len(sys.argv) > 5 else window()
    if w is None:
        sys.exit('the program has no such window')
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
elif command == 'type':
    shift = keycode('Shift_L')
    named = {'/': 'slash', '.': 'period', '-': 'minus', '_': 'underscore', ' ': 'space'}
    for char in sys.argv[2]:
        keysym = XK.string_to_keysym(named.get(char, char))
        code = d.keysym_to_keycode(keysym)
        if not code:
            sys.exit(f'no key types {char!r}')
        shifted = d.keycode_to_keysym(code, 0) != keysym
        if shifted:
            xtest.fake_input(d, X.KeyPress, shift)
        xtest.fake_input(d, X.KeyPress, code)
        xtest.fake_input(d, X.KeyRelease, code)
        if shifted:
            xtest.fake_input(d, X.KeyRelease, shift)
    d.sync()
elif command == 'mapped':
    for child in root.query_tree().children:
        if child.get_attributes().map_state == X.IsViewable:
            print(child.id)
elif command == 'size':
    w = window(sys.argv[2])
    if w is None:
        sys.exit(f'no window titled {sys.argv[2]}')
    geometry = w.get_geometry()
    print(geometry.width, geometry.height)
elif command == 'primary':
    PRIMARY = d.intern_atom('PRIMARY')
    target = d.intern_atom('VD_PRIMARY')
    w = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    w.convert_selection(PRIMARY, UTF8_STRING, target, X.CurrentTime)
    d.flush()
    end = time.time() + 2
    while time.time() < end:
        if not d.pending_events():
            time.sleep(0.01)
            continue
        event = d.next_event()
        if event.type != X.SelectionNotify:
            continue
        if event.property != X.NONE:
            prop = w.get_full_property(target, X.AnyPropertyType)
            if prop is not None:
                value = prop.value
                sys.stdout.write(value.decode('utf-8') if isinstance(value, bytes) else str(value))
        break
    w.destroy()
    d.sync()
elif command == 'drop-primary':
    PRIMARY = d.intern_atom('PRIMARY')
    w = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    w.set_selection_owner(PRIMARY, X.CurrentTime)
    d.sync()
    # The selection ends with its owner window.
    w.destroy()
    d.sync()
else:
    sys.exit(f'unknown command {command}')

// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import type { EditorAction } from './editorActions';
import { keyToAction, routeEditorKey, type KeyInput } from './keyToAction';

type Mods = Partial<Pick<KeyInput, 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey' | 'code'>>;

function press(key: string, mods: Mods = {}): KeyInput {
  return { key, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods };
}

const ctrl = { ctrlKey: true };
const meta = { metaKey: true };

describe('keyToAction', () => {
  it.each<[string, KeyInput, EditorAction | null]>([
    ['Ctrl+Z undoes', press('z', ctrl), { kind: 'undo' }],
    ['Meta+Z undoes', press('z', meta), { kind: 'undo' }],
    ['Ctrl+Shift+Z redoes (key "Z")', press('Z', { ...ctrl, shiftKey: true }), { kind: 'redo' }],
    ['Ctrl+Y redoes', press('y', ctrl), { kind: 'redo' }],
    ['Ctrl+G groups', press('g', ctrl), { kind: 'group' }],
    ['Ctrl+Shift+G ungroups', press('G', { ...ctrl, shiftKey: true }), { kind: 'ungroup' }],
    ['Ctrl+7 clips', press('7', ctrl), { kind: 'clip' }],
    ['Ctrl+Alt on the 7 key releases the clip whatever the key reads', press('¶', { ...ctrl, altKey: true, code: 'Digit7' }), { kind: 'releaseClip' }],
    ['Ctrl+Shift on the 7 key still clips', press("'", { ...ctrl, shiftKey: true, code: 'Digit7' }), { kind: 'clip' }],
    ['Ctrl+A selects all', press('a', ctrl), { kind: 'selectAll' }],
    ['Ctrl+D duplicates', press('d', ctrl), { kind: 'duplicate' }],
    ['Ctrl+C copies', press('c', ctrl), { kind: 'copy' }],
    ['Ctrl+V pastes', press('v', ctrl), { kind: 'paste' }],
    ['Ctrl+] brings forward', press(']', ctrl), { kind: 'reorder', to: 'forward' }],
    ['Ctrl+Shift+] (key "}") brings to front', press('}', { ...ctrl, shiftKey: true }), { kind: 'reorder', to: 'front' }],
    ['Ctrl+[ sends backward', press('[', ctrl), { kind: 'reorder', to: 'backward' }],
    ['Ctrl+Shift+[ (key "{") sends to back', press('{', { ...ctrl, shiftKey: true }), { kind: 'reorder', to: 'back' }],
    ['Ctrl+Shift+O outlines', press('O', { ...ctrl, shiftKey: true }), { kind: 'outline' }],
    ['Ctrl+O alone does nothing', press('o', ctrl), null],
    ['Ctrl+S saves', press('s', ctrl), { kind: 'save' }],
    ['Ctrl+P prints', press('p', ctrl), { kind: 'print' }],
    ['Ctrl+0 fits', press('0', ctrl), { kind: 'fit' }],
    ['Ctrl+= zooms in', press('=', ctrl), { kind: 'zoom', factor: 1.25 }],
    ['Ctrl++ zooms in', press('+', { ...ctrl, shiftKey: true }), { kind: 'zoom', factor: 1.25 }],
    ['Ctrl+; zooms in (the plus key of a Japanese keyboard)', press(';', ctrl), { kind: 'zoom', factor: 1.25 }],
    ['Ctrl+- zooms out', press('-', ctrl), { kind: 'zoom', factor: 0.8 }],
    ['Ctrl+Delete is no command', press('Delete', ctrl), null],
    ['Ctrl+M does not pick a tool', press('m', ctrl), null],
    ['Delete deletes', press('Delete'), { kind: 'delete' }],
    ['Backspace deletes', press('Backspace'), { kind: 'delete' }],
    ['Escape deselects', press('Escape'), { kind: 'deselect' }],
    ['ArrowLeft nudges by 1', press('ArrowLeft'), { kind: 'nudge', dx: -1, dy: 0 }],
    ['ArrowDown nudges by 1', press('ArrowDown'), { kind: 'nudge', dx: 0, dy: 1 }],
    ['Shift+ArrowLeft nudges by 10', press('ArrowLeft', { shiftKey: true }), { kind: 'nudge', dx: -10, dy: 0 }],
    ['Shift+ArrowUp nudges by 10', press('ArrowUp', { shiftKey: true }), { kind: 'nudge', dx: 0, dy: -10 }],
    ['Alt+ArrowRight does nothing', press('ArrowRight', { altKey: true }), null],
    ['Alt+V does nothing', press('v', { altKey: true }), null],
    ['Shift+G toggles the guides', press('G', { shiftKey: true }), { kind: 'toggleGuides' }],
    ['G picks the guide tool', press('g'), { kind: 'tool', tool: 'guide' }],
    ['V picks the select tool', press('v'), { kind: 'tool', tool: 'select' }],
    ['M picks the rectangle tool', press('m'), { kind: 'tool', tool: 'rect' }],
    ['L picks the ellipse tool', press('l'), { kind: 'tool', tool: 'ellipse' }],
    ['P picks the pen', press('p'), { kind: 'tool', tool: 'pen' }],
    ['T picks the text tool', press('t'), { kind: 'tool', tool: 'text' }],
    ['+ picks the add-anchor tool', press('+', { shiftKey: true }), { kind: 'tool', tool: 'addAnchor' }],
    ['= picks the add-anchor tool', press('='), { kind: 'tool', tool: 'addAnchor' }],
    ['an unknown key does nothing', press('q'), null],
  ])('%s', (_name, input, expected) => {
    expect(keyToAction(input)).toEqual(expected);
  });
});

describe('routeEditorKey', () => {
  function keyEvent(key: string, mods: Mods = {}, target: EventTarget | null = document.body) {
    return { ...press(key, mods), target, preventDefault: vi.fn() };
  }

  function routing(overrides: { previewOpen?: boolean; consumes?: boolean } = {}) {
    const perform = vi.fn();
    const handleKey = vi.fn(() => overrides.consumes ?? false);
    return { perform, handleKey, routing: { previewOpen: overrides.previewOpen ?? false, handleKey, perform } };
  }

  it.each([
    ['an input', () => document.createElement('input')],
    ['a text area', () => document.createElement('textarea')],
    ['a select', () => document.createElement('select')],
    [
      'editable text',
      () => {
        const div = document.createElement('div');
        div.setAttribute('contenteditable', 'true');
        document.body.append(div);
        return div;
      },
    ],
  ])('leaves keys typed into %s alone, shortcuts included', (_name, make) => {
    for (const [key, mods] of [
      ['Delete', {}],
      ['z', ctrl],
      ['g', {}],
    ] as const) {
      const { perform, handleKey, routing: r } = routing();
      const event = keyEvent(key, mods, make());
      expect(routeEditorKey(event, r)).toBe(false);
      expect(perform).not.toHaveBeenCalled();
      expect(handleKey).not.toHaveBeenCalled();
      expect(event.preventDefault).not.toHaveBeenCalled();
    }
  });

  it('does nothing while the sequence preview is open', () => {
    const { perform, routing: r } = routing({ previewOpen: true });
    for (const event of [keyEvent('Delete'), keyEvent('z', ctrl)]) expect(routeEditorKey(event, r)).toBe(false);
    expect(perform).not.toHaveBeenCalled();
  });

  it('offers plain keys to the canvas first and stops there when the tool takes them', () => {
    const { perform, handleKey, routing: r } = routing({ consumes: true });
    const event = keyEvent('Delete');
    expect(routeEditorKey(event, r)).toBe(true);
    expect(handleKey).toHaveBeenCalledWith('Delete');
    expect(event.preventDefault).toHaveBeenCalled();
    expect(perform).not.toHaveBeenCalled();
  });

  it('performs the action of a plain key the tool leaves, and never offers Ctrl keys to the canvas', () => {
    const { perform, handleKey, routing: r } = routing();
    const escape = keyEvent('Escape');
    expect(routeEditorKey(escape, r)).toBe(true);
    expect(perform).toHaveBeenLastCalledWith({ kind: 'deselect' });
    expect(escape.preventDefault).toHaveBeenCalled();

    handleKey.mockClear();
    const undo = keyEvent('z', meta);
    routeEditorKey(undo, r);
    expect(handleKey).not.toHaveBeenCalled();
    expect(perform).toHaveBeenLastCalledWith({ kind: 'undo' });
  });

  it('keeps the default of keys that are no shortcut', () => {
    const { perform, routing: r } = routing();
    const event = keyEvent('q');
    expect(routeEditorKey(event, r)).toBe(false);
    expect(event.preventDefault).not.toHaveBeenCalled();
    expect(perform).not.toHaveBeenCalled();
  });
});

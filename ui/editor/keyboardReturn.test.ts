// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installKeyboardReturn } from './keyboardReturn';

let stop: () => void = () => {};

beforeEach(() => {
  document.body.innerHTML = `
    <div class="editor">
      <header class="topbar"><button id="bar-button">↶</button></header>
      <div class="toolbar"><button id="tool"><span id="tool-icon">▢</span></button></div>
      <canvas id="canvas" tabindex="-1"></canvas>
      <aside class="side-panel">
        <select id="select"><option>a</option><option>b</option></select>
        <label><input id="check" type="checkbox" /> 表示</label>
        <input id="number" type="text" />
        <button id="opens-field">名前を変える</button>
      </aside>
      <div class="modal"><button id="dialog-button">OK</button></div>
    </div>`;
  const canvas = document.getElementById('canvas')!;
  document.getElementById('opens-field')!.addEventListener('click', () => document.getElementById('number')!.focus());
  stop = installKeyboardReturn(document, () => canvas.focus());
});
afterEach(() => {
  stop();
  document.body.innerHTML = '';
});

const byId = (id: string) => document.getElementById(id)!;
const fire = (id: string, event: Event) => byId(id).dispatchEvent(event);
const pointerDown = (id: string) => fire(id, new Event('pointerdown', { bubbles: true }));
const click = (id: string) => fire(id, new MouseEvent('click', { bubbles: true }));
const key = (id: string, name: string) => fire(id, new KeyboardEvent('keydown', { key: name, bubbles: true }));
const change = (id: string) => fire(id, new Event('change', { bubbles: true }));

describe('handing the keyboard back to the canvas', () => {
  it.each<[string, string, () => void, string]>([
    ['a select chosen with the pointer', 'select', () => (pointerDown('select'), change('select')), 'canvas'],
    ['a select changed with the arrow keys', 'select', () => (key('select', 'ArrowDown'), change('select')), 'select'],
    ['a select closed with Enter', 'select', () => key('select', 'Enter'), 'canvas'],
    ['a select closed with Escape', 'select', () => key('select', 'Escape'), 'canvas'],
    ['a check box clicked', 'check', () => (pointerDown('check'), click('check')), 'canvas'],
    ['a tool button clicked on its icon', 'tool', () => (pointerDown('tool-icon'), click('tool-icon')), 'canvas'],
    ['a bar button clicked', 'bar-button', () => (pointerDown('bar-button'), click('bar-button')), 'canvas'],
    ['a button pressed with Space after Tab', 'bar-button', () => (key('bar-button', ' '), click('bar-button')), 'bar-button'],
    ['a dialog button clicked', 'dialog-button', () => (pointerDown('dialog-button'), click('dialog-button')), 'dialog-button'],
    ['a button that opens a field', 'opens-field', () => (pointerDown('opens-field'), click('opens-field')), 'number'],
    ['typing into a text field', 'number', () => (pointerDown('number'), key('number', 'm'), key('number', 'Enter')), 'number'],
  ])('%s', async (_, start, act, focused) => {
    byId(start).focus();
    act();
    await Promise.resolve();
    expect(document.activeElement?.id).toBe(focused);
  });

  it('stops watching once removed', async () => {
    stop();
    byId('select').focus();
    pointerDown('select');
    change('select');
    await Promise.resolve();
    expect(document.activeElement?.id).toBe('select');
  });
});

// The text editing overlay: a content-editable box over the canvas in which a text is typed in
// place. It follows the store's `textEditing`, and commits once when it loses the focus (Escape
// and Ctrl/Meta+Enter take the focus away) or when the document is saved while it is open.

import { registerFieldCommit } from '../../document/fieldCommits';
import { DEFAULT_TEXT, type Document } from '../../document/model';
import { ensureFonts } from '../../render/fonts';
import type { EditorStore } from '../editorStore';
import type { TextEditing } from '../editorState';
import { normalizeEditedText, textEditCommands } from './textEditCommands';
import { textOverlayGeometry, type OverlayView } from './textOverlayGeometry';

// The box's own look, fixed: it only frames the text that is being typed.
const EDIT_COLOR = '#4F86F7';

/** The overlay of one canvas view. */
export class TextEditOverlay {
  readonly #container: HTMLElement;
  readonly #store: EditorStore;
  readonly #onError: (message: string) => void;
  readonly #defer: (run: () => void) => void;
  #shown: TextEditing | null = null;
  #box: HTMLDivElement | null = null;
  #done = true;
  #unregister: (() => void) | null = null;

  /** An overlay in `container` for `store`; commit failures go to `onError`; `defer` runs a function on a later turn. */
  constructor(container: HTMLElement, store: EditorStore, onError: (message: string) => void, defer: (run: () => void) => void = (run) => void setTimeout(run, 0)) {
    this.#container = container;
    this.#store = store;
    this.#onError = onError;
    this.#defer = defer;
  }

  /** The editing box, while one is open. */
  get box(): HTMLDivElement | null {
    return this.#box;
  }

  /** Follows the store's text editing and places the box over `doc` as `view` shows it. */
  update(doc: Document, view: OverlayView): void {
    const editing = this.#store.getState().textEditing;
    if (editing !== this.#shown) this.#reset(editing, doc);
    if (this.#box && this.#shown) this.#place(this.#box, doc, this.#shown, view);
  }

  /** Removes the box without committing. */
  dispose(): void {
    this.#reset(null, null);
  }

  #reset(editing: TextEditing | null, doc: Document | null): void {
    const old = this.#box;
    this.#done = true;
    this.#box = null;
    this.#unregister?.();
    this.#unregister = null;
    old?.remove();
    this.#shown = editing;
    if (!editing || !doc) return;
    // A new text takes the default face, which may be one the web view still lacks: it is fetched
    // while the user types, so that the text is laid out and drawn in the face it exports in.
    // A face that cannot be had stays in the fallback font, as elsewhere.
    if (editing.kind === 'new') void ensureFonts([{ family: DEFAULT_TEXT.fontFamily, weight: DEFAULT_TEXT.fontWeight }]);
    const box = document.createElement('div');
    box.setAttribute('contenteditable', 'plaintext-only');
    box.spellcheck = false;
    const node = editing.kind === 'edit' ? doc.nodes.get(editing.nodeId) : undefined;
    box.textContent = node?.type === 'text' ? node.content : '';
    Object.assign(box.style, {
      position: 'absolute',
      margin: '0',
      padding: '0',
      minWidth: '0.5em',
      minHeight: '1em',
      outline: `1px dashed ${EDIT_COLOR}`,
      caretColor: EDIT_COLOR,
      background: 'transparent',
      transformOrigin: 'center center',
      zIndex: '10',
      cursor: 'text',
    });
    box.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' || (event.key === 'Enter' && (event.ctrlKey || event.metaKey))) {
        event.preventDefault();
        box.blur();
      }
    });
    box.addEventListener('blur', () => this.#commit(box, editing));
    this.#container.appendChild(box);
    this.#box = box;
    this.#done = false;
    // A save made while the user is typing stores the typed text.
    this.#unregister = registerFieldCommit(() => this.#commit(box, editing));
    this.#defer(() => {
      if (this.#box !== box) return;
      box.focus();
      if (editing.kind === 'edit') selectContents(box);
    });
  }

  #place(box: HTMLDivElement, doc: Document, editing: TextEditing, view: OverlayView): void {
    const g = textOverlayGeometry(doc, editing, view);
    if (!g) return;
    Object.assign(box.style, {
      left: `${g.left}px`,
      top: `${g.top}px`,
      fontFamily: g.fontFamily,
      fontWeight: String(g.fontWeight),
      fontSize: `${g.fontSize}px`,
      lineHeight: String(g.lineHeight),
      letterSpacing: `${g.letterSpacingEm}em`,
      color: g.color,
      textAlign: g.textAlign,
      whiteSpace: g.wrapWidth === null ? 'pre' : 'pre-wrap',
      width: g.wrapWidth === null ? 'auto' : `${g.wrapWidth}px`,
      transform: g.rotation === 0 ? '' : `rotate(${g.rotation}deg)`,
    });
  }

  #commit(box: HTMLDivElement, editing: TextEditing): void {
    if (this.#done || this.#box !== box) return;
    this.#done = true;
    const typed = normalizeEditedText(typeof box.innerText === 'string' ? box.innerText : (box.textContent ?? ''));
    const commands = textEditCommands(this.#store.getState().history.present, editing, typed);
    if (commands.length > 0) {
      const result = this.#store.execute(commands, editing.kind === 'new' ? { select: 'created' } : {});
      if (!result.ok) this.#onError(result.error.hint ? `${result.error.message} — ${result.error.hint}` : result.error.message);
    }
    this.#store.setTextEditing(null);
  }
}

function selectContents(box: HTMLElement): void {
  const selection = window.getSelection();
  if (!selection) return;
  const range = document.createRange();
  range.selectNodeContents(box);
  selection.removeAllRanges();
  selection.addRange(range);
}

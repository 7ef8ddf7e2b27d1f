// After a pointer choice in a panel or bar (a select, a check box, a button), or a select closed
// with Enter or Escape, the keyboard goes back to the canvas, so single-key shortcuts act on the
// drawing instead of changing the control that kept the focus. Keyboard users moving with Tab
// keep the focus where it went; text and number fields are never touched.

/** Where the focus is handed back from. */
export const RETURNING_AREAS = '.side-panel, .topbar, .toolbar';

const CHOICES = 'button, input[type="checkbox"], input[type="radio"]';

/** Watches `document`; `toCanvas` focuses the canvas. Answers the function that stops watching. */
export function installKeyboardReturn(doc: Document, toCanvas: () => void): () => void {
  // Whether the latest input came from the pointer rather than the keyboard.
  let pointer = false;

  const inArea = (element: Element) => element.closest(RETURNING_AREAS) !== null;
  // Runs after the control's own handlers and the re-render they caused; a control that moved the
  // focus elsewhere (a field it opened, say) keeps it there.
  const returnFrom = (control: Element) => {
    queueMicrotask(() => {
      const active = doc.activeElement;
      if (active === control || active === null || active === doc.body) toCanvas();
    });
  };

  const onPointerDown = () => {
    pointer = true;
  };
  const onKeyDown = (event: KeyboardEvent) => {
    pointer = false;
    const target = event.target;
    if (target instanceof HTMLSelectElement && (event.key === 'Enter' || event.key === 'Escape') && inArea(target)) returnFrom(target);
  };
  const onChange = (event: Event) => {
    const target = event.target;
    if (pointer && target instanceof HTMLSelectElement && inArea(target)) returnFrom(target);
  };
  const onClick = (event: MouseEvent) => {
    const control = event.target instanceof Element ? event.target.closest(CHOICES) : null;
    if (pointer && control !== null && inArea(control)) returnFrom(control);
  };

  // Both: a driven or older pointer may give only the mouse event.
  doc.addEventListener('pointerdown', onPointerDown, true);
  doc.addEventListener('mousedown', onPointerDown, true);
  doc.addEventListener('keydown', onKeyDown, true);
  doc.addEventListener('change', onChange);
  doc.addEventListener('click', onClick);
  return () => {
    doc.removeEventListener('pointerdown', onPointerDown, true);
    doc.removeEventListener('mousedown', onPointerDown, true);
    doc.removeEventListener('keydown', onKeyDown, true);
    doc.removeEventListener('change', onChange);
    doc.removeEventListener('click', onClick);
  };
}

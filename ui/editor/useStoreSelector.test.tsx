// @vitest-environment jsdom
import { act, render } from '@testing-library/react';
import { expect, it } from 'vitest';
import { sampleDocument } from '../document/testFixtures';
import { createEditorStore } from './editorStore';
import { useStoreSelector } from './useStoreSelector';

it('redraws when the selected part changes and not for other changes', () => {
  const store = createEditorStore(sampleDocument());
  let renders = 0;
  function ToolName() {
    renders++;
    return <span>{useStoreSelector(store, (state) => state.tool)}</span>;
  }
  const view = render(<ToolName />);
  expect(view.container.textContent).toBe('select');
  const before = renders;
  act(() => store.setSelection(['r1']));
  expect(renders).toBe(before);
  act(() => store.setTool('pen'));
  expect(view.container.textContent).toBe('pen');
  expect(renders).toBe(before + 1);
  view.unmount();
});

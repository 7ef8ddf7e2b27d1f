import { describe, expect, it, vi } from 'vitest';
import { artboard, group, layer, makeDocument, rect, text } from '../document/testFixtures';
import type { Document, Node } from '../document/model';
import { artboardOfNode, expandToReveal, finishSteps, followSelection, layerRows, layerRowsAfter, layerRowsSteps, rowIcon, rowPadding, sameLayerRows } from './layerRows';

// Artboard A: layer "back" (r1, clip group "clip" of inner + mask, hidden group "hid" holding
// "deep"), layer "front" locked holding "free" and locked "own"; artboard B: layer "lB".
const doc = makeDocument(
  [artboard('A', ['back', 'front']), artboard('B', ['lB'], { x: 200 })],
  [
    layer('back', 'A', ['r1', 'clip', 'hid']),
    layer('front', 'A', ['free', 'own'], { locked: true }),
    layer('lB', 'B', []),
    rect('r1', 'back'),
    group('clip', 'back', ['inner', 'mask'], { clipMaskId: 'mask' }),
    rect('inner', 'clip'),
    rect('mask', 'clip'),
    group('hid', 'back', ['deep'], { visible: false }),
    group('deep', 'hid', ['t1'], { locked: true }),
    text('t1', 'deep'),
    rect('free', 'front'),
    rect('own', 'front', { locked: true }),
  ],
);
const all = new Set(['A', 'B']);
const summary = (toggled: Set<string>, open: Set<string> = all) =>
  layerRows(doc, toggled, open).map((block) => [block.artboardId, block.open, block.rows.map((r) => `${'.'.repeat(r.depth)}${r.id}`)]);

describe('layerRows', () => {
  it.each([
    ['layers expanded, groups collapsed', new Set<string>(), ['front', '.own', '.free', 'back', '.hid', '.clip', '.r1']],
    ['a toggled group opens, front child first', new Set(['clip']), ['front', '.own', '.free', 'back', '.hid', '.clip', '..mask', '..inner', '.r1']],
    ['a toggled layer closes', new Set(['back']), ['front', '.own', '.free', 'back']],
    ['nested groups open level by level', new Set(['hid', 'deep']), ['front', '.own', '.free', 'back', '.hid', '..deep', '...t1', '.clip', '.r1']],
  ])('lists the open artboard depth first, front to back: %s', (_, toggled, rows) => {
    expect(summary(toggled)).toEqual([
      ['A', true, rows],
      ['B', true, ['lB']],
    ]);
  });

  it('gives a closed artboard no rows', () => {
    expect(summary(new Set(), new Set(['B']))).toEqual([
      ['A', false, []],
      ['B', true, ['lB']],
    ]);
  });

  it('marks clip roles, expansion, children and inherited locks; visibility is the node’s own', () => {
    const rows = new Map(layerRows(doc, new Set(['clip', 'hid', 'deep']), all)[0].rows.map((r) => [r.id, r]));
    expect(rows.get('clip')).toMatchObject({ type: 'group', clipRole: 'clip', hasChildren: true, expanded: true });
    expect(rows.get('mask')?.clipRole).toBe('mask');
    expect(rows.get('inner')?.clipRole).toBeUndefined();
    expect(rows.get('front')).toMatchObject({ locked: true, expanded: true });
    expect(rows.get('free')).toMatchObject({ locked: false, lockedBy: 'front' });
    // A locked node shows its own lock, not the inherited one.
    expect(rows.get('own')?.locked).toBe(true);
    expect([rows.get('front')?.lockedBy, rows.get('own')?.lockedBy]).toEqual([undefined, undefined]);
    // The nearest locked ancestor is named; a hidden group does not hide its children's rows.
    expect(rows.get('t1')).toMatchObject({ lockedBy: 'deep', visible: true });
    expect(rows.get('hid')?.visible).toBe(false);
    expect(rows.get('r1')).toMatchObject({ hasChildren: false, expanded: false });
  });

  it.each([
    [{ type: 'layer' as const }, '▤'],
    [{ type: 'group' as const }, '▣'],
    [{ type: 'image' as const }, '🖼'],
    [{ type: 'group' as const, clipRole: 'clip' as const }, '✂'],
    [{ type: 'ellipse' as const, clipRole: 'mask' as const }, '◌'],
  ])('shows the icon of %o', (row, icon) => {
    expect(rowIcon(row)).toBe(icon);
  });

  it('indents 4 px plus 16 px a level', () => {
    expect([0, 1, 3].map(rowPadding)).toEqual([20, 36, 68]);
  });
});

describe('expandToReveal', () => {
  it('expands every ancestor: groups join the set, layers leave it', () => {
    const next = expandToReveal(doc, ['t1', 'missing'], new Set(['back', 'other']));
    expect([...next].sort()).toEqual(['deep', 'hid', 'other']);
  });

  it('answers the same set when everything is already expanded', () => {
    const toggled = new Set(['clip']);
    expect(expandToReveal(doc, ['inner', 'r1', 'back'], toggled)).toBe(toggled);
  });
});

describe('following the selection', () => {
  it('opens only the artboard of the last selected node and expands its ancestors', () => {
    const next = followSelection(doc, ['free', 't1'], null, new Set(['B']), new Set(['back']));
    expect([...next.open]).toEqual(['A']);
    expect([...next.toggled].sort()).toEqual(['deep', 'hid']);
  });

  it('opens a selected artboard and keeps the sets when nothing changes', () => {
    const open = new Set(['A']);
    const toggled = new Set<string>();
    expect([...followSelection(doc, [], 'B', open, toggled).open]).toEqual(['B']);
    expect(followSelection(doc, ['r1'], null, open, toggled)).toEqual({ open, toggled });
    expect(followSelection(doc, [], null, open, toggled).open).toBe(open);
  });

  it.each([
    ['t1', 'A'],
    ['front', 'A'],
    ['lB', 'B'],
    ['missing', null],
  ])('finds the artboard of %s', (id, artboardId) => {
    expect(artboardOfNode(doc, id)).toBe(artboardId);
  });
});

describe('sameLayerRows', () => {
  const edit = (id: string, change: Partial<Node>): Document => ({ ...doc, nodes: doc.nodes.set(id, { ...doc.nodes.get(id), ...change } as Node) });
  const reboard = (id: string, change: object): Document => ({ ...doc, artboards: { ...doc.artboards, [id]: { ...doc.artboards[id], ...change } } });
  const toggled = new Set(['clip', 'hid', 'deep']);

  it.each<[string, Document, boolean]>([
    ['a shape moved', edit('r1', { x: 40 } as Partial<Node>), true],
    ['the clip shape resized', edit('mask', { width: 3 } as Partial<Node>), true],
    ['a deep text recoloured', edit('t1', { fill: '#FF0000' } as Partial<Node>), true],
    ['an artboard moved', reboard('B', { x: 900 }), true],
    ['a shape renamed', edit('r1', { name: '新しい名前' }), false],
    ['a shape hidden', edit('inner', { visible: false }), false],
    ['a group unlocked', edit('deep', { locked: false }), false],
    ['the clip released', edit('clip', { clipMaskId: undefined } as Partial<Node>), false],
    ['children reordered', edit('back', { children: ['hid', 'clip', 'r1'] } as Partial<Node>), false],
    ['a node removed', { ...doc, nodes: doc.nodes.delete('free') }, false],
    ['a node added', { ...doc, nodes: doc.nodes.set('extra', rect('extra', 'lB')) }, false],
    ['an artboard renamed', reboard('A', { name: '表紙' }), false],
    ['artboards reordered', { ...doc, artboardOrder: ['B', 'A'] }, false],
  ])('%s: %s', (_, after, same) => {
    expect(sameLayerRows(doc, after)).toBe(same);
    // Handing the rows on is only right where building them again gives the same rows.
    if (same) expect(layerRows(after, toggled, all)).toEqual(layerRows(doc, toggled, all));
    else expect(layerRowsAfter({ doc, toggled, open: all, blocks: layerRows(doc, toggled, all) }, after, toggled, all).blocks).toEqual(layerRows(after, toggled, all));
  });

  it('hands the rows on only for the same expansion', () => {
    const memo = layerRowsAfter(null, doc, toggled, all);
    const moved = edit('r1', { x: 40 } as Partial<Node>);
    expect(layerRowsAfter(memo, moved, toggled, all).blocks).toBe(memo.blocks);
    expect(layerRowsAfter(memo, moved, new Set(toggled), all).blocks).not.toBe(memo.blocks);
    expect(layerRowsAfter(memo, moved, toggled, new Set(['A'])).blocks).not.toBe(memo.blocks);
  });
});

describe('layerRowsAfter building only the layers that changed', () => {
  const toggled = new Set(['clip', 'hid', 'deep']);
  const set = (d: Document, id: string, change: object): Document => ({ ...d, nodes: d.nodes.set(id, { ...d.nodes.get(id), ...change } as Node) });
  const board = (d: Document, id: string, change: object): Document => ({ ...d, artboards: { ...d.artboards, [id]: { ...d.artboards[id], ...change } } });
  const moveFree = set(set(set(doc, 'front', { children: ['own'] }), 'back', { children: ['r1', 'clip', 'hid', 'free'] }), 'free', { parentId: 'back' });
  const frontToB = set(board(board(doc, 'A', { children: ['back'] }), 'B', { children: ['lB', 'front'] }), 'front', { parentId: 'B' });
  const dropFront = { ...board(doc, 'A', { children: ['back'] }), nodes: doc.nodes.delete('front').delete('free').delete('own') };
  // New nodes put on top of a layer, as a batch of new shapes puts them.
  const onTop = (d: Document, layerId: string, added: Node[], change: object = {}): Document => {
    let nodes = d.nodes;
    for (const node of added) nodes = nodes.set(node.id, node);
    const was = d.nodes.get(layerId) as Node & { children: string[] };
    return set({ ...d, nodes }, layerId, { children: [...was.children, ...added.map((node) => node.id)], ...change });
  };

  it.each<[string, Document]>([
    ['a shape added to a layer', set({ ...doc, nodes: doc.nodes.set('extra', rect('extra', 'lB')) }, 'lB', { children: ['extra'] })],
    ['a deep text renamed', set(doc, 't1', { name: '見出し' })],
    ['a shape moved to another layer', moveFree],
    ['a layer moved to another artboard', frontToB],
    ['a layer removed with its shapes', dropFront],
    ['a layer locked over unlocked shapes', set(doc, 'back', { locked: true })],
    ['a clip released', set(doc, 'clip', { clipMaskId: undefined })],
    ['layers reordered', board(doc, 'A', { children: ['front', 'back'] })],
    ['a shape only moved', set(doc, 'r1', { x: 40 })],
    ['shapes put on top of a layer', onTop(doc, 'back', [rect('n1', 'back'), text('n2', 'back')])],
    ['shapes put on top of a locked layer', onTop(doc, 'front', [rect('n1', 'front'), rect('n2', 'front', { locked: true, visible: false })])],
    ['a shape on top of a layer that was renamed too', onTop(doc, 'back', [rect('n1', 'back')], { name: '背景' })],
    ['a shape on top of a layer that was locked too', onTop(doc, 'back', [rect('n1', 'back')], { locked: true })],
    ['a group with a child on top of a layer', set(onTop(doc, 'back', [group('g1', 'back', ['n1'])]), 'n1', rect('n1', 'g1'))],
    ['a shape on top of a layer and one moved into it', set(onTop(moveFree, 'back', [rect('n1', 'back')]), 'back', { children: ['r1', 'clip', 'hid', 'free', 'n1'] })],
    ['a shape on top of a closed layer', onTop(doc, 'hid', [rect('n1', 'hid')])],
  ])('gives the rows built anew after %s', (_, after) => {
    const memo = layerRowsAfter(null, doc, toggled, all);
    const next = layerRowsAfter(memo, after, toggled, all);
    expect(next.blocks).toEqual(layerRows(after, toggled, all));
    // And again from there, back to the first document.
    expect(layerRowsAfter(next, doc, toggled, all).blocks).toEqual(layerRows(doc, toggled, all));
    // Worked out a node or two at a time, the same rows.
    expect(finishSteps(layerRowsSteps(memo, after, toggled, all, 1)).blocks).toEqual(layerRows(after, toggled, all));
    expect(finishSteps(layerRowsSteps(memo, after, toggled, all, 2)).blocks).toEqual(layerRows(after, toggled, all));
    const steps = layerRowsSteps(null, after, toggled, all, 1);
    let step = steps.next();
    let pauses = 0;
    for (; !step.done; step = steps.next()) pauses++;
    expect(pauses).toBeGreaterThan(5);
    expect(step.value.blocks).toEqual(layerRows(after, toggled, all));
  });

  it('puts new shapes on top of a long layer without walking its rows again', () => {
    const ids = Array.from({ length: 500 }, (_, i) => `s${i}`);
    const long = makeDocument([artboard('A', ['L'])], [layer('L', 'A', ids), ...ids.map((id) => rect(id, 'L'))]);
    const memo = layerRowsAfter(null, long, new Set(), all);
    const after = onTop(long, 'L', [rect('n1', 'L'), rect('n2', 'L')]);
    const read = vi.spyOn(after.nodes, 'get');
    const next = layerRowsAfter(memo, after, new Set(memo.toggled), all);
    expect(next.blocks).toEqual(layerRows(after, new Set(), all));
    // With an expansion given anew every row is built again, node by node.
    expect(read.mock.calls.length).toBeGreaterThan(ids.length);
    read.mockClear();
    const kept = layerRowsAfter(memo, after, memo.toggled, all);
    expect(read.mock.calls.length).toBeLessThan(50);
    expect(kept.blocks).toEqual(layerRows(after, memo.toggled, all));
    expect(kept.blocks[0].rows.slice(0, 4).map((row) => row.id)).toEqual(['L', 'n2', 'n1', 's499']);
  });

  it('reads each shape a batch put on top of a layer about once', () => {
    const ids = Array.from({ length: 500 }, (_, i) => `s${i}`);
    const long = makeDocument([artboard('A', ['L'])], [layer('L', 'A', ids), ...ids.map((id) => rect(id, 'L'))]);
    const memo = layerRowsAfter(null, long, new Set(), all);
    const added = Array.from({ length: 200 }, (_, i) => rect(`n${i}`, 'L'));
    const after = onTop(long, 'L', added);
    const read = vi.spyOn(after.nodes, 'get');
    const next = layerRowsAfter(memo, after, memo.toggled, all);
    expect(read.mock.calls.length).toBeLessThan(added.length + 20);
    expect(next.blocks).toEqual(layerRows(after, memo.toggled, all));
  });

  it('keeps the rows of the layers nothing changed', () => {
    const memo = layerRowsAfter(null, doc, toggled, all);
    const after = set(set({ ...doc, nodes: doc.nodes.set('extra', rect('extra', 'back')) }, 'back', { children: ['r1', 'clip', 'hid', 'extra'] }), 'extra', {});
    const [a] = layerRowsAfter(memo, after, toggled, all).blocks;
    const front = memo.blocks[0].rows.filter((row) => ['front', 'own', 'free'].includes(row.id));
    expect(a.rows.slice(0, 3)).toEqual(front);
    a.rows.slice(0, 3).forEach((row, i) => expect(row).toBe(front[i]));
    expect(a.rows.find((row) => row.id === 'r1')).not.toBe(memo.blocks[0].rows.find((row) => row.id === 'r1'));
  });
});

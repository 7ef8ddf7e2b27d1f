import { describe, expect, it } from 'vitest';
import type { Artboard, Document, Guide } from '../model';
import { applied, refusal, twoBoards } from './commandTestKit';

const INCOMPLETE = { code: 'invalid_input', message: '枠は x / y / width / height をすべて指定してください', hint: 'アートボードに合わせるなら artboardId だけを指定します' };

const printed = (): Document => {
  const doc = twoBoards();
  // 10 units of bleed on each side: the trim is (10, 10, 980, 980) on the board, (2010, 10) in the world.
  const a2 = { ...doc.artboards.a2, print: { mmPerUnit: 0.5, bleedMm: 5, safeMm: 0 } } as Artboard;
  return { ...doc, artboards: { ...doc.artboards, a2 } };
};

const withGuide = (extra: Partial<Guide> = {}): Document => ({
  ...twoBoards(),
  guides: [{ id: 'gd', kind: 'thirds', x: 0, y: 0, width: 100, height: 50, corner: 'bottomRight', visible: true, locked: false, ...extra }],
});

describe('createGuide', () => {
  it.each<[string, Record<string, unknown>, Partial<Guide>]>([
    ['the trim of a printed board', { kind: 'thirds', artboardId: 'a2', x: 1, y: 1, width: 1, height: 1 }, { x: 2010, y: 10, width: 980, height: 980 }],
    ['a given box', { kind: 'golden', x: 1, y: 2, width: 3, height: 4, corner: 'topLeft' }, { x: 1, y: 2, width: 3, height: 4, corner: 'topLeft' }],
  ])('frames a guide on %s', (_label, fields, expected) => {
    const doc = applied(printed(), [{ type: 'createGuide', id: 'gd', ...fields }]);
    expect(doc.guides).toEqual([{ id: 'gd', kind: fields.kind, corner: 'bottomRight', visible: true, locked: false, ...expected }]);
    expect(Object.keys(doc).at(-1)).toBe('guides');
  });

  it('fits a spiral into the largest box of its ratio, centred', () => {
    const [guide] = applied(twoBoards(), [{ type: 'createGuide', kind: 'spiral', x: 0, y: 0, width: 1000, height: 1000 }]).guides as Guide[];
    expect(guide.width).toBe(1000);
    expect(guide.height).toBeCloseTo(618.034, 3);
    expect(guide.y).toBeCloseTo((1000 - 618.034) / 2, 3);
  });

  it.each([
    ['only x and y', { x: 1, y: 2 }, INCOMPLETE],
    ['no frame', {}, { code: 'invalid_input', message: 'ガイドの枠を指定してください', hint: 'artboardId（そのページの仕上がりに合わせる）か x / y / width / height を指定します' }],
    ['an id in use before its frame', { id: 'r1' }, { code: 'constraint', message: 'id "r1" はすでに使われています', hint: '別の id を指定するか、省略して自動採番にしてください' }],
    ['an unknown artboard', { artboardId: 'zz' }, { code: 'not_found', message: 'アートボード "zz" が見つかりません', hint: '存在するアートボード: a1, a2' }],
  ])('refuses %s', (_label, fields, error) => {
    expect(refusal(twoBoards(), { type: 'createGuide', kind: 'thirds', ...fields })).toEqual(error);
  });
});

describe('updateGuide', () => {
  it.each<[string, Partial<Guide>, Record<string, unknown>, Partial<Guide>]>([
    ['the visibility of a locked guide', { locked: true }, { visible: false }, { visible: false, locked: true }],
    ['everything of a locked guide given locked false', { locked: true }, { corner: 'topLeft', locked: false }, { corner: 'topLeft', locked: false }],
    ['the frame to a board', {}, { artboardId: 'a1' }, { x: 0, y: 0, width: 1000, height: 1000 }],
    ['only the kind to a spiral, refitting the box', {}, { kind: 'silverSpiral' }, { kind: 'silverSpiral', width: 50 * Math.SQRT2, height: 50 }],
  ])('changes %s', (_label, start, fields, expected) => {
    const doc = applied(withGuide(start), [{ type: 'updateGuide', id: 'gd', ...fields }]);
    expect((doc.guides as Guide[])[0]).toMatchObject(expected);
  });

  it.each<[string, Partial<Guide>, Record<string, unknown>, object]>([
    ['a corner of a locked guide', { locked: true }, { corner: 'topLeft' }, { code: 'constraint', message: '構図ガイド "gd" は固定されています', hint: '変えるなら同じコマンドで locked: false を指定してください' }],
    ['an unchanged kind of a locked guide', { locked: true }, { kind: 'thirds' }, { code: 'constraint', message: '構図ガイド "gd" は固定されています' }],
    ['an incomplete frame', {}, { width: 5 }, INCOMPLETE],
    ['an unknown guide', {}, { id: 'zz' }, { code: 'not_found', message: '構図ガイド "zz" が見つかりません', hint: '文書の guides にある id を指定してください' }],
  ])('refuses %s', (_label, start, fields, error) => {
    expect(refusal(withGuide(start), { type: 'updateGuide', id: 'gd', ...fields })).toMatchObject(error);
  });
});

describe('deleteGuides', () => {
  it('deletes locked guides too and removes the key with the last one', () => {
    const doc = applied(withGuide({ locked: true }), [{ type: 'deleteGuides', ids: ['gd'] }]);
    expect(Object.hasOwn(doc, 'guides')).toBe(false);
  });

  it('refuses an unknown guide', () => {
    expect(refusal(withGuide(), { type: 'deleteGuides', ids: ['gd', 'zz'] })).toMatchObject({ code: 'not_found', message: '構図ガイド "zz" が見つかりません' });
  });
});

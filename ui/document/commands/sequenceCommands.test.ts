import { describe, expect, it } from 'vitest';
import { applyCommands } from '../applyCommands';
import type { Artboard, Document, Sequence } from '../model';
import { artboard, layer, makeDocument } from '../testFixtures';
import { applied, createdBy, refusal } from './commandTestKit';

// Boards "p1" to "p4" and the reference board "ref"; sequence "s" (本編) holds p1, then the spread p2 | p3.
const boards = (sequences: Sequence[] = [{ id: 's', name: '本編', items: [{ artboardIds: ['p1'] }, { artboardIds: ['p2', 'p3'] }] }]): Document =>
  makeDocument(
    [
      ...['p1', 'p2', 'p3', 'p4'].map((id) => artboard(id, [`l_${id}`])),
      artboard('ref', ['l_ref'], { kind: 'reference' } as Partial<Artboard>),
    ],
    ['p1', 'p2', 'p3', 'p4', 'ref'].map((id) => layer(`l_${id}`, id)),
    { sequences },
  );

const itemsOf = (doc: Document, id = 's') => doc.sequences?.find((s) => s.id === id)?.items.map((item) => item.artboardIds);

const REFERENCE = { code: 'constraint', message: '素材置き場 "ref" は並びに入れられません', hint: '書き出すページだけを入れてください（素材置き場は書き出さない）' };
const twice = (id: string, name = '本編') => ({
  code: 'constraint',
  message: `アートボード "${id}" はすでに並び「${name}」に入っています`,
  hint: '同じ並びには 1 回だけ入れられます。順番を変えるなら updateSequence の items で並べ直してください',
});

describe('createSequence', () => {
  it('appends the sequence, moving the key last', () => {
    const doc = { ...boards(), name: 'x' };
    expect(createdBy(doc, [{ type: 'createSequence', name: '予備' }])).toEqual(['seq_1']);
    const next = applied(doc, [{ type: 'createSequence', id: 's2', name: ' 予備 ', items: [{ artboardIds: ['p4', 'p1'] }] }]);
    expect(next.sequences?.[1]).toEqual({ id: 's2', name: '予備', items: [{ artboardIds: ['p4', 'p1'] }] });
    expect(Object.keys(next).at(-1)).toBe('sequences');
  });

  it.each([
    ['a reference board', [{ artboardIds: ['ref'] }], REFERENCE],
    ['a board twice', [{ artboardIds: ['p1'] }, { artboardIds: ['p2', 'p1'] }], twice('p1', '新')],
    ['an unknown board', [{ artboardIds: ['zz'] }], { code: 'not_found', message: 'アートボード "zz" が見つかりません' }],
  ])('refuses %s', (_label, items, error) => {
    expect(refusal(boards(), { type: 'createSequence', name: '新', items })).toMatchObject(error);
  });
});

describe('updateSequence and deleteSequence', () => {
  it('rewrites name and items in place, and deletes the last sequence with its key', () => {
    const two = boards([
      { id: 's', name: '本編', items: [] },
      { id: 't', name: '予備', items: [] },
    ]);
    const next = applied(two, [{ type: 'updateSequence', id: 's', name: '改', items: [{ artboardIds: ['p2'] }] }]);
    expect(next.sequences?.map((s) => s.id)).toEqual(['s', 't']);
    expect(next.sequences?.[0]).toEqual({ id: 's', name: '改', items: [{ artboardIds: ['p2'] }] });
    expect(Object.hasOwn(applied(boards(), [{ type: 'deleteSequence', id: 's' }]), 'sequences')).toBe(false);
  });

  it.each([
    ['an unknown sequence', { type: 'updateSequence', id: 'zz' }, { code: 'not_found', message: '並び "zz" が見つかりません', hint: '文書の並び: s（本編）' }],
    ['a board twice, naming the new name', { type: 'updateSequence', id: 's', name: '改', items: [{ artboardIds: ['p1'] }, { artboardIds: ['p1'] }] }, twice('p1', '改')],
    ['deleting an unknown sequence', { type: 'deleteSequence', id: 'zz' }, { code: 'not_found', hint: '文書の並び: s（本編）' }],
  ])('refuses %s', (_label, command, error) => {
    expect(refusal(boards(), command)).toMatchObject(error);
  });

  it('lists no sequences as (なし)', () => {
    expect(refusal(boards([]), { type: 'deleteSequence', id: 'zz' }).hint).toBe('文書の並び: (なし)');
  });
});

describe('addToSequence', () => {
  it.each([
    ['at the end', {}, [['p1'], ['p2', 'p3'], ['p4']]],
    ['at a too large index', { index: 99 }, [['p1'], ['p2', 'p3'], ['p4']]],
    ['before an item', { index: 1 }, [['p1'], ['p4'], ['p2', 'p3']]],
  ])('adds single pages %s', (_label, extra, expected) => {
    expect(itemsOf(applied(boards(), [{ type: 'addToSequence', id: 's', artboardIds: ['p4'], ...extra }]))).toEqual(expected);
  });

  it.each([
    ['a board already in it', ['p3'], twice('p3')],
    ['a reference board', ['ref'], REFERENCE],
  ])('refuses %s', (_label, artboardIds, error) => {
    expect(refusal(boards(), { type: 'addToSequence', id: 's', artboardIds })).toEqual(error);
  });
});

describe('removeFromSequence', () => {
  it('removes pages, halving a spread', () => {
    expect(itemsOf(applied(boards(), [{ type: 'removeFromSequence', id: 's', artboardIds: ['p3', 'p1'] }]))).toEqual([['p2']]);
  });

  it('refuses naming only the missing ids, with the pages in the hint', () => {
    expect(refusal(boards(), { type: 'removeFromSequence', id: 's', artboardIds: ['p1', 'p4', 'zz'] })).toEqual({
      code: 'not_found',
      message: '並び「本編」に "p4", "zz" は入っていません',
      hint: '入っているページ: p1, p2, p3',
    });
  });
});

describe('setSpread', () => {
  const pages = () => boards([{ id: 's', name: '本編', items: [{ artboardIds: ['p1'] }, { artboardIds: ['p4'] }, { artboardIds: ['p2', 'p3'] }] }]);

  it.each([
    ['joins a page with the next single page', 'p1', true, [['p1', 'p4'], ['p2', 'p3']]],
    ['splits a spread from either page', 'p3', false, [['p1'], ['p4'], ['p2'], ['p3']]],
  ])('%s', (_label, artboardId, spread, expected) => {
    expect(itemsOf(applied(pages(), [{ type: 'setSpread', id: 's', artboardId, spread }]))).toEqual(expected);
  });

  it.each([
    ['a spread made a spread again', 'p2', true],
    ['a single page made single', 'p1', false],
  ])('answers the very document for %s', (_label, artboardId, spread) => {
    const doc = pages();
    const result = applyCommands(doc, [{ type: 'setSpread', id: 's', artboardId, spread }]);
    expect(result.ok && result.doc).toBe(doc);
  });

  const NO_PARTNER = (id: string) => ({
    code: 'constraint',
    message: `"${id}" の次に、見開きの相方にできる単ページがありません`,
    hint: '見開きの右にしたいページを、このページのすぐ後ろに単ページで置いてください',
  });

  it.each([
    ['the last page', boards([{ id: 's', name: '本編', items: [{ artboardIds: ['p1'] }] }]), 'p1', NO_PARTNER('p1')],
    ['a page followed by a spread', pages(), 'p4', NO_PARTNER('p4')],
    ['a board not in the sequence', pages(), 'ref', { code: 'not_found', message: '並び「本編」に "ref" は入っていません' }],
  ])('refuses %s', (_label, doc, artboardId, error) => {
    expect(refusal(doc, { type: 'setSpread', id: 's', artboardId, spread: true })).toEqual(error);
  });
});

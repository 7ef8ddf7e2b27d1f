import { IdMap } from './idMap';
import { expect, it } from 'vitest';
import type { Document, Sequence } from './model';
import { artboard, group, image, layer, makeDocument, rect } from './testFixtures';
import { validateDocumentStructure } from './validateDocumentStructure';

const seq = (id: string, ...pages: string[][]): Sequence => ({ id, name: id, items: pages.map((artboardIds) => ({ artboardIds })) });

it.each<[string, () => Document, string[]]>([
  ['a well-formed document', () => makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['r1']), rect('r1', 'l1')]), []],
  [
    'a duplicate in artboardOrder and an artboard missing from it',
    () => makeDocument([artboard('a1', ['l1']), artboard('a2', ['l2'])], [layer('l1', 'a1'), layer('l2', 'a2')], { artboardOrder: ['a1', 'a1'] }),
    [
      'artboardOrder に重複があります',
      'アートボード "a2" が artboardOrder に含まれていません',
      '"l1" が複数の親（"a1", "a1"）に含まれています',
      'ノード "l2" がどこからも参照されていません',
    ],
  ],
  [
    'a missing artboard and an empty one',
    () => makeDocument([artboard('a1', [])], [], { artboardOrder: ['zz', 'a1'] }),
    ['artboardOrder に存在しないアートボード "zz" があります', 'アートボード "a1" にレイヤーがありません'],
  ],
  [
    'the walk rules in their order for each child',
    () =>
      makeDocument(
        [artboard('a1', ['l1', 'r0'])],
        [
          layer('l1', 'a1', ['zz', 'g1', 'i1']),
          group('g1', 'l1', ['l2', 'r1']),
          layer('l2', 'x'),
          rect('r1', 'g1'),
          image('i1', 'l1', 'missing'),
          rect('r0', 'a1'),
        ],
      ),
    [
      '"l1" の children に存在しない "zz" があります',
      '"l2" の parentId が "x" ですが、実際の親は "g1" です',
      'レイヤー "l2" がアートボード以外（"g1"）の下にあります',
      '画像 "i1" の画像データ "missing" がありません',
      'アートボード "a1" の直下に rect "r0" があります',
    ],
  ],
  [
    'a node in two layers, first parent first',
    () => makeDocument([artboard('a1', ['l1', 'l2'])], [layer('l1', 'a1', ['r1']), layer('l2', 'a1', ['r1']), rect('r1', 'l1')]),
    ['"r1" が複数の親（"l1", "l2"）に含まれています'],
  ],
  [
    'an unreached node and a node sharing an artboard id',
    () =>
      makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1'), rect('r1', 'l1'), rect('a1', 'l1')]),
    ['ノード "r1" がどこからも参照されていません', 'ノード "a1" がどこからも参照されていません', 'id "a1" がアートボードとノードで重複しています'],
  ],
  [
    'guide ids that clash with a guide or a node (an asset id may equal a node id)',
    () =>
      makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1')], {
        assets: { l1: { mime: 'image/png', data: 'AA==', pixelWidth: 1, pixelHeight: 1 } },
        guides: ['g', 'g', 'l1'].map((id) => ({ id, kind: 'thirds', x: 0, y: 0, width: 1, height: 1, corner: 'topLeft', visible: true, locked: false })),
      }),
    ['構図ガイドの id "g" が重複しています', '構図ガイドの id "l1" が重複しています'],
  ],
  [
    'sequence problems in their order',
    () =>
      makeDocument([artboard('a1', ['l1']), artboard('ref', ['l2'], { kind: 'reference' })], [layer('l1', 'a1'), layer('l2', 'ref')], {
        sequences: [seq('s1', ['a1']), seq('s1', ['a1', 'zz'], ['a1']), seq('a1', ['ref'])],
      }),
    [
      '並びの id "s1" が重複しています',
      '並び "s1" に同じアートボードが複数あります',
      '並び "s1" に存在しないアートボード "zz" があります',
      '並びの id "a1" が重複しています',
      '並び "a1" に素材置き場 "ref" があります',
    ],
  ],
  [
    'map keys that differ from the record ids, before anything else',
    () => {
      const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1')]);
      return { ...doc, artboards: { a1: { ...doc.artboards.a1, id: 'a9' } }, nodes: IdMap.from([['l1', { ...doc.nodes.get('l1')!, id: 'l9' }]]) };
    },
    ['アートボード "a1" の id が "a9" になっています', 'ノード "l1" の id が "l9" になっています'],
  ],
])('%s', (_label, build, problems) => {
  expect(validateDocumentStructure(build())).toEqual(problems);
});

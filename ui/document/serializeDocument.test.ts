import { describe, expect, it } from 'vitest';
import { createEmptyDocument } from './model';
import { dropUnusedAssets, serializeDocument } from './serializeDocument';
import { artboard, image, layer, makeDocument, PNG_ASSET, rect } from './testFixtures';

describe('serializeDocument', () => {
  it('writes two-space JSON with a final line break', () => {
    expect(serializeDocument(createEmptyDocument('doc_1', '無題'))).toBe(
      '{\n  "version": 1,\n  "id": "doc_1",\n  "name": "無題",\n  "artboardOrder": [],\n  "artboards": {},\n  "nodes": {}\n}\n',
    );
  });

  it('writes numbers in their shortest exact form', () => {
    const doc = makeDocument([artboard('a1', ['l1'], { x: 0.1 + 0.2, width: 1e21 })], [layer('l1', 'a1')]);
    const written = serializeDocument(doc);
    expect(written).toContain('"x": 0.30000000000000004');
    expect(written).toContain('"y": 0,');
    expect(JSON.parse(written).artboards.a1.width).toBe(1e21);
  });

  it.each([NaN, Infinity, -Infinity])('refuses a document holding %s', (value) => {
    const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['r1']), rect('r1', 'l1', { x: value })]);
    expect(() => serializeDocument(doc)).toThrow('文書に有限でない数値が含まれているため保存できません');
  });

  it('writes assets last and only those an image names', () => {
    const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['i1']), image('i1', 'l1', 'used')], {
      assets: { unused: PNG_ASSET, used: PNG_ASSET },
      guides: [{ id: 'g1', kind: 'thirds', x: 0, y: 0, width: 1, height: 1, corner: 'topLeft', visible: true, locked: false }],
    });
    const written = JSON.parse(serializeDocument(doc));
    expect(Object.keys(written).slice(-2)).toEqual(['guides', 'assets']);
    expect(Object.keys(written.assets)).toEqual(['used']);
  });
});

describe('dropUnusedAssets', () => {
  it('returns the document itself without an assets key', () => {
    const doc = makeDocument([], []);
    expect(dropUnusedAssets(doc)).toBe(doc);
  });

  it('drops the key when no image names an asset, leaving the document given untouched', () => {
    const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1')], { assets: { a: PNG_ASSET } });
    expect(Object.hasOwn(dropUnusedAssets(doc), 'assets')).toBe(false);
    expect(doc.assets).toEqual({ a: PNG_ASSET });
  });
});

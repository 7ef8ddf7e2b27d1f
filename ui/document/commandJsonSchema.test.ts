import Ajv2020 from 'ajv/dist/2020';
import addFormats from 'ajv-formats';
import { describe, expect, it } from 'vitest';
import { buildCommandJsonSchema } from './buildCommandJsonSchema';
import { commandJsonSchema } from './commandJsonSchema';

const ajv = new Ajv2020({ strict: false, allErrors: true });
addFormats(ajv);
const accepts = ajv.compile(commandJsonSchema);

function keywordsOf(schema: unknown, found = new Set<string>()): Set<string> {
  const stack = [schema];
  while (stack.length > 0) {
    const item = stack.pop();
    if (Array.isArray(item)) stack.push(...item);
    else if (typeof item === 'object' && item !== null) {
      for (const [key, value] of Object.entries(item)) {
        if (key !== 'properties') found.add(key);
        stack.push(value);
      }
    }
  }
  return found;
}

describe('commandJsonSchema', () => {
  it('is what the conversion computes at run time, in the same key order', () => {
    // The page receives the build's result: published text and structure must not drift from it.
    expect(JSON.stringify(commandJsonSchema)).toBe(JSON.stringify(buildCommandJsonSchema()));
  });


  it('is normalised: anyOf alternatives, no $schema, no defaults', () => {
    const keywords = keywordsOf(commandJsonSchema);
    expect(keywords.has('oneOf')).toBe(false);
    expect(keywords.has('default')).toBe(false);
    expect(keywords.has('$schema')).toBe(false);
    expect((commandJsonSchema.anyOf as unknown[]).length).toBe(39);
  });

  it.each([
    { type: 'renameDocument', name: '表紙' },
    { type: 'createArtboard', width: 1920, height: 1080, print: { mmPerUnit: 0.25, bleedMm: 3, safeMm: 5 }, kind: 'reference' },
    { type: 'updateArtboard', id: 'a', status: null, print: null },
    { type: 'createShape', parentId: 'l', shape: { type: 'rect', x: 0, y: 0, width: 5, height: 5, fill: '#f80', stroke: null } },
    {
      type: 'createShape',
      parentId: 'l',
      shape: { type: 'path', contours: [{ closed: true, anchors: [{ x: 0, y: 0, out: { x: 1, y: 0 } }] }], fill: { type: 'radial', stops: [{ offset: 0, color: '#000' }, { offset: 1, color: '#fff' }] } },
    },
    { type: 'createShape', parentId: 'l', shape: { type: 'text', x: 0, y: 0, content: 'あ', fontWeight: 700 } },
    { type: 'updateNode', id: 'r', props: { opacity: 0.5, rotation: -90 } },
    { type: 'createSequence', name: '本編', items: [{ artboardIds: ['a'] }, { artboardIds: ['b', 'c'] }] },
    { type: 'addImageAsset', mime: 'image/png', data: 'iVBORw0KGgo=', pixelWidth: 2, pixelHeight: 2 },
    { type: 'distortImage', id: 'i', corners: [{ x: 0, y: 0 }, { x: 1, y: 0 }, { x: 1, y: 1 }, { x: 0, y: 1 }] },
    { type: 'resizeNodes', ids: ['a'], width: 2, origin: 'bottomRight' },
  ])('accepts $type', (command) => {
    expect(accepts(command), JSON.stringify(accepts.errors)).toBe(true);
  });

  it.each([
    ['an unknown type', { type: 'explode' }],
    ['a missing required field', { type: 'createArtboard', width: 1 }],
    ['a four-digit colour', { type: 'createShape', parentId: 'l', shape: { type: 'rect', x: 0, y: 0, width: 5, height: 5, fill: '#abcd' } }],
    ['an unknown prop', { type: 'updateNode', id: 'r', props: { glow: 1 } }],
    ['an empty id', { type: 'deleteNodes', ids: [''] }],
    ['an empty id list', { type: 'deleteNodes', ids: [] }],
    ['a fractional index', { type: 'createLayer', artboardId: 'a', index: 0.5 }],
    ['an opacity above 1', { type: 'placeImage', parentId: 'l', assetId: 'x', x: 0, y: 0, opacity: 2 }],
    ['three ids in a sequence item', { type: 'createSequence', name: 'n', items: [{ artboardIds: ['a', 'b', 'c'] }] }],
    ['three corners', { type: 'distortImage', id: 'i', corners: [{ x: 0, y: 0 }, { x: 1, y: 0 }, { x: 1, y: 1 }] }],
    ['a data-URL', { type: 'addImageAsset', mime: 'image/png', data: 'data:image/png;base64,AA', pixelWidth: 1, pixelHeight: 1 }],
    ['a tilt beyond 80', { type: 'tiltImage', id: 'i', rotateY: -81 }],
  ])('refuses %s', (_label, command) => {
    expect(accepts(command)).toBe(false);
  });
});

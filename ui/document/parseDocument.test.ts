import { describe, expect, it } from 'vitest';
import { documentSchema } from './documentSchema';
import { DocumentParseError, parseDocument } from './parseDocument';
import { serializeDocument } from './serializeDocument';
import { artboard, group, image, layer, makeDocument, PNG_ASSET, rect, text } from './testFixtures';
import type { Document } from './model';

function fileOf(value: unknown): string {
  return JSON.stringify(value);
}

function validFile(): Record<string, unknown> {
  return JSON.parse(
    serializeDocument(
      makeDocument(
        [artboard('a1', ['l1'])],
        [layer('l1', 'a1', ['r1', 'g1', 'i1']), rect('r1', 'l1'), group('g1', 'l1', ['t1']), text('t1', 'g1'), image('i1', 'l1', 'img')],
        { assets: { img: PNG_ASSET } },
      ),
    ),
  );
}

function refusal(text: string): string {
  try {
    parseDocument(text);
  } catch (error) {
    expect(error).toBeInstanceOf(DocumentParseError);
    expect((error as Error).name).toBe('DocumentParseError');
    return (error as Error).message;
  }
  throw new Error('the document was accepted');
}

describe('round trip', () => {
  it('reads back what it writes, byte for byte', () => {
    const text = JSON.stringify(validFile(), null, 2) + '\n';
    const doc = parseDocument(text);
    expect(serializeDocument(doc)).toBe(text);
  });

  it('keeps the reader key order on write, with assets last', () => {
    const file = validFile();
    const { assets, ...rest } = file;
    const reordered = { assets, ...rest };
    const written = serializeDocument(parseDocument(fileOf(reordered)));
    expect(Object.keys(JSON.parse(written))).toEqual(['version', 'id', 'name', 'artboardOrder', 'artboards', 'nodes', 'assets']);
  });

  it('drops unknown keys at every level', () => {
    const file = validFile() as { extra?: number; nodes: Record<string, Record<string, unknown>> };
    file.extra = 1;
    file.nodes.r1.glow = true;
    const doc = parseDocument(fileOf(file));
    expect(Object.hasOwn(doc, 'extra')).toBe(false);
    expect(Object.hasOwn(doc.nodes.get('r1')!, 'glow')).toBe(false);
    expect(Object.keys(doc.nodes.get('r1')!)).toEqual(Object.keys(rect('r1', 'l1')));
  });

  // A record or list already in the reader's form is kept; these differ from it somewhere deep
  // (an unknown key, another key order), and must come out as a rebuild would, the given value untouched.
  type File = Record<string, unknown> & { nodes: Record<string, Record<string, unknown>>; artboards: Record<string, Record<string, unknown>> };
  const PATH = { id: 'p1', name: '', parentId: 'l1', visible: true, locked: false, fill: null, stroke: null, opacity: 1, type: 'path', contours: [{ closed: true, anchors: [{ x: 0, y: 0 }, { x: 1, y: 0, in: { x: 1, y: 1 } }, { x: 1, y: 1 }] }] };
  const GRADIENT = { type: 'linear', angle: 0, stops: [{ offset: 0, color: '#000000', opacity: 1 }, { offset: 1, color: '#FFFFFF', opacity: 1 }] };
  const withPath = (): File => {
    const file = validFile() as File;
    (file.nodes.l1.children as string[]).push('p1');
    file.nodes.p1 = structuredClone(PATH);
    file.nodes.r1.fill = structuredClone(GRADIENT);
    return file;
  };
  const anchorsOf = (file: File) => (file.nodes.p1.contours as { anchors: Record<string, unknown>[] }[])[0].anchors;
  it.each<[string, (file: File) => void]>([
    ['an unknown key in the middle of a list of anchors', (file) => (anchorsOf(file)[1].glow = 1)],
    ['an unknown key after an absent optional field', (file) => (anchorsOf(file)[2].zz = 1)],
    ['an unknown key in a point of an anchor', (file) => ((anchorsOf(file)[1].in as Record<string, unknown>).z = 1)],
    ['a record with its keys in another order', (file) => (file.nodes.r1 = Object.fromEntries(Object.entries(file.nodes.r1).reverse()))],
    ['an unknown key in a gradient stop', (file) => (((file.nodes.r1.fill as typeof GRADIENT).stops[1] as Record<string, unknown>).extra = 2)],
    ['an unknown key in an artboard', (file) => (file.artboards.a1.glow = 1)],
  ])('reads %s as a rebuild would, changing nothing given', (_, change) => {
    const expected = serializeDocument(parseDocument(fileOf(withPath())));
    const file = withPath();
    change(file);
    const given = structuredClone(file);
    const checked = documentSchema.safeParse(file);
    if (!checked.success) throw new Error(`refused at ${checked.path.join('.')}`);
    expect(file).toEqual(given);
    expect(serializeDocument(checked.data)).toBe(expected);
    expect(Object.keys(checked.data.nodes.get('r1')!)).toEqual(Object.keys(rect('r1', 'l1')));
  });

  it.each(['__proto__', 'constructor'])('reads and writes the id %s as data', (id) => {
    const file = `{"version":1,"id":"d","name":"n","artboardOrder":["a1"],"artboards":{"a1":{"id":"a1","name":"","x":0,"y":0,"width":1,"height":1,"children":["${id}"]}},"nodes":{"${id}":{"id":"${id}","name":"","parentId":"a1","visible":true,"locked":false,"type":"layer","children":[]}}}`;
    const doc = parseDocument(file);
    expect([...doc.nodes.keys()]).toEqual([id]);
        expect(JSON.parse(serializeDocument(doc)).artboards.a1.children).toEqual([id]);
    expect(serializeDocument(doc)).toContain(`"${id}": {`);
  });

  it('accepts a document without artboards', () => {
    expect(parseDocument(fileOf({ version: 1, id: 'd', name: '', artboardOrder: [], artboards: {}, nodes: {} })).artboardOrder).toEqual([]);
  });

  it('accepts a clip mask naming a missing node unchanged', () => {
    const file = validFile() as { nodes: Record<string, Record<string, unknown>> };
    file.nodes.g1.clipMaskId = 'gone';
    expect((parseDocument(fileOf(file)).nodes.get('g1') as { clipMaskId?: string }).clipMaskId).toBe('gone');
  });
});

// Files exactly as the writer lays them out: reader key order, assets last, two-space
// indent, final line break. Each must come back byte for byte.
const GOLDEN_EMPTY = String.raw`{
  "version": 1,
  "id": "d",
  "name": "無題",
  "artboardOrder": [],
  "artboards": {},
  "nodes": {}
}
`;

// Every key a drawing can carry in order: a note with escapes, a print box, a clip group
// with a blurred mask, a radial fill, handles, an empty contour, shortest-form and
// exponent numbers, astral text, a guide and a sequence.
const GOLDEN_DRAWING = String.raw`{
  "version": 1,
  "id": "doc_golden",
  "name": "見本",
  "note": "1 行目\n\"引用\"",
  "artboardOrder": [
    "a1"
  ],
  "artboards": {
    "a1": {
      "id": "a1",
      "name": "表紙",
      "note": "確認済み",
      "status": "candidate",
      "print": {
        "mmPerUnit": 0.35277777777777775,
        "bleedMm": 3,
        "safeMm": 5
      },
      "x": -120.5,
      "y": 0,
      "width": 595,
      "height": 842,
      "children": [
        "l1"
      ]
    }
  },
  "nodes": {
    "l1": {
      "id": "l1",
      "name": "レイヤー 1",
      "parentId": "a1",
      "visible": true,
      "locked": false,
      "type": "layer",
      "children": [
        "c1",
        "t1"
      ]
    },
    "c1": {
      "id": "c1",
      "name": "切り抜き",
      "parentId": "l1",
      "visible": true,
      "locked": true,
      "type": "group",
      "children": [
        "m1",
        "p1"
      ],
      "clipMaskId": "m1"
    },
    "m1": {
      "id": "m1",
      "name": "",
      "parentId": "c1",
      "visible": false,
      "locked": false,
      "blur": 2.5,
      "fill": null,
      "stroke": {
        "color": "#00FF7F",
        "width": 0.30000000000000004
      },
      "opacity": 1,
      "x": 10,
      "y": 20,
      "width": 1e+21,
      "height": 40,
      "rotation": -15,
      "type": "rect",
      "cornerRadius": 4
    },
    "p1": {
      "id": "p1",
      "name": "パス",
      "parentId": "c1",
      "visible": true,
      "locked": false,
      "fill": {
        "type": "radial",
        "cx": 0.25,
        "cy": 0.75,
        "r": 0.5,
        "stops": [
          {
            "offset": 0,
            "color": "#FFFFFF",
            "opacity": 1
          },
          {
            "offset": 1,
            "color": "#123ABC",
            "opacity": 0.5
          }
        ]
      },
      "stroke": null,
      "opacity": 0.8,
      "type": "path",
      "contours": [
        {
          "closed": true,
          "anchors": [
            {
              "x": 0,
              "y": 0,
              "cornerRadius": 2
            },
            {
              "x": 100,
              "y": 0,
              "in": {
                "x": -10,
                "y": 0
              },
              "out": {
                "x": 10,
                "y": 5e-7
              }
            }
          ]
        },
        {
          "closed": false,
          "anchors": []
        }
      ]
    },
    "t1": {
      "id": "t1",
      "name": "見出し",
      "parentId": "l1",
      "visible": true,
      "locked": false,
      "x": 40,
      "y": 60,
      "width": 128,
      "height": 48,
      "rotation": 0,
      "type": "text",
      "sizing": "autoHeight",
      "content": "縦書き\tと\n改行 \\ 😀",
      "fontFamily": "Zen Kaku Gothic New",
      "fontWeight": 700,
      "fontSize": 16,
      "lineHeight": 1.5,
      "letterSpacing": -0.5,
      "align": "center",
      "fill": "#000000",
      "opacity": 1
    }
  },
  "guides": [
    {
      "id": "gd1",
      "kind": "silverSpiral",
      "x": 0,
      "y": 0,
      "width": 595,
      "height": 420.5,
      "corner": "bottomLeft",
      "visible": true,
      "locked": true
    }
  ],
  "sequences": [
    {
      "id": "sq1",
      "name": "本編",
      "items": [
        {
          "artboardIds": [
            "a1"
          ]
        }
      ]
    }
  ]
}
`;

// Images, one distorted, on a page and a reference board; the reader puts assets before
// sequences, the writer puts them last again.
const GOLDEN_IMAGES = String.raw`{
  "version": 1,
  "id": "doc_images",
  "name": "",
  "artboardOrder": [
    "a1",
    "ref"
  ],
  "artboards": {
    "a1": {
      "id": "a1",
      "name": "A",
      "x": 0,
      "y": 0,
      "width": 100,
      "height": 100,
      "children": [
        "l1"
      ]
    },
    "ref": {
      "id": "ref",
      "name": "素材",
      "kind": "reference",
      "x": 200,
      "y": 0,
      "width": 100,
      "height": 100,
      "children": [
        "l2"
      ]
    }
  },
  "nodes": {
    "l1": {
      "id": "l1",
      "name": "L",
      "parentId": "a1",
      "visible": true,
      "locked": false,
      "type": "layer",
      "children": [
        "i1"
      ]
    },
    "i1": {
      "id": "i1",
      "name": "写真",
      "parentId": "l1",
      "visible": true,
      "locked": false,
      "x": 0,
      "y": 0,
      "width": 40,
      "height": 20,
      "rotation": 0,
      "type": "image",
      "assetId": "photo",
      "opacity": 1,
      "corners": [
        {
          "x": 1,
          "y": 1
        },
        {
          "x": 39,
          "y": 2
        },
        {
          "x": 38,
          "y": 19
        },
        {
          "x": 2,
          "y": 18
        }
      ]
    },
    "l2": {
      "id": "l2",
      "name": "L",
      "parentId": "ref",
      "visible": true,
      "locked": false,
      "type": "layer",
      "children": [
        "i2"
      ]
    },
    "i2": {
      "id": "i2",
      "name": "",
      "parentId": "l2",
      "visible": true,
      "locked": false,
      "x": 210,
      "y": 10,
      "width": 2,
      "height": 2,
      "rotation": 90,
      "type": "image",
      "assetId": "icon",
      "opacity": 0.5
    }
  },
  "sequences": [
    {
      "id": "sq1",
      "name": "",
      "items": []
    }
  ],
  "assets": {
    "photo": {
      "mime": "image/jpeg",
      "data": "/9j/4AAQSkZJRg==",
      "pixelWidth": 400,
      "pixelHeight": 200
    },
    "icon": {
      "mime": "image/png",
      "data": "iVBORw0KGgo=",
      "pixelWidth": 2,
      "pixelHeight": 2
    }
  }
}
`;

describe('golden files', () => {
  it.each([
    ['an empty document', GOLDEN_EMPTY],
    ['a drawing using every optional key', GOLDEN_DRAWING],
    ['images with their assets', GOLDEN_IMAGES],
  ])('%s is written back byte for byte', (_label, text) => {
    expect(serializeDocument(parseDocument(text))).toBe(text);
  });
});

describe('refusals', () => {
  type Edit = (file: Record<string, any>) => void;
  it.each<[string, Edit, string]>([
    ['version 2', (f) => (f.version = 2), 'version'],
    ['an unknown node type', (f) => (f.nodes.r1.type = 'star'), 'nodes.r1.type'],
    ['a missing fill', (f) => delete f.nodes.r1.fill, 'nodes.r1.fill'],
    ['a lower-case colour', (f) => (f.nodes.r1.fill = '#abcdef'), 'nodes.r1.fill'],
    ['a one-stop gradient', (f) => (f.nodes.r1.fill = { type: 'linear', angle: 0, stops: [{ offset: 0, color: '#000000', opacity: 1 }] }), 'nodes.r1.fill.stops'],
    ['an unknown gradient type', (f) => (f.nodes.r1.fill = { type: 'conic', stops: [] }), 'nodes.r1.fill.type'],
    ['a negative blur', (f) => (f.nodes.r1.blur = -1), 'nodes.r1.blur'],
    ['the first of two faults in key order', (f) => ((f.nodes.r1.x = 'a'), (f.nodes.r1.fill = 1)), 'nodes.r1.fill'],
    ['an empty parentId', (f) => (f.nodes.t1.parentId = ''), 'nodes.t1.parentId'],
    ['a guide of width 0', (f) => (f.guides = [{ id: 'g', kind: 'thirds', x: 0, y: 0, width: 0, height: 1, corner: 'topLeft', visible: true, locked: false }]), 'guides.0.width'],
    ['three ids in a sequence item', (f) => (f.sequences = [{ id: 's', name: '', items: [{ artboardIds: ['a1', 'a1', 'a1'] }] }]), 'sequences.0.items.0.artboardIds'],
    ['three image corners', (f) => (f.nodes.i1.corners = [{ x: 0, y: 0 }, { x: 0, y: 0 }, { x: 0, y: 0 }]), 'nodes.i1.corners'],
    ['asset data that is not base64', (f) => (f.assets.img.data = 'data:image/png;base64,AAAA'), 'assets.img.data'],
    ['empty asset data', (f) => (f.assets.img.data = ''), 'assets.img.data'],
    ['print with mmPerUnit 0', (f) => (f.artboards.a1.print = { mmPerUnit: 0, bleedMm: 0, safeMm: 0 }), 'artboards.a1.print.mmPerUnit'],
    ['a note of null', (f) => (f.note = null), 'note'],
    ['nodes as an array', (f) => (f.nodes = []), 'nodes'],
    [
      'a handle deep in a path',
      (f) => (f.nodes.p1 = { ...f.nodes.r1, id: 'p1', type: 'path', contours: [{ closed: true, anchors: [{ x: 0, y: 0 }, { x: 1, y: 1, in: { x: 'a', y: 0 } }] }] }),
      'nodes.p1.contours.0.anchors.1.in.x',
    ],
    ['a bad one of five image corners, before their count', (f) => (f.nodes.i1.corners = [0, 1, 2, 3].map(() => ({ x: 0, y: 0 })).concat([{ x: 0, y: null } as any])), 'nodes.i1.corners.4.y'],
  ])('refuses %s with the path of the fault', (_label, edit, path) => {
    const file = validFile();
    edit(file);
    expect(refusal(fileOf(file))).toBe(`文書の形式が正しくありません: ${path}: Invalid input`);
  });

  // The whole-string pattern the stored data must match; the reader checks it another way.
  const BASE64_PATTERN = /^[A-Za-z0-9+/]+={0,2}$/;
  it.each(['QUJD', 'QUI=', 'QQ==', 'Q===', '=', '==', 'QQ=A', 'Q=Q=', 'QUJD\n', ' QUJD', 'QU-D', 'QU_D', 'a+/9', 'ＱＵＪＤ', 'QQ==\u0000'])(
    'asset data %j is taken exactly when it is base64',
    (data) => {
      const file = validFile() as any;
      file.assets.img.data = data;
      const accepted = (() => {
        try {
          return parseDocument(fileOf(file)).assets?.img.data === data;
        } catch {
          return false;
        }
      })();
      expect(accepted).toBe(BASE64_PATTERN.test(data));
    },
  );

  it.each([
    ['text that is not JSON', '{"version":'],
    ['a byte-order mark', '\uFEFF' + fileOf(validFile())],
  ])('refuses %s as unreadable JSON', (_label, text) => {
    expect(refusal(text)).toBe('JSON として読み込めません');
  });

  it('refuses a structural fault with the first problem in walk order only', () => {
    const file = validFile() as any;
    file.artboards.a1.children = ['l1', 'zz'];
    file.nodes.r1.parentId = 'g1';
    expect(refusal(fileOf(file))).toBe('文書の構造が壊れています: "r1" の parentId が "g1" ですが、実際の親は "l1" です');
  });

  it('refuses a map key that differs from its record id', () => {
    const file = validFile() as any;
    file.nodes.r1.id = 'r9';
    expect(refusal(fileOf(file))).toBe('文書の構造が壊れています: ノード "r1" の id が "r9" になっています');
  });
});

describe('a deep chain of groups', () => {
  function chain(depth: number): Document {
    const nodes = [layer('l1', 'a1', ['g0'])];
    for (let i = 0; i < depth; i++) nodes.push(group(`g${i}`, i === 0 ? 'l1' : `g${i - 1}`, i + 1 < depth ? [`g${i + 1}`] : []) as never);
    return makeDocument([artboard('a1', ['l1'])], nodes);
  }

  it('is read and written without exhausting the stack', () => {
    const doc = parseDocument(serializeDocument(chain(50_000)));
    expect([...doc.nodes.keys()]).toHaveLength(50_001);
  }, 30_000);

  it('that loops back on itself is refused, not walked forever', () => {
    const doc = chain(3);
    (doc.nodes.get('g2') as { children: string[] }).children = ['g0'];
    expect(refusal(serializeDocument(doc))).toBe('文書の構造が壊れています: "g0" が複数の親（"l1", "g2"）に含まれています');
  });
});

import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { applyCommands, createDocumentWithArtboard } from './applyCommands';
import { CommandError } from './commandError';
import { deterministicEnv, randomIdEnv, type CommandEnv } from './commandEnv';
import { registerCommand } from './commandRegistry';
import { getContainer, getNode } from './lookup';
import type { Document, Node, RectNode, TextNode } from './model';
import { fallbackMeasurer } from './textLayout';
import { artboard, group, layer, makeDocument, rect, sampleDocument, text } from './testFixtures';
import { insertAt, putNodes, removeNodes, setChildren } from './update';

// Small stand-ins for the command implementations, registered for these tests only.
const restore: (() => void)[] = [];

beforeEach(() => {
  restore.push(
    registerCommand('createShape', (doc, command, env) => {
      const parent = getContainer(doc, command.parentId);
      const id = command.id ?? env.newId(command.shape.type);
      const base = { id, name: id, parentId: parent.id, visible: true, locked: false };
      const node: Node =
        command.shape.type === 'text'
          ? text(id, parent.id, { ...base, x: command.shape.x, y: command.shape.y, content: command.shape.content, ...(command.shape.width ? { width: command.shape.width, sizing: 'autoHeight' } : {}), ...(command.shape.height ? { height: command.shape.height } : {}), ...(command.shape.align ? { align: command.shape.align } : {}), ...(command.shape.sizing ? { sizing: command.shape.sizing } : {}) })
          : rect(id, parent.id, { ...base });
      const next = setChildren(putNodes(doc, [node]), parent.id, insertAt(parent.children, [id], command.index));
      return { doc: next, createdIds: [id] };
    }),
    registerCommand('updateNode', (doc, command) => {
      const node = getNode(doc, command.id);
      return { doc: putNodes(doc, [{ ...node, ...command.props } as Node]), createdIds: [] };
    }),
    registerCommand('translateNodes', (doc, command) => {
      const moved = command.ids
        .map((id) => getNode(doc, id))
        .filter((node): node is RectNode => node.type === 'rect')
        .map((node) => ({ ...node, x: node.x + command.dx, y: node.y + command.dy }));
      return { doc: putNodes(doc, moved), createdIds: [] };
    }),
    registerCommand('deleteNodes', (doc, command) => {
      let next = doc;
      for (const id of command.ids) {
        const node = getNode(next, id);
        const parent = getContainer(next, node.parentId);
        next = setChildren(removeNodes(next, [id]), parent.id, parent.children.filter((c) => c !== id));
      }
      return { doc: next, createdIds: [] };
    }),
    // Rebuilds the nodes map by hand instead of through the update primitives.
    registerCommand('setDocumentNote', (doc, command) => {
      let nodes = doc.nodes;
      for (const node of doc.nodes.values()) {
        if (node.type === 'text') nodes = nodes.set(node.id, { ...node, content: command.note });
        if (node.type === 'rect' && command.note === 'NaN') nodes = nodes.set(node.id, { ...node, x: Number.NaN });
      }
      return { doc: { ...doc, nodes }, createdIds: [] };
    }),
  );
});

afterEach(() => {
  while (restore.length > 0) restore.pop()?.();
});

const measuringEnv: CommandEnv = { ...randomIdEnv, text: fallbackMeasurer };

function applied(doc: Document, commands: unknown[], env: CommandEnv = measuringEnv): Document {
  const result = applyCommands(doc, commands, env);
  if (!result.ok) throw new Error(result.error.message);
  return result.doc;
}

describe('all or nothing', () => {
  it('reports the failing command index and keeps the document given', () => {
    const doc = sampleDocument();
    const snapshot = JSON.stringify(doc);
    const result = applyCommands(doc, [
      { type: 'translateNodes', ids: ['r1'], dx: 5, dy: 0 },
      { type: 'updateNode', id: 'zz', props: { x: 1 } },
      { type: 'translateNodes', ids: ['r1'], dx: 5, dy: 0 },
    ]);
    expect(result).toEqual({
      ok: false,
      error: { code: 'not_found', message: 'ノード "zz" が見つかりません', hint: 'get_document で現在の id を確認してください', commandIndex: 1 },
    });
    expect(JSON.stringify(doc)).toBe(snapshot);
  });

  it('reports a schema failure as invalid_input at its index', () => {
    const result = applyCommands(sampleDocument(), [{ type: 'translateNodes', ids: ['r1'], dx: 1, dy: 1 }, { type: 'translateNodes', ids: [] }]);
    expect(result).toEqual({
      ok: false,
      error: { code: 'invalid_input', message: 'コマンドの形式が正しくありません: ids: Invalid input; dx: Invalid input; dy: Invalid input', commandIndex: 1 },
    });
  });

  it.each<[string, () => never, string]>([
    ['an Error', () => { throw new Error('boom'); }, '内部エラー: boom'],
    ['a thrown text', () => { throw 'boom'; }, '内部エラー: boom'],
  ])('turns %s inside a command into an internal constraint error', (_label, fault, message) => {
    restore.push(registerCommand('ungroup', fault));
    const result = applyCommands(sampleDocument(), [{ type: 'ungroup', ids: ['g1'] }]);
    expect(result).toEqual({ ok: false, error: { code: 'constraint', message, commandIndex: 0 } });
  });

  it('refuses a valid command without an implementation cleanly', () => {
    const result = applyCommands(sampleDocument(), [{ type: 'booleanNodes', ids: ['r1'], operation: 'unite' }]);
    expect(result.ok).toBe(false);
    if (!result.ok) expect(result.error).toMatchObject({ code: 'constraint', commandIndex: 0 });
  });
});

describe('a successful batch', () => {
  it('answers the very document for an empty batch and for a batch that changes nothing', () => {
    const doc = sampleDocument();
    expect(applyCommands(doc, [])).toEqual({ ok: true, doc, createdIds: [] });
    const result = applyCommands(doc, [{ type: 'translateNodes', ids: ['g1'], dx: 1, dy: 0 }]);
    expect(result.ok && result.doc).toBe(doc);
  });

  it('lets a later command use an id chosen earlier and reports it once', () => {
    const result = applyCommands(sampleDocument(), [
      { type: 'createShape', parentId: 'l1', id: 'mine', shape: { type: 'rect', x: 0, y: 0, width: 1, height: 1 } },
      { type: 'updateNode', id: 'mine', props: { opacity: 0.5 } },
    ]);
    expect(result.ok && result.createdIds).toEqual(['mine']);
    expect(result.ok && (result.doc.nodes.get('mine') as RectNode).opacity).toBe(0.5);
  });

  it('shares unchanged records and leaves the document given untouched over many writes', () => {
    const doc = sampleDocument();
    const next = applied(doc, [
      { type: 'translateNodes', ids: ['r1'], dx: 1, dy: 0 },
      { type: 'translateNodes', ids: ['r1'], dx: 1, dy: 0 },
      { type: 'createShape', parentId: 'l1', id: 'r3', shape: { type: 'rect', x: 0, y: 0, width: 1, height: 1 } },
    ]);
    expect((next.nodes.get('r1') as RectNode).x).toBe(2);
    expect((doc.nodes.get('r1') as RectNode).x).toBe(0);
    expect(doc.nodes.has('r3')).toBe(false);
    expect(next.nodes.get('r2')).toBe(doc.nodes.get('r2'));
    expect(next.nodes.get('g1')).toBe(doc.nodes.get('g1'));
  });

  it('draws a generated id again when it is already in use', () => {
    const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['rect_1']), rect('rect_1', 'l1')]);
    const result = applyCommands(
      doc,
      [
        { type: 'createShape', parentId: 'l1', shape: { type: 'rect', x: 0, y: 0, width: 1, height: 1 } },
        { type: 'createShape', parentId: 'l1', shape: { type: 'rect', x: 0, y: 0, width: 1, height: 1 } },
      ],
      deterministicEnv(),
    );
    expect(result.ok && result.createdIds).toEqual(['rect_2', 'rect_3']);
  });
});

describe('text re-layout', () => {
  const base = () => makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1')]);
  const createText = (shape: Record<string, unknown>) => ({ type: 'createShape', parentId: 'l1', id: 't', shape: { type: 'text', x: 100, y: 0, ...shape } });

  it('fails without a measurer and succeeds with one', () => {
    const command = createText({ content: 'ab' });
    expect(applyCommands(base(), [command], randomIdEnv)).toEqual({
      ok: false,
      error: { code: 'constraint', message: 'この環境では文字を扱えません（文字幅の計測が設定されていません）', commandIndex: 0 },
    });
    expect(applied(base(), [command]).nodes.get('t')).toMatchObject({ x: 100, width: 16, height: 24 });
  });

  it('keeps the right edge of a right-aligned autoWidth text as its content changes', () => {
    const created = applied(base(), [createText({ content: 'abcd', align: 'right' })]);
    expect(created.nodes.get('t')).toMatchObject({ x: 100, width: 32 });
    const shorter = applied(created, [{ type: 'updateNode', id: 't', props: { content: 'ab' } }]);
    expect(shorter.nodes.get('t')).toMatchObject({ x: 116, width: 16 });
    const longer = applied(shorter, [{ type: 'updateNode', id: 't', props: { content: 'abcdef' } }]);
    expect(longer.nodes.get('t')).toMatchObject({ x: 100 - 16, width: 48 });
  });

  it('keeps the centre of a centred autoWidth text', () => {
    const created = applied(base(), [createText({ content: 'abcd', align: 'center' })]);
    const shorter = applied(created, [{ type: 'updateNode', id: 't', props: { content: 'ab' } }]);
    expect((shorter.nodes.get('t') as TextNode).x).toBe(108);
  });

  it('gives an autoHeight text the height of its wrapped lines and never touches a fixed one', () => {
    const wrapped = applied(base(), [createText({ content: 'あいう', width: 32 })]);
    expect(wrapped.nodes.get('t')).toMatchObject({ width: 32, height: 48 });
    const fixed = applied(base(), [createText({ content: 'あいう', width: 5, height: 5, sizing: 'fixed' })], randomIdEnv);
    expect(fixed.nodes.get('t')).toMatchObject({ width: 5, height: 5 });
  });

  it('also re-lays out texts of a map rebuilt by hand', () => {
    const created = applied(base(), [createText({ content: 'ab' })]);
    const changed = applied(created, [{ type: 'setDocumentNote', note: 'abcd' }]);
    expect((changed.nodes.get('t') as TextNode).width).toBe(32);
  });
});

describe('clip masks', () => {
  const clipped = () =>
    makeDocument(
      [artboard('a1', ['l1'])],
      [layer('l1', 'a1', ['g1', 'r9']), group('g1', 'l1', ['r1', 'mask'], { clipMaskId: 'mask' }), rect('r1', 'g1'), rect('mask', 'g1'), rect('r9', 'l1')],
    );

  it('removes the mask key in the batch that deletes the mask', () => {
    const first = applied(clipped(), [{ type: 'translateNodes', ids: ['r9'], dx: 1, dy: 0 }]);
    expect((first.nodes.get('g1') as { clipMaskId?: string }).clipMaskId).toBe('mask');
    const next = applied(first, [{ type: 'deleteNodes', ids: ['mask'] }]);
    expect(Object.hasOwn(next.nodes.get('g1')!, 'clipMaskId')).toBe(false);
  });

  it('removes a mask that never held on the first command applied to a document read from a file', () => {
    const doc = clipped();
    const read: Document = { ...doc, nodes: doc.nodes.set('g1', { ...(doc.nodes.get('g1') as object), clipMaskId: 'gone' } as Node) };
    const next = applied(read, [{ type: 'translateNodes', ids: ['r9'], dx: 1, dy: 0 }]);
    expect(Object.hasOwn(next.nodes.get('g1')!, 'clipMaskId')).toBe(false);
  });
});

describe('non-finite results', () => {
  it.each([
    ['through the update primitives', [{ type: 'translateNodes', ids: ['r2'], dx: 1, dy: 0 }, { type: 'translateNodes', ids: ['r1'], dx: 1.7e308, dy: 0 }], 1],
    ['in a map rebuilt by hand', [{ type: 'setDocumentNote', note: 'NaN' }], 0],
  ])('fail the batch with constraint %s', (_label, commands, commandIndex) => {
    // Stored far out (a file may hold any finite number), so one more step overflows.
    const doc = sampleDocument();
    const far: Document = { ...doc, nodes: doc.nodes.set('r1', { ...(doc.nodes.get('r1') as RectNode), x: 1.7e308 }) };
    const result = applyCommands(far, commands);
    expect(result).toEqual({ ok: false, error: { code: 'constraint', message: '計算結果が有限の数値になりません（"r1"）', commandIndex } });
  });
});

describe('createDocumentWithArtboard', () => {
  it('throws the report of a refused size as a CommandError', () => {
    const call = () => createDocumentWithArtboard('doc_x', '無題', 0, 100);
    expect(call).toThrow(CommandError);
    expect(call).toThrow('コマンドの形式が正しくありません: width: 0 より大きい値を指定してください');
  });

  it('applies createArtboard to an empty document', () => {
    restore.push(
      registerCommand('createArtboard', (doc, command, env) => {
        const aid = env.newId('artboard');
        const lid = env.newId('layer');
        const withLayer = putNodes(doc, [layer(lid, aid)]);
        return {
          doc: { ...withLayer, artboardOrder: [aid], artboards: { [aid]: artboard(aid, [lid], { width: command.width, height: command.height }) } },
          createdIds: [aid, lid],
        };
      }),
    );
    const doc = createDocumentWithArtboard('doc_x', '無題', 800, 600, deterministicEnv());
    expect(doc).toMatchObject({ id: 'doc_x', name: '無題', artboardOrder: ['artboard_1'], artboards: { artboard_1: { width: 800, children: ['layer_1'] } } });
  });
});

import { describe, expect, it } from 'vitest';
import { LONG_TEXT } from '../shell/bridge';
import { indentedJsonContent } from './indentedJson';
import { respondArgs, startMcpBridge, type McpBridgeServices } from './startMcpBridge';
import type { ToolResult } from './toolTypes';
import { fakeContext, resultValue, testStore } from './testToolContext';
import type { McpToolContext } from './toolContext';
import { toolDefinitions } from './toolDefinitions';

// A stand-in for the page's bridge: records commands and lets the test emit "mcp-request".
function fakeBridge(
  makeContext: McpBridgeServices['makeContext'],
  failRegister = false,
  respond: () => unknown = () => null,
  grants: (id: number) => boolean = () => true,
) {
  const invoked: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  const applied: unknown[] = [];
  let handler: ((payload: unknown) => void) | null = null;
  let answered: () => void = () => undefined;
  let listeningAtRegister: boolean | null = null;
  const services: Partial<McpBridgeServices> = {
    async invoke(cmd, args) {
      if (cmd === 'mcp_register_tools') listeningAtRegister = handler !== null;
      if (cmd === 'mcp_register_tools' && failRegister) throw '内部状態が壊れています';
      invoked.push({ cmd, args });
      if (cmd === 'mcp_grant') return grants(args.id as number);
      if (cmd === 'mcp_respond') {
        answered();
        return respond();
      }
      return null;
    },
    async listen(event, listener) {
      expect(event).toBe('mcp-request');
      handler = listener;
      return () => {
        handler = null;
      };
    },
    makeContext,
    applyAnswered: (answer) => applied.push(answer),
  };
  const responses = () => invoked.filter((i) => i.cmd === 'mcp_respond').map((i) => i.args as { id: number; result: { content: Array<{ type: string; text?: string }>; isError?: boolean } });
  return {
    services,
    invoked,
    applied,
    responses,
    emit: (payload: unknown) => handler?.(payload),
    listening: () => handler !== null,
    listeningAtRegister: () => listeningAtRegister,
    nextAnswer: () => new Promise<void>((resolve) => (answered = resolve)),
  };
}

describe('startMcpBridge', () => {
  it('listens before it registers the tools, and stops listening when asked', async () => {
    // A call may arrive as soon as the tools are registered: the listener must already be there.
    const bridge = fakeBridge(() => fakeContext(null));
    const stop = await startMcpBridge(bridge.services);
    expect(bridge.invoked[0]).toEqual({ cmd: 'mcp_register_tools', args: { tools: toolDefinitions } });
    expect(bridge.listeningAtRegister()).toBe(true);
    expect(bridge.listening()).toBe(true);
    stop();
    expect(bridge.listening()).toBe(false);
  });

  it('rejects and leaves no listener when the tools cannot be registered', async () => {
    const bridge = fakeBridge(() => fakeContext(null), true);
    await expect(startMcpBridge(bridge.services)).rejects.toBe('内部状態が壊れています');
    expect(bridge.listening()).toBe(false);
  });

  it('answers overlapping requests each with its own id, a slow tool not holding back a fast one', async () => {
    let release: (value: string) => void = () => undefined;
    const slowSnapshot = new Promise<string>((resolve) => (release = resolve));
    const store = testStore();
    const contexts: McpToolContext[] = [];
    const bridge = fakeBridge((grantChange) => {
      const context = fakeContext(store, { rasterize: () => slowSnapshot, grantChange });
      contexts.push(context);
      return context;
    });
    await startMcpBridge(bridge.services);

    const fastAnswered = bridge.nextAnswer();
    bridge.emit({ id: 7, name: 'get_snapshot', arguments: {} });
    bridge.emit({ id: 8, name: 'undo', arguments: {} });
    await fastAnswered;
    expect(bridge.responses().map((r) => r.id)).toEqual([8]);

    const slowAnswered = bridge.nextAnswer();
    release('UE5H');
    await slowAnswered;
    const [undo, snapshot] = bridge.responses();
    expect(resultValue(undo.result)).toEqual({ ok: false, canUndo: false, canRedo: false });
    expect(snapshot).toMatchObject({ id: 7, result: { content: [{ type: 'image', data: 'UE5H' }, { type: 'text' }] } });
    expect(contexts).toHaveLength(2);
  });

  it.each([
    ['commits once the core grants its own call', true, { ok: true, createdIds: ['rect_1'] }, 1],
    ['changes nothing when the core refuses', false, { error: 'アプリが 30 秒以内に答えられませんでした（処理に時間がかかっているか、アプリが止まっています）' }, 0],
  ])('%s', async (_, granted, answer, steps) => {
    const store = testStore();
    const bridge = fakeBridge((grantChange, callId) => fakeContext(store, { grantChange, exportFile: async () => String(callId) }), false, () => null, () => granted);
    await startMcpBridge(bridge.services);
    const answered = bridge.nextAnswer();
    const rect = { type: 'createShape', parentId: 'layer_1', shape: { type: 'rect', x: 0, y: 0, width: 5, height: 5 } };
    bridge.emit({ id: 12, name: 'apply_commands', arguments: { commands: [rect] } });
    await answered;
    expect(bridge.invoked.filter((i) => i.cmd === 'mcp_grant')).toEqual([{ cmd: 'mcp_grant', args: { id: 12 } }]);
    expect(resultValue(bridge.responses()[0].result)).toMatchObject(answer);
    expect(store.getState().history.past).toHaveLength(steps);
  });

  const end = { call: { seq: 4, atMs: 1, tool: 'undo', client: null, outcome: 'ok' } };
  it.each([
    ['the call\'s end that mcp_respond answers', () => end, [end]],
    ['a late call\'s null as it came', () => null, [null]],
    ['nothing when mcp_respond fails', () => Promise.reject('bridge transport failed'), []],
  ])('hands the kept status %s', async (_, respond, applied) => {
    const bridge = fakeBridge(() => fakeContext(null), false, respond);
    await startMcpBridge(bridge.services);
    const answered = bridge.nextAnswer();
    bridge.emit({ id: 4, name: 'undo', arguments: {} });
    await answered;
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(bridge.applied).toEqual(applied);
  });

  it.each([
    ['sends its stages with the answer when the request asks', true, 5],
    ['sends none otherwise', undefined, null],
  ])('%s', async (_, stages, count) => {
    const bridge = fakeBridge(() => fakeContext(null));
    await startMcpBridge(bridge.services);
    const answered = bridge.nextAnswer();
    bridge.emit({ id: 5, name: 'undo', arguments: {}, stages });
    await answered;
    const sent = (bridge.responses()[0] as { stages?: number[] }).stages;
    if (count === null) expect(sent).toBeUndefined();
    else {
      expect(sent).toHaveLength(count);
      expect(sent!.every((value) => Number.isFinite(value) && value >= 0)).toBe(true);
    }
  });

  it('answers a failure outside the tool as plain text', async () => {
    const bridge = fakeBridge(() => {
      throw new Error('文脈を作れません');
    });
    await startMcpBridge(bridge.services);
    const answered = bridge.nextAnswer();
    bridge.emit({ id: 1, name: 'undo', arguments: {} });
    await answered;
    expect(bridge.responses()).toEqual([{ id: 1, result: { content: [{ type: 'text', text: '内部エラー: Error: 文脈を作れません' }], isError: true } }]);
  });
});

describe('respondArgs', () => {
  const long = 'x'.repeat(LONG_TEXT);
  const image = { type: 'image' as const, data: long, mimeType: 'image/png' as const };
  it.each([
    ['a short text stays in the result', { content: [{ type: 'text' as const, text: 'x'.repeat(LONG_TEXT - 1) }] }, null],
    ['a long first text goes apart', { content: [{ type: 'text' as const, text: long }] }, long],
    ['a failure keeps its flag and its other items', { content: [{ type: 'text' as const, text: long }, image], isError: true as const }, long],
    ['an image first stays', { content: [image, { type: 'text' as const, text: long }] }, null],
  ])('%s', (_label, result: ToolResult, apart) => {
    const args = respondArgs(7, result);
    expect(args.id).toBe(7);
    expect(args.longText ?? null).toBe(apart);
    // The core puts the text back as the first item's: the agent reads the same result.
    const back = structuredClone(args.result) as ToolResult;
    if (typeof args.longText === 'string') {
      expect(back.content[0]).toEqual({ type: 'text', text: '' });
      (back.content[0] as { text: string }).text = args.longText;
    }
    expect(back).toEqual(result);
  });

  it.each([
    ['short', { a: 1 }],
    ['long', { name: '文書 "1"', layers: [{ id: 's1', children: [] }], pad: 'x'.repeat(LONG_TEXT) }],
  ])('sends a %s text made from compact JSON as that text, for the core to indent', (_label, value) => {
    const compact = JSON.stringify(value);
    const result: ToolResult = { content: [indentedJsonContent(compact), image], isError: true };
    const args = respondArgs(7, result);
    expect(args.longJson).toBe(compact);
    expect(args.longText).toBeUndefined();
    expect(structuredClone(args.result)).toEqual({ content: [{ type: 'text', text: '' }, image], isError: true });
  });
});

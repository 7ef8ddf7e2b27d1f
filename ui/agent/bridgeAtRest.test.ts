// The agent is answered while the home screen rests: the bridge registers its tools and answers
// the listing tools without the editor's half or the path engine, which stay unloaded until a
// tool needs them.

import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransportForTests } from '../shell/bridge';
import { startMcpBridge } from './startMcpBridge';

const loaded = vi.hoisted(() => new Set<string>());

vi.mock('paper', async (importOriginal) => {
  loaded.add('path engine');
  return importOriginal();
});
vi.mock('../editor/editorParts', async (importOriginal) => {
  loaded.add("editor's half");
  return importOriginal();
});

const posterSummary = { id: 'doc_poster', name: 'ポスター', artboards: 2 };

// The core's side: the storage and font commands answer; every call is recorded.
function fakeCore() {
  const commands: string[] = [];
  const responses: Array<{ id: number; result: { content: Array<{ text?: string }>; isError?: boolean } }> = [];
  let deliver: (event: string, payload: unknown) => void = () => undefined;
  let answered: () => void = () => undefined;
  setTransportForTests({
    async invoke(cmd, args) {
      commands.push(cmd);
      switch (cmd) {
        case 'storage_list':
          return [{ fileName: 'poster.vdraw.json', modifiedMs: Date.UTC(2026, 0, 2), summary: posterSummary }];
        case 'fonts_list':
          return [{ family: 'Noto Sans CJK JP', otherNames: ['Noto Sans CJK JP'], weights: [400, 700] }];
        case 'mcp_respond':
          responses.push(args as (typeof responses)[number]);
          answered();
          return null;
        default:
          return null;
      }
    },
    ask: async () => false,
    startEvents: (next) => (deliver = next),
  });
  return {
    commands,
    async call(id: number, name: string, args: Record<string, unknown> = {}) {
      const done = new Promise<void>((resolve) => (answered = resolve));
      deliver('mcp-request', { id, name, arguments: args });
      await done;
      const response = responses.find((r) => r.id === id)!;
      return { isError: response.result.isError ?? false, value: JSON.parse(response.result.content[0].text ?? 'null') };
    },
  };
}

afterEach(() => setTransportForTests(null));

describe('the agent bridge at rest', () => {
  it('registers its tools before the editor’s half or the path engine has loaded', async () => {
    const core = fakeCore();
    const stop = await startMcpBridge();
    expect(core.commands).toContain('mcp_register_tools');
    expect([...loaded]).toEqual([]);
    stop();
  });

  it.each([
    ['list_documents', {}, { documents: [{ fileName: 'poster.vdraw.json', modifiedAt: '2026-01-02T00:00:00.000Z', name: 'ポスター', artboards: 2, open: false }], legacy: [] }],
    ['list_fonts', { query: 'noto' }, { count: 1, fonts: [{ family: 'Noto Sans CJK JP', otherNames: ['Noto Sans CJK JP'], weights: [400, 700] }] }],
  ])('answers %s with neither of them loaded', async (name, args, expected) => {
    const core = fakeCore();
    const stop = await startMcpBridge();
    const answer = await core.call(1, name, args);
    expect(answer).toEqual({ isError: false, value: expected });
    expect([...loaded]).toEqual([]);
    stop();
  });
});

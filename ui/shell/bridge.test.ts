import { afterEach, describe, expect, it } from 'vitest';
import { invokeCommand, listenEvent, setTransportForTests, type Transport } from './bridge';
import { storageApi } from '../document/storageApi';

function fakeTransport(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  let deliver: (event: string, payload: unknown) => void = () => {};
  const transport: Transport = {
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      const answer = answers[cmd];
      if (!answer) throw `Command ${cmd} not found`;
      return answer(args);
    },
    async ask() {
      return true;
    },
    startEvents(d) {
      deliver = d;
    },
  };
  return { transport, calls, emit: (event: string, payload: unknown) => deliver(event, payload) };
}

afterEach(() => setTransportForTests(null));

describe('invokeCommand', () => {
  it('defaults the arguments to an empty object and resolves with the answer', async () => {
    const fake = fakeTransport({ storage_dir: () => '/docs' });
    setTransportForTests(fake.transport);
    await expect(invokeCommand('storage_dir')).resolves.toBe('/docs');
    expect(fake.calls).toEqual([{ cmd: 'storage_dir', args: {} }]);
  });

  it('rejects with the plain error text, not an error object', async () => {
    setTransportForTests(fakeTransport({}).transport);
    const rejection = await invokeCommand('nope').catch((e: unknown) => e);
    expect(rejection).toBe('Command nope not found');
  });
});

describe('listenEvent', () => {
  it('delivers payloads to listeners of that event until they unlisten', async () => {
    const fake = fakeTransport({});
    setTransportForTests(fake.transport);
    const seen: unknown[] = [];
    const other: unknown[] = [];
    const stop = await listenEvent('mcp-status', (e) => seen.push(e.payload));
    await listenEvent('mcp-request', (e) => other.push(e.payload));
    fake.emit('mcp-status', { running: true });
    stop();
    fake.emit('mcp-status', { running: false });
    expect(seen).toEqual([{ running: true }]);
    expect(other).toEqual([]);
  });

  it('keeps delivering to the other listeners when one throws', async () => {
    const fake = fakeTransport({});
    setTransportForTests(fake.transport);
    const seen: unknown[] = [];
    const quiet = console.error;
    console.error = () => {};
    try {
      await listenEvent('e', () => {
        throw new Error('listener fault');
      });
      await listenEvent('e', (e) => seen.push(e.payload));
      fake.emit('e', 1);
    } finally {
      console.error = quiet;
    }
    expect(seen).toEqual([1]);
  });
});

describe('storageApi', () => {
  it.each([
    ['dir', [], 'storage_dir', {}],
    ['list', [], 'storage_list', {}],
    ['read', ['a.vdraw.json'], 'storage_read', { fileName: 'a.vdraw.json' }],
    ['write', ['a.vdraw.json', '{}'], 'storage_write', { fileName: 'a.vdraw.json', content: '{}' }],
    ['create', ['メモ', '{}'], 'storage_create', { name: 'メモ', content: '{}' }],
    ['rename', ['a.vdraw.json', 'b'], 'storage_rename', { fileName: 'a.vdraw.json', name: 'b' }],
    ['trash', ['a.vdraw.json'], 'storage_trash', { fileName: 'a.vdraw.json' }],
  ] as const)('%s calls %s with camelCase keys', async (operation, args, cmd, expected) => {
    const fake = fakeTransport({ [cmd]: () => null });
    setTransportForTests(fake.transport);
    await (storageApi[operation] as (...a: string[]) => Promise<unknown>)(...args);
    expect(fake.calls).toEqual([{ cmd, args: expected }]);
  });
});

import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { openSession, type Session } from './harness';

let session: Session;

beforeAll(async () => {
  session = await openSession();
}, 60_000);

afterAll(async () => {
  await session?.close();
});

// Runs a command from inside the page through its own bridge client.
async function pageInvoke(cmd: string, args?: Record<string, unknown>): Promise<{ ok?: unknown; err?: unknown }> {
  return session.page.evaluate(
    async ([cmd, args]) => {
      const t = (globalThis as unknown as { __vdTest: { invokeCommand: (c: string, a?: unknown) => Promise<unknown> } }).__vdTest;
      try {
        return { ok: await t.invokeCommand(cmd as string, args as Record<string, unknown> | undefined) };
      } catch (e) {
        return { err: e };
      }
    },
    [cmd, args] as const,
  );
}

describe('the page drives the storage commands of the real core', () => {
  it('creates, lists, reads, writes, renames and trashes documents on disk', async () => {
    expect(await pageInvoke('storage_dir')).toEqual({ ok: session.dataDir });

    const created = await pageInvoke('storage_create', { name: 'メモ', content: '{"v":1}\n' });
    expect(created).toEqual({ ok: 'メモ.vdraw.json' });
    expect(readFileSync(join(session.dataDir, 'メモ.vdraw.json'), 'utf8')).toBe('{"v":1}\n');

    expect(await pageInvoke('storage_create', { name: 'メモ', content: '{}' })).toEqual({ ok: 'メモ 2.vdraw.json' });

    const listed = (await pageInvoke('storage_list')).ok as Array<{ fileName: string; modifiedMs: number }>;
    expect(listed.map((e) => e.fileName).sort()).toEqual(['メモ 2.vdraw.json', 'メモ.vdraw.json']);
    expect(Object.keys(listed[0])).toEqual(['fileName', 'modifiedMs', 'summary', 'failure', 'stamp']);
    // Neither text is a document: the core says so in the page's words, and nothing is left to read.
    expect(listed.map((e) => (e as { summary?: unknown }).summary)).toEqual([null, null]);
    expect(listed.map((e) => (e as { failure?: unknown }).failure)).toEqual(['文書の形式が正しくありません: version: Invalid input', '文書の形式が正しくありません: version: Invalid input']);

    // A write naming no version of a file that exists is refused as a conflict; named, it answers
    // the written file's stamp, which holds the key the next listing gives it.
    expect(await pageInvoke('storage_write', { fileName: 'メモ.vdraw.json', content: '{"v":2}\n' })).toEqual({ ok: { conflict: true } });
    const seen = ((await pageInvoke('storage_read_kept', { fileName: 'メモ.vdraw.json' })).ok as { stamp: string }).stamp;
    const written = (await pageInvoke('storage_write', { fileName: 'メモ.vdraw.json', content: '{"v":2}\n', stamp: seen })).ok as string;
    expect(written).toMatch(/^e1:/);
    const relisted = (await pageInvoke('storage_list')).ok as Array<{ fileName: string; stamp: string }>;
    expect(written.split(':').slice(1, 6).join('-')).toBe(relisted.find((e) => e.fileName === 'メモ.vdraw.json')!.stamp);
    expect(await pageInvoke('storage_read', { fileName: 'メモ.vdraw.json' })).toEqual({ ok: '{"v":2}\n' });

    expect(await pageInvoke('storage_rename', { fileName: 'メモ.vdraw.json', name: '図 1' })).toEqual({ ok: '図 1.vdraw.json' });
    expect(existsSync(join(session.dataDir, 'メモ.vdraw.json'))).toBe(false);
    expect(readFileSync(join(session.dataDir, '図 1.vdraw.json'), 'utf8')).toBe('{"v":2}\n');

    expect(await pageInvoke('storage_trash', { fileName: '図 1.vdraw.json' })).toEqual({ ok: null });
    expect(existsSync(join(session.dataDir, '図 1.vdraw.json'))).toBe(false);
    const trashed = readdirSync(join(session.dataDir, '.trash'));
    expect(trashed).toHaveLength(1);
    expect(trashed[0]).toMatch(/^\d+-図 1\.vdraw\.json$/);
  });

  it('writes and reads back a long document text through the page unchanged', async () => {
    const text = `{\n  "name": "写真 \\"1\\"\\u2028",\n  "data": "${'QUJD'.repeat(50_000)}"\n}\n`;
    expect(await pageInvoke('storage_write', { fileName: '長い.vdraw.json', content: text })).toEqual({ ok: expect.any(String) });
    expect(readFileSync(join(session.dataDir, '長い.vdraw.json'), 'utf8')).toBe(text);
    expect(await pageInvoke('storage_read', { fileName: '長い.vdraw.json' })).toEqual({ ok: text });
  });

  it('writes a text in pieces naming long texts the core keeps from a read or was sent', async () => {
    const photo = 'QUJD'.repeat(20_000);
    const sent = 'eHl6'.repeat(20_000);
    const text = `{\n  "name": "写真",\n  "data": "${photo}"\n}\n`;
    const first = (await pageInvoke('storage_write', { fileName: '写真.vdraw.json', content: text })).ok;
    // Read for editing, the picture comes beside the rest of the text, which is the same JSON in ASCII.
    const read = (await pageInvoke('storage_read_kept', { fileName: '写真.vdraw.json' })).ok as { text: string; tag: string; strings: string[]; stamp: string };
    expect(typeof first).toBe('string');
    expect(read.strings).toEqual([photo]);
    expect(read.tag).toMatch(/^long_[0-9a-f]+$/);
    expect(read.text).toBe(text.replace('写真', '\\u5199\\u771f').replace(photo, `\\u0000${read.tag}:0`));
    const photoKey = createHash('sha256').update(photo).digest('hex');
    const sentKey = createHash('sha256').update(sent).digest('hex');
    const unknownKey = createHash('sha256').update('never sent').digest('hex');

    const pieces = ['{"a": "', { kept: photoKey }, '", "b": "', { kept: sentKey }, '", "c": "', { kept: unknownKey }, '"}\n'];
    // The read's texts are kept just after it answers.
    await vi.waitFor(async () => expect(await pageInvoke('storage_write_pieces', { fileName: '写真.vdraw.json', pieces, stamp: read.stamp })).toEqual({ err: `kept text missing: ${sentKey},${unknownKey}` }));
    expect(readFileSync(join(session.dataDir, '写真.vdraw.json'), 'utf8')).toBe(text);

    expect(await pageInvoke('storage_keep_text', { text: sent })).toEqual({ ok: sentKey });
    const written = await pageInvoke('storage_write_pieces', { fileName: '写真.vdraw.json', pieces: pieces.slice(0, 4).concat(['"}\n']), stamp: read.stamp });
    expect(written).toEqual({ ok: expect.any(String) });
    expect(readFileSync(join(session.dataDir, '写真.vdraw.json'), 'utf8')).toBe(`{"a": "${photo}", "b": "${sent}"}\n`);
  });

  it.each([
    ['storage_read', { fileName: '../x.vdraw.json' }, '不正なファイル名です: ../x.vdraw.json'],
    ['storage_write', {}, 'command storage_write missing required key fileName'],
    ['storage_read', { fileName: 5 }, /^invalid args `fileName` for command `storage_read`: /],
    ['Storage_list', {}, 'Command Storage_list not found'],
  ] as const)('%s with %j rejects with its text', async (cmd, args, expected) => {
    const answer = await pageInvoke(cmd, args);
    expect(answer.ok).toBeUndefined();
    expect(typeof answer.err).toBe('string');
    if (typeof expected === 'string') expect(answer.err).toBe(expected);
    else expect(answer.err).toMatch(expected);
  });
});

describe('the harness transport', () => {
  it('refuses calls without the token', async () => {
    const origin = new URL(session.url).origin;
    const attempts: Array<Record<string, string>> = [{}, { Authorization: 'Bearer wrong' }, { Authorization: session.token }];
    for (const headers of attempts) {
      const response = await fetch(`${origin}/__bridge/invoke`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', ...headers },
        body: JSON.stringify({ cmd: 'storage_dir', args: {} }),
      });
      expect(response.status).toBe(401);
    }
  });

  it('serves the page shell for unknown paths, with a policy that gives scripts no remote network', async () => {
    const origin = new URL(session.url).origin;
    const response = await fetch(`${origin}/no/such/asset`);
    const body = await response.text();
    expect(body).toContain('<div id="root">');
    expect(body).toContain('lang="ja"');
    const policy = response.headers.get('content-security-policy') ?? '';
    expect(policy).toContain("script-src 'self'");
    expect(policy).not.toMatch(/https?:/);
  });

  it('answers the page\'s yes/no questions from the scripted answers, then no', async () => {
    const origin = new URL(session.url).origin;
    const queued = await fetch(`${origin}/__bridge/dialogs`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${session.token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ answers: [true, false] }),
    });
    expect(queued.status).toBe(200);
    const answers = await session.page.evaluate(async () => {
      const t = (globalThis as unknown as { __vdTest: { ask: (m: string) => Promise<boolean> } }).__vdTest;
      return [await t.ask('削除しますか？'), await t.ask('削除しますか？'), await t.ask('削除しますか？')];
    });
    expect(answers).toEqual([true, false, false]);
  });
});

// A second window whose MCP port is taken serves no agent: making the token anew is the serving
// instance's, so here the button is disabled with the reason and the bridge command refuses
// without touching the token file.

import { readFileSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { freePort, openSession, type Session } from './harness';

const NOT_SERVING = 'このウィンドウでは Claude との接続が動いていません。接続が動いているウィンドウで作り直すか、アプリを起動し直してください';

describe('a window whose MCP port is taken', () => {
  let holder: Server;
  let session: Session;

  beforeAll(async () => {
    const port = await freePort();
    holder = createServer();
    await new Promise<void>((done) => holder.listen(port, '127.0.0.1', done));
    session = await openSession({ args: ['--mcp-port', String(port)] });
  }, 60_000);

  afterAll(async () => {
    await session?.close();
    await new Promise((done) => holder?.close(done));
  });

  it('disables the rotate button with the reason and refuses the command, leaving the token file as it was', async () => {
    const tokenFile = join(session.configDir, 'mcp-token');
    const before = readFileSync(tokenFile, 'utf8');
    const written = statSync(tokenFile).mtimeMs;

    const rotate = session.page.getByRole('button', { name: 'トークンを作り直す…' });
    await rotate.waitFor();
    expect(await rotate.isDisabled()).toBe(true);
    expect(await rotate.getAttribute('title')).toBe(NOT_SERVING);

    expect(await session.invoke('mcp_rotate_token')).toEqual({ err: NOT_SERVING });
    expect(readFileSync(tokenFile, 'utf8')).toBe(before);
    expect(statSync(tokenFile).mtimeMs).toBe(written);
    expect(((await session.invoke('mcp_status')).ok as { token: string }).token).toBe(before);
  });
});

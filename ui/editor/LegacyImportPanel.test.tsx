// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LEGACY_PROJECTS_KEY } from '../document/legacyProjectsKey';
import { setTransportForTests, type Transport } from '../shell/bridge';
import { LegacyImportPanel } from './LegacyImportPanel';

const square = (x: number, data = '') => `<path d="M${x} 10 L${x + 10} 10 L${x + 10} 20 Z"${data}/>`;
const POSTER = {
  id: 'p1',
  name: '旧ポスター',
  updatedAt: '2024-01-02T00:00:00Z',
  paperData: `<svg><g>${square(10)}${square(40)}<path d="M5 5"/></g></svg>`,
  artboards: [{ id: 'a1', name: 'A1', x: 0, y: 0, width: 100, height: 100 }],
};

/** A core that creates documents (or refuses once with `refusal`) and records what it was given. */
function fakeCore(refusal: string | null = null) {
  const created: { name: string; content: string }[] = [];
  let refuse = refusal;
  const transport: Transport = {
    async invoke(cmd, args) {
      if (cmd !== 'storage_create_pieces') throw `unexpected ${cmd}`;
      if (refuse !== null) {
        const text = refuse;
        refuse = null;
        throw text;
      }
      created.push({ name: String(args.name), content: (args.pieces as string[]).join('') });
      return { fileName: `${String(args.name)}.vdraw.json`, stamp: 'S1' };
    },
    async ask() {
      return false;
    },
    startEvents() {},
  };
  setTransportForTests(transport);
  return created;
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  setTransportForTests(null);
  localStorage.clear();
});

describe('importing the previous version’s projects', () => {
  it.each([
    ['nothing stored', null],
    ['an empty list', '[]'],
  ])('shows nothing with %s', async (_, stored) => {
    if (stored !== null) localStorage.setItem(LEGACY_PROJECTS_KEY, stored);
    const { container } = render(<LegacyImportPanel onImported={vi.fn(async () => {})} />);
    await new Promise((done) => setTimeout(done, 0));
    expect(container.innerHTML).toBe('');
  });

  it('lists the readable projects, counts the broken ones, imports one as a new document and reloads the list', async () => {
    localStorage.setItem(LEGACY_PROJECTS_KEY, JSON.stringify([POSTER, { id: 'bad' }]));
    const created = fakeCore();
    const onImported = vi.fn(async () => {});
    render(<LegacyImportPanel onImported={onImported} />);
    // The reader loads on demand, which may take a while on a busy machine.
    expect((await screen.findByRole('alert', {}, { timeout: 15_000 })).textContent).toBe('1 件は形式が読めないため取り込めません');
    expect(screen.getByText('旧ポスター').className).toBe('legacy-name');
    expect(screen.getByText(/^アートボード 1・図形 \d+/).textContent).toMatch(/^アートボード 1・図形 3・/);

    fireEvent.click(screen.getByRole('button', { name: '取り込む' }));
    await screen.findByText('「旧ポスター.vdraw.json」として取り込みました。上の一覧から開けます。', {}, { timeout: 15_000 });
    expect(onImported).toHaveBeenCalledOnce();
    expect(created.map((c) => c.name)).toEqual(['旧ポスター']);
    const doc = JSON.parse(created[0].content);
    expect(doc.name).toBe('旧ポスター');
    expect(Object.values(doc.nodes as Record<string, { type: string }>).filter((n) => n.type === 'path')).toHaveLength(2);
    // The dot is left out and said so.
    expect(screen.getByText(/^⚠ 形のない図形/)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'もう一度取り込む' })).toBeTruthy();
    // The previous version's data stays where it was.
    expect(JSON.parse(localStorage.getItem(LEGACY_PROJECTS_KEY)!)).toHaveLength(2);
  });

  it('shows a refused import beside its project and lets the user try again', async () => {
    localStorage.setItem(LEGACY_PROJECTS_KEY, JSON.stringify([POSTER]));
    const created = fakeCore('保存フォルダに書き込めません');
    const onImported = vi.fn(async () => {});
    render(<LegacyImportPanel onImported={onImported} />);
    fireEvent.click(await screen.findByRole('button', { name: '取り込む' }, { timeout: 15_000 }));
    expect((await screen.findByRole('alert', {}, { timeout: 15_000 })).textContent).toBe('保存フォルダに書き込めません');
    expect(onImported).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'もう一度取り込む' }));
    await waitFor(() => expect(created).toHaveLength(1), { timeout: 15_000 });
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull(), { timeout: 15_000 });
    expect(onImported).toHaveBeenCalledOnce();
  });
});

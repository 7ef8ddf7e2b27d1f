import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type Transport, setTransportForTests } from '../shell/bridge';
import { type FontFaceData, type FontLoaderServices, createFontLoader, createInstalledFontTest, ensureFonts, fontFamilyList } from './fonts';
import { fakeContext } from './testCanvasContext';

const FACE = btoa('font bytes');

// A core stand-in: answers `fonts_face_data` from a table of families (else the core's error
// text), holding every answer until `release` so that concurrent callers overlap.
function stubCore(families: Record<string, string>) {
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  const pending: Array<() => void> = [];
  const transport: Transport = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      return new Promise((resolve, reject) => {
        pending.push(() => {
          const family = args.family as string;
          const data = Object.hasOwn(families, family) ? families[family] : undefined;
          if (cmd === 'fonts_face_data' && data !== undefined) resolve({ family, weight: 400, data } satisfies FontFaceData);
          else reject(`フォントが見つかりません: ${family}`);
        });
      });
    },
    ask: async () => false,
    startEvents: () => {},
  };
  const release = async () => {
    while (pending.length > 0) pending.shift()?.();
    await new Promise((r) => setTimeout(r, 0));
  };
  return { transport, calls, release };
}

describe('ensureFonts through the bridge', () => {
  const registered: Array<{ family: string; weight: string | undefined; bytes: number }> = [];

  beforeEach(() => {
    registered.length = 0;
    // The page's web-font services; Node has no canvas, so every face counts as missing.
    class FakeFontFace {
      constructor(
        readonly family: string,
        readonly source: Uint8Array,
        readonly descriptors: { weight?: string },
      ) {}
      async load() {
        if (this.source.length === 0) throw new DOMException('壊れたフォントです', 'SyntaxError');
        return this;
      }
    }
    vi.stubGlobal('FontFace', FakeFontFace);
    vi.stubGlobal('document', {
      fonts: { add: (f: FakeFontFace) => registered.push({ family: f.family, weight: f.descriptors.weight, bytes: f.source.length }) },
      createElement: () => ({ getContext: () => null }),
    });
  });

  afterEach(() => {
    vi.unstubAllGlobals();
    setTransportForTests(null);
  });

  it('shares one fetch between concurrent callers and registers the face under the requested weight', async () => {
    const core = stubCore({ 'Shared A': FACE });
    setTransportForTests(core.transport);
    const first = ensureFonts([{ family: 'Shared A', weight: 700 }]);
    const second = ensureFonts([{ family: 'Shared A', weight: 700 }]);
    await core.release();
    expect(await Promise.all([first, second])).toEqual([[], []]);
    expect(core.calls).toEqual([{ cmd: 'fonts_face_data', args: { family: 'Shared A', weight: 700 } }]);
    // The core answered weight 400 (its nearest); the face is still the requested 700.
    expect(registered).toEqual([{ family: 'Shared A', weight: '700', bytes: 'font bytes'.length }]);
    expect(await ensureFonts([{ family: 'Shared A', weight: 700 }])).toEqual([]);
    expect(core.calls).toHaveLength(1);
  });

  it('keeps a failure with its notice, answers it again and never fetches that face again', async () => {
    const core = stubCore({ 'Broken B': '', 'Bad Base64 B': '@@@' });
    setTransportForTests(core.transport);
    const asked = [
      { family: 'Missing B', weight: 400 },
      { family: 'Broken B', weight: 500 },
      { family: 'Bad Base64 B', weight: 400 },
    ];
    const first = ensureFonts(asked);
    await core.release();
    const notices = await first;
    expect(notices[0]).toBe('フォント「Missing B」（400）を読み込めませんでした: フォントが見つかりません: Missing B');
    expect(notices[1]).toBe('フォント「Broken B」（500）を読み込めませんでした: 壊れたフォントです');
    expect(notices[2]).toMatch(/^フォント「Bad Base64 B」（400）を読み込めませんでした: .+/);
    expect(notices).toHaveLength(3);

    const again = ensureFonts([asked[2], { family: 'Missing B', weight: 400 }]);
    await core.release();
    expect(await again).toEqual([notices[2], notices[0]]);
    expect(core.calls).toHaveLength(3);
    expect(registered).toEqual([]);
  });

  it('answers only the notices of failed faces, in list order', async () => {
    const core = stubCore({ 'Good C': FACE });
    setTransportForTests(core.transport);
    const result = ensureFonts([
      { family: 'Gone C', weight: 400 },
      { family: 'Good C', weight: 400 },
      { family: 'Gone C', weight: 700 },
    ]);
    await core.release();
    expect((await result).map((n) => n.slice(0, n.indexOf('を')))).toEqual(['フォント「Gone C」（400）', 'フォント「Gone C」（700）']);
  });
});

describe('the face loader', () => {
  function services(overrides: Partial<FontLoaderServices> = {}) {
    const log: string[] = [];
    const all: FontLoaderServices = {
      isInstalled: () => false,
      fetchFace: async (r) => {
        log.push(`fetch ${r.family}|${r.weight}`);
        return { family: r.family, weight: r.weight, data: FACE };
      },
      registerFace: async (family, weight) => {
        log.push(`register ${family}|${weight}`);
      },
      invalidateMetrics: (family) => {
        log.push(`invalidate ${family}`);
      },
      ...overrides,
    };
    return { all, log };
  }

  it('leaves faces the web view already has alone', async () => {
    const { all, log } = services({ isInstalled: (family) => family === 'Have' });
    expect(await createFontLoader(all).ensureFonts([{ family: 'Have', weight: 400 }])).toEqual([]);
    expect(log).toEqual([]);
  });

  it('forgets the fallback metrics of a family once its face is registered', async () => {
    const { all, log } = services();
    await createFontLoader(all).ensureFonts([{ family: 'New', weight: 300 }]);
    expect(log).toEqual(['fetch New|300', 'register New|300', 'invalidate New']);
  });

  it('turns a throwing installed-font test into a notice rather than a rejection', async () => {
    const { all } = services({
      isInstalled: () => {
        throw new Error('測れません');
      },
    });
    expect(await createFontLoader(all).ensureFonts([{ family: 'X', weight: 400 }])).toEqual(['フォント「X」（400）を読み込めませんでした: 測れません']);
  });
});

describe('the installed-font test', () => {
  it('counts a family as installed only when it measures unlike the missing-family fallback', () => {
    let made = 0;
    const installed = createInstalledFontTest(() => {
      made++;
      return fakeContext((font) => (font.endsWith('"Known"') ? 1.5 : 1));
    });
    expect(installed('Known', 400)).toBe(true);
    expect(installed('Missing', 400)).toBe(false);
    expect(made).toBe(1);
  });

  it('counts a family the page registered faces of as installed only at those weights', () => {
    // The probe would call every weight of "Partly" installed: the canvas draws a missing weight
    // with the nearest registered face, so it measures unlike the fallback.
    const log: string[] = [];
    const registered = new Map([['Partly', new Set([700])]]);
    const installed = createInstalledFontTest(
      () => fakeContext((font) => (font.endsWith('"Partly"') || font.endsWith('"System"') ? 1.5 : 1), log),
      (family) => registered.get(family),
    );
    const cases: Array<[family: string, weight: number, expected: boolean]> = [
      ['Partly', 700, true],
      ['Partly', 400, false],
      ['Partly', 300, false],
      ['System', 400, true],
      ['Missing', 400, false],
    ];
    for (const [family, weight, expected] of cases) expect([family, weight, installed(family, weight)]).toEqual([family, weight, expected]);
    // The probe decides only for the families the page registered nothing of.
    expect(log.some((entry) => entry.includes('"Partly"'))).toBe(false);
    registered.set('Partly', new Set([700, 400]));
    expect(installed('Partly', 400)).toBe(true);
  });

  it('counts every face as missing without a probe context', () => {
    expect(createInstalledFontTest(() => null)('Anything', 400)).toBe(false);
  });
});

describe('the family list', () => {
  afterEach(() => setTransportForTests(null));

  it('is asked of the core once per page and is empty after a failure', async () => {
    const core = stubCore({});
    setTransportForTests(core.transport);
    const first = fontFamilyList();
    const second = fontFamilyList();
    await core.release();
    expect(await first).toEqual([]);
    expect(await second).toEqual([]);
    expect(await fontFamilyList()).toEqual([]);
    expect(core.calls).toEqual([{ cmd: 'fonts_list', args: {} }]);
  });
});

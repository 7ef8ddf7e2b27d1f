// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { artboard, layer, makeDocument, text } from '../document/testFixtures';
import { ensureFonts } from '../render/fonts';
import { prepareDocument } from './editorParts';

vi.mock('../render/fonts', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../render/fonts')>()),
  ensureFonts: vi.fn(),
}));

// Laying text out needs a canvas to measure with; the notices do not.
vi.mock('../document/relayoutText', () => ({ relayoutAllText: (doc: unknown) => doc }));

const loader = vi.mocked(ensureFonts);

function withTexts(...faces: [string, number][]) {
  const texts = faces.map(([fontFamily, fontWeight], i) => text(`t${i}`, 'l', { fontFamily, fontWeight }));
  return makeDocument([artboard('a', ['l'])], [layer('l', 'a', texts.map((t) => t.id)), ...texts]);
}

beforeEach(() => loader.mockReset());

describe('the notices when a document opens', () => {
  it.each<[string, string | undefined, string[], string | undefined]>([
    ['no notice and every face loaded', undefined, [], undefined],
    ['the opening notice alone', 'Claude が「表」を開きました', [], 'Claude が「表」を開きました'],
    ['a face that failed, alone', undefined, ['フォント「幻」（700）を読み込めませんでした: なし'], 'フォント「幻」（700）を読み込めませんでした: なし'],
    [
      'the opening notice first, then each failed face on its own line',
      'Claude が「表」を開きました',
      ['フォント「幻」（700）を読み込めませんでした: なし', 'フォント「霧」（400）を読み込めませんでした: なし'],
      'Claude が「表」を開きました\nフォント「幻」（700）を読み込めませんでした: なし\nフォント「霧」（400）を読み込めませんでした: なし',
    ],
  ])('%s', async (_, notice, failures, expected) => {
    loader.mockResolvedValue(failures);
    const prepared = await prepareDocument(withTexts(['幻', 700], ['霧', 400]), notice);
    expect(prepared.notice).toBe(expected);
  });

  it('asks for each face the document’s texts use', async () => {
    loader.mockResolvedValue([]);
    await prepareDocument(withTexts(['幻', 700], ['霧', 400], ['幻', 700]));
    const asked = loader.mock.calls[0][0].map(({ family, weight }) => `${family} ${weight}`);
    expect([...new Set(asked)].sort()).toEqual(['幻 700', '霧 400']);
  });
});

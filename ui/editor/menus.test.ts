import { describe, expect, it } from 'vitest';
import { makeDocument } from '../document/testFixtures';
import { guide, storeOf, twoArtboards } from './actionTestKit';
import type { EditorStore } from './editorStore';
import { buildMenus, MENU_TITLES, type Menu, type MenuItem } from './menus';

function items(menus: Menu[]): MenuItem[] {
  return menus.flatMap((menu) => menu.entries.filter((entry): entry is MenuItem => entry !== 'separator'));
}

function enabledLabels(store: EditorStore, copied = false): string[] {
  return items(buildMenus(store.getState(), copied))
    .filter((entry) => entry.enabled)
    .map((entry) => entry.label);
}

const ALWAYS = ['ホームに戻る', '保存', '画像を配置…', '書き出し…', '印刷…', '終了', 'すべて選択', '全体を表示', '拡大', '縮小'];
const ADD_GUIDES = ['三分割', '黄金比', '白銀比', '黄金螺旋', '白銀の渦', '対角線と垂線'].map((label) => `構図ガイドを追加（${label}）`);
const REORDER = ['最前面へ', '前面へ', '背面へ', '最背面へ'];
const BOOLEANS = ['合体（最前面の色）', '前面で型抜き（最背面から前面を引く）', '交差（重なった部分だけ残す）', '中マド（重なった部分を抜く）', '分割（重なりで切り分ける）'];
const IMAGE = ['画像トレース（白黒）', '画像トレース（少ない色）', '画像トレース（多い色）', '4 隅を動かす（遠近）'];

describe('buildMenus', () => {
  it('has five menus with the shortcut glyphs as written', () => {
    const menus = buildMenus(storeOf(twoArtboards()).getState(), false);
    expect(menus.map((menu) => menu.title)).toEqual([...MENU_TITLES]);
    const shortcuts = Object.fromEntries(items(menus).map((entry) => [entry.label, entry.shortcut]));
    expect(shortcuts).toMatchObject({
      保存: 'Ctrl+S',
      やり直す: 'Ctrl+Shift+Z',
      削除: 'Delete',
      選択を解除: 'Esc',
      グループの中を編集: 'ダブルクリック',
      最前面へ: 'Ctrl+Shift+]',
      切り抜きを解除: 'Ctrl+Alt+7',
      '縮小': 'Ctrl+\u2212',
      '構図ガイドを隠す': 'Shift+G',
      終了: 'Ctrl+Q',
    });
    expect(menus[0].entries[1]).toBe('separator');
  });

  it.each<[string, (store: EditorStore) => void, string[], boolean?]>([
    ['nothing selected', () => undefined, []],
    ['something was copied', () => undefined, ['ペースト'], true],
    ['an edit was made', (s) => s.execute([{ type: 'deleteNodes', ids: ['rB'] }]), ['取り消す']],
    [
      'an edit was undone',
      (s) => {
        s.execute([{ type: 'deleteNodes', ids: ['rB'] }]);
        s.undo();
      },
      ['やり直す'],
    ],
    ['an artboard selected', (s) => s.selectArtboard('B'), ['複製（図形・アートボード）', '削除']],
    [
      'a rectangle and a text',
      (s) => s.setSelection(['r1', 't1']),
      ['コピー', '複製（図形・アートボード）', '削除', '選択を解除', 'グループ', ...REORDER, '切り抜き', 'パスに変換', 'アウトライン化（文字）'],
    ],
    [
      'one group of a rectangle and a path',
      (s) => s.setSelection(['g1']),
      ['コピー', '複製（図形・アートボード）', '削除', '選択を解除', 'グループ', 'グループ解除', 'グループの中を編集', ...REORDER, 'パスに変換', ...BOOLEANS],
    ],
    [
      'only a path, inside the isolated group',
      (s) => s.isolate('g1', ['p1']),
      ['コピー', '複製（図形・アートボード）', '削除', 'グループ', 'グループの編集を終える', ...REORDER],
    ],
    ['one image', (s) => s.setSelection(['im1']), ['コピー', '複製（図形・アートボード）', '削除', '選択を解除', 'グループ', ...REORDER, ...IMAGE]],
  ])('enables with %s', (_name, prepare, expected, copied = false) => {
    const store = storeOf(twoArtboards());
    prepare(store);
    expect(enabledLabels(store, copied)).toEqual(expect.arrayContaining([...ALWAYS, ...ADD_GUIDES, ...expected]));
    expect(enabledLabels(store, copied)).toHaveLength(ALWAYS.length + ADD_GUIDES.length + expected.length);
  });

  it('keeps background removal off, with the reason as its tooltip, whatever is selected', () => {
    const store = storeOf(twoArtboards());
    for (const selection of [[], ['im1']]) {
      store.setSelection(selection);
      const entry = items(buildMenus(store.getState(), false)).find((each) => each.label === '背景を消す');
      expect(entry).toMatchObject({ enabled: false, title: '背景の除去は macOS でだけ使えます' });
    }
  });

  it('enables undoing a distortion only for an image that has corners, and clip release only for clip groups', () => {
    const corners = [{ x: 0, y: 0 }, { x: 4, y: 0 }, { x: 4, y: 4 }, { x: 0, y: 5 }];
    const store = storeOf(twoArtboards({ im1: { corners }, g1: { clipMaskId: 'r2' } }));
    store.setSelection(['im1']);
    expect(enabledLabels(store)).toContain('遠近を元に戻す');
    store.setSelection(['g1']);
    expect(enabledLabels(store)).toContain('切り抜きを解除');
  });

  it('follows the guides, the sequences and the artboards of the document', () => {
    const withBoth = storeOf(twoArtboards({}, { guides: [guide('gd1')], sequences: [{ id: 'sq1', name: '本', items: [] }] }));
    expect(enabledLabels(withBoth)).toEqual(expect.arrayContaining(['構図ガイドを隠す', '並びをプレビュー']));
    withBoth.setGuidesShown(false);
    expect(enabledLabels(withBoth)).toContain('構図ガイドを表示');

    const empty = storeOf(makeDocument([], []));
    expect(enabledLabels(empty)).toEqual(ALWAYS);
  });
});

// The menu model: five menus of entries, each enabled by the editor state. Entries that
// perform a shortcut's action take its enabled rule from the action's record.

import { BACKGROUND_REMOVAL_UNAVAILABLE } from '../convert/removeImageBackground';
import { TRACE_PRESETS, type TracePresetKey } from '../convert/traceOptions';
import { GUIDE_KINDS, GUIDE_LABELS } from '../document/geometryGuides';
import { actionEnabled, ZOOM_IN_FACTOR, ZOOM_OUT_FACTOR, type ActionContext, type EditorAction } from './editorActions';
import { shapesInSubtrees, type EditorState } from './editorStore';
import { BOOLEAN_OPERATIONS, type MenuCommand } from './menuCommands';

/** One clickable entry: its label, the shortcut shown beside it, whether it is enabled, and its command. */
export interface MenuItem {
  label: string;
  shortcut?: string;
  enabled: boolean;
  command: MenuCommand;
  /** The tooltip, where the entry needs one (why it is disabled). */
  title?: string;
}

/** A menu entry: an item or a separator line. */
export type MenuEntry = MenuItem | 'separator';

/** A menu: its title and entries. */
export interface Menu {
  title: string;
  entries: MenuEntry[];
}

/** The menu titles, in menu-bar order. */
export const MENU_TITLES = ['ファイル', '編集', 'オブジェクト', '画像', '表示'] as const;

const TRACE_ORDER: readonly TracePresetKey[] = ['bw', 'few', 'many'];

function item(label: string, enabled: boolean, command: MenuCommand, shortcut?: string): MenuItem {
  return shortcut === undefined ? { label, enabled, command } : { label, shortcut, enabled, command };
}

/** Builds the menus for a state; `copied` tells whether anything was copied since the application started. */
export function buildMenus(state: EditorState, copied: boolean): Menu[] {
  const context: ActionContext = { state, copied };
  const doc = state.history.present;
  const shortcut = (label: string, action: EditorAction, glyph?: string, enabled = actionEnabled(action.kind, context)) =>
    item(label, enabled, { kind: 'shortcut', action }, glyph);

  const selected = state.selection;
  const single = selected.length === 1 ? doc.nodes.get(selected[0]) : undefined;
  const oneImage = single?.type === 'image';
  const shapes = shapesInSubtrees(doc, selected).map((id) => doc.nodes.get(id));

  return [
    {
      title: MENU_TITLES[0],
      entries: [
        item('ホームに戻る', true, { kind: 'back' }),
        'separator',
        shortcut('保存', { kind: 'save' }, 'Ctrl+S'),
        item('画像を配置…', true, { kind: 'placeImage' }),
        item('書き出し…', true, { kind: 'export' }),
        shortcut('印刷…', { kind: 'print' }, 'Ctrl+P'),
        'separator',
        item('終了', true, { kind: 'quit' }, 'Ctrl+Q'),
      ],
    },
    {
      title: MENU_TITLES[1],
      entries: [
        shortcut('取り消す', { kind: 'undo' }, 'Ctrl+Z'),
        shortcut('やり直す', { kind: 'redo' }, 'Ctrl+Shift+Z'),
        'separator',
        shortcut('コピー', { kind: 'copy' }, 'Ctrl+C'),
        shortcut('ペースト', { kind: 'paste' }, 'Ctrl+V'),
        shortcut('複製（図形・アートボード）', { kind: 'duplicate' }, 'Ctrl+D'),
        shortcut('削除', { kind: 'delete' }, 'Delete'),
        'separator',
        shortcut('すべて選択', { kind: 'selectAll' }, 'Ctrl+A'),
        shortcut('選択を解除', { kind: 'deselect' }, 'Esc'),
      ],
    },
    {
      title: MENU_TITLES[2],
      entries: [
        shortcut('グループ', { kind: 'group' }, 'Ctrl+G'),
        shortcut('グループ解除', { kind: 'ungroup' }, 'Ctrl+Shift+G'),
        item('グループの中を編集', single?.type === 'group', { kind: 'enterGroup' }, 'ダブルクリック'),
        shortcut('グループの編集を終える', { kind: 'deselect' }, 'Esc', state.isolated !== null),
        'separator',
        shortcut('最前面へ', { kind: 'reorder', to: 'front' }, 'Ctrl+Shift+]'),
        shortcut('前面へ', { kind: 'reorder', to: 'forward' }, 'Ctrl+]'),
        shortcut('背面へ', { kind: 'reorder', to: 'backward' }, 'Ctrl+['),
        shortcut('最背面へ', { kind: 'reorder', to: 'back' }, 'Ctrl+Shift+['),
        'separator',
        shortcut('切り抜き', { kind: 'clip' }, 'Ctrl+7'),
        shortcut('切り抜きを解除', { kind: 'releaseClip' }, 'Ctrl+Alt+7'),
        'separator',
        item('パスに変換', shapes.some((node) => node?.type === 'rect' || node?.type === 'ellipse'), { kind: 'convertToPath' }),
        ...BOOLEAN_OPERATIONS.map(({ operation, title }) => item(title, shapes.length >= 2, { kind: 'boolean', operation })),
        'separator',
        shortcut('アウトライン化（文字）', { kind: 'outline' }, 'Ctrl+Shift+O'),
      ],
    },
    {
      title: MENU_TITLES[3],
      entries: [
        { label: '背景を消す', enabled: false, command: { kind: 'removeBackground' }, title: BACKGROUND_REMOVAL_UNAVAILABLE },
        ...TRACE_ORDER.map((preset) => item(`画像トレース（${TRACE_PRESETS[preset].label}）`, oneImage, { kind: 'trace', preset })),
        'separator',
        item('4 隅を動かす（遠近）', oneImage, { kind: 'distort' }, 'ダブルクリック'),
        item('遠近を元に戻す', oneImage && single.corners !== undefined, { kind: 'resetDistort' }),
      ],
    },
    {
      title: MENU_TITLES[4],
      entries: [
        shortcut('全体を表示', { kind: 'fit' }, 'Ctrl+0'),
        shortcut('拡大', { kind: 'zoom', factor: ZOOM_IN_FACTOR }, 'Ctrl++'),
        shortcut('縮小', { kind: 'zoom', factor: ZOOM_OUT_FACTOR }, 'Ctrl+\u2212'),
        'separator',
        item('並びをプレビュー', (doc.sequences ?? []).length > 0, { kind: 'previewSequence' }),
        'separator',
        shortcut(state.guidesShown ? '構図ガイドを隠す' : '構図ガイドを表示', { kind: 'toggleGuides' }, 'Shift+G'),
        ...GUIDE_KINDS.map((guide) =>
          item(`構図ガイドを追加（${GUIDE_LABELS[guide]}）`, doc.artboardOrder.length > 0, { kind: 'addGuide', guide }),
        ),
      ],
    },
  ];
}

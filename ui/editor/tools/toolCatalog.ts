// The pointer tools as the tool bar, the keys and the canvas cursor know them.

import type { ToolId } from '../editorState';

/** One entry of the tool list: id, label and key. */
export interface ToolEntry {
  id: ToolId;
  label: string;
  key: string;
}

/** The tools in tool-bar order. */
export const POINTER_TOOLS: readonly ToolEntry[] = [
  { id: 'select', label: '選択', key: 'V' },
  { id: 'rect', label: '長方形', key: 'M' },
  { id: 'ellipse', label: '楕円', key: 'L' },
  { id: 'pen', label: 'ペン', key: 'P' },
  { id: 'text', label: '文字', key: 'T' },
  { id: 'addAnchor', label: 'アンカーポイントの追加', key: '+' },
  { id: 'guide', label: '構図ガイド', key: 'G' },
];

/** The tool-bar icon of each tool. */
export const TOOL_ICONS: Readonly<Record<ToolId, string>> = {
  select: '↖',
  rect: '▭',
  ellipse: '◯',
  pen: '✒',
  text: 'T',
  addAnchor: '+',
  guide: '⋕',
};

/** The canvas cursor of each tool. */
export const TOOL_CURSORS: Readonly<Record<ToolId, string>> = {
  select: 'default',
  rect: 'crosshair',
  ellipse: 'crosshair',
  pen: 'crosshair',
  text: 'text',
  addAnchor: 'copy',
  guide: 'crosshair',
};

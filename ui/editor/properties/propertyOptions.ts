// The fixed choices of the properties panel: units, buttons and option lists with their texts.

import type { ArtboardPrint, GuideCorner, GuideKind, TextAlign, TextSizing } from '../../document/model';
import type { CommandOf } from '../../document/commandSchema';
import { ARTBOARD_STATUSES, STATUS_LABELS, STATUS_MARKS } from '../../render/artboardStatus';

/** One unit of the print settings: its label and millimetres per document unit. */
export interface UnitPreset {
  label: string;
  mmPerUnit: number;
}

/** The units offered for printing. */
export const UNIT_PRESETS: readonly UnitPreset[] = [
  { label: '0.1mm', mmPerUnit: 0.1 },
  { label: '1mm', mmPerUnit: 1 },
  { label: '1pt（72dpi）', mmPerUnit: 25.4 / 72 },
  { label: '1px（96dpi）', mmPerUnit: 25.4 / 96 },
  { label: '1px（300dpi）', mmPerUnit: 25.4 / 300 },
  { label: '1px（350dpi）', mmPerUnit: 25.4 / 350 },
];

/** The print settings an artboard gets when it becomes printable. */
export const DEFAULT_ARTBOARD_PRINT: Readonly<ArtboardPrint> = Object.freeze({ mmPerUnit: 0.1, bleedMm: 3, safeMm: 3 });

const UNIT_EPSILON = 1e-9;

/** One entry of the unit select. */
export interface UnitOption {
  label: string;
  mmPerUnit: number;
  selected: boolean;
}

/** The unit select's entries: the presets, the one within 1e-9 selected; else an extra first entry for the value itself. */
export function unitOptions(mmPerUnit: number): UnitOption[] {
  const options = UNIT_PRESETS.map((preset) => ({ ...preset, selected: Math.abs(preset.mmPerUnit - mmPerUnit) <= UNIT_EPSILON }));
  if (options.some((option) => option.selected)) return options;
  return [{ label: `${mmPerUnit}mm`, mmPerUnit, selected: true }, ...options];
}

/** An alignment mode of `alignNodes`. */
export type AlignMode = CommandOf<'alignNodes'>['mode'];

/** The six alignment buttons: icon, mode and tooltip. */
export const ALIGN_BUTTONS: readonly { icon: string; mode: AlignMode; title: string }[] = [
  { icon: '⇤', mode: 'left', title: '左揃え' },
  { icon: '↔', mode: 'centerH', title: '水平中央' },
  { icon: '⇥', mode: 'right', title: '右揃え' },
  { icon: '⤒', mode: 'top', title: '上揃え' },
  { icon: '↕', mode: 'centerV', title: '垂直中央' },
  { icon: '⤓', mode: 'bottom', title: '下揃え' },
];

/** The four stacking buttons: label, direction and tooltip. */
export const ORDER_BUTTONS: readonly { label: string; to: CommandOf<'reorderNodes'>['to']; title: string }[] = [
  { label: '最前面', to: 'front', title: '最前面へ（Ctrl+Shift+]）' },
  { label: '前面', to: 'forward', title: '前面へ（Ctrl+]）' },
  { label: '背面', to: 'backward', title: '背面へ（Ctrl+[）' },
  { label: '最背面', to: 'back', title: '最背面へ（Ctrl+Shift+[）' },
];

/** The kinds of fill. */
export type FillKind = 'solid' | 'linear' | 'radial';

/** The fill kinds in button order. */
export const FILL_KINDS: readonly { label: string; kind: FillKind }[] = [
  { label: '単色', kind: 'solid' },
  { label: '線形', kind: 'linear' },
  { label: '円形', kind: 'radial' },
];

/** The text alignments in button order. */
export const TEXT_ALIGN_OPTIONS: readonly { label: string; value: TextAlign }[] = [
  { label: '左', value: 'left' },
  { label: '中央', value: 'center' },
  { label: '右', value: 'right' },
];

/** The text sizings in button order. */
export const TEXT_SIZING_OPTIONS: readonly { label: string; value: TextSizing; title: string }[] = [
  { label: '1 行', value: 'autoWidth', title: '打った分だけ横に伸びる' },
  { label: '折り返し', value: 'autoHeight', title: '幅で折り返し、高さは中身に合わせる' },
  { label: '固定', value: 'fixed', title: '幅も高さも固定' },
];

/** How each guide kind is used. */
export const GUIDE_DESCRIPTIONS: Readonly<Record<GuideKind, string>> = {
  thirds: '縦横を 3 等分。交点に主役を置く、いちばん分かりやすい構図',
  golden: '縦横を 1 : 1.618 で分ける。交点に主役、線に境目（地平線・面の境）を揃える',
  silver: '縦横を 1 : √2 で分ける（A 判の紙と同じ比率）。使い方は黄金比と同じ',
  spiral: '正方形を切り取っていく渦。目に主役を置き、渦に沿って視線を流す',
  silverSpiral: '紙を半分に折っていく渦（A4 → A5 → …）。A 判の紙面に余白なしで収まる',
  dynamic: '対角線と、四隅から下ろした垂線。斜めの流れ（光の筋など）を線に沿わせ、交わる点に主役を置く',
};

/** The spiral eye buttons in grid order: icon, corner and tooltip. */
export const SPIRAL_EYE_BUTTONS: readonly { icon: string; corner: GuideCorner; title: string }[] = [
  { icon: '↖', corner: 'topLeft', title: '目を左上に' },
  { icon: '↗', corner: 'topRight', title: '目を右上に' },
  { icon: '↙', corner: 'bottomLeft', title: '目を左下に' },
  { icon: '↘', corner: 'bottomRight', title: '目を右下に' },
];

/** The largest tilt either way, in degrees. */
export const MAX_TILT_DEGREES = 80;

/** The artboard status select: "" for none, then each status as mark and label. */
export const ARTBOARD_STATUS_OPTIONS: readonly { value: string; label: string }[] = [
  { value: '', label: 'なし' },
  ...ARTBOARD_STATUSES.map((status) => ({ value: status, label: `${STATUS_MARKS[status]} ${STATUS_LABELS[status]}` })),
];

// How the print dialog names printer options, their choices and the printer's state.

import type { PrinterInfo } from './printApi';

/** Labels of the common CUPS options; also the order in which their selects are shown. */
export const PRINT_OPTION_LABELS: Readonly<Record<string, string>> = {
  PageSize: '用紙',
  MediaType: '用紙の種類',
  ColorModel: '色',
  cupsPrintQuality: '品質',
  Duplex: '両面',
  InputSlot: '給紙',
};

/** Labels of well-known choices, by option key. */
export const PRINT_CHOICE_LABELS: Readonly<Record<string, Readonly<Record<string, string>>>> = {
  ColorModel: { RGB: 'カラー', Gray: 'グレー（白黒）' },
  cupsPrintQuality: { Draft: '下書き', Normal: '標準', High: '高品質' },
  Duplex: { None: '片面', DuplexNoTumble: '両面（長辺とじ）', DuplexTumble: '両面（短辺とじ）' },
  InputSlot: { auto: '自動' },
  MediaType: { auto: '自動' },
};

/** Texts of printer state reasons, by reason without its "-warning", "-error" or "-report" ending. */
export const PRINTER_STATE_REASONS: Readonly<Record<string, string>> = {
  'marker-supply-low': 'インクが少なくなっています',
  'marker-supply-empty': 'インクがありません',
  'media-empty': '用紙がありません',
  'media-needed': '用紙を入れてください',
  'media-jam': '紙が詰まっています',
  'cover-open': 'カバーが開いています',
  'door-open': 'カバーが開いています',
  offline: 'プリンターにつながりません',
  paused: '一時停止しています',
};

const FULLBLEED = '.Fullbleed';

function own(table: Readonly<Record<string, string>> | undefined, key: string): string | undefined {
  return table !== undefined && Object.hasOwn(table, key) ? table[key] : undefined;
}

/** How a choice of an option is shown. */
export function choiceLabel(key: string, choice: string): string {
  const known = own(Object.hasOwn(PRINT_CHOICE_LABELS, key) ? PRINT_CHOICE_LABELS[key] : undefined, choice);
  if (known !== undefined) return known;
  if (key === 'PageSize' && choice.endsWith(FULLBLEED)) return `${choice.slice(0, -FULLBLEED.length)}（フチなし）`;
  if (key === 'MediaType') return choice.replace(/^com\.[a-z]+\.(?:mt)?/, '');
  return choice;
}

/** The text of one state reason; unknown reasons are shown as they are. */
export function stateReasonText(reason: string): string {
  return own(PRINTER_STATE_REASONS, reason.replace(/-(?:warning|error|report)$/, '')) ?? reason;
}

/** The status line of a printer, or null when it is ready and reports nothing. */
export function printerStatusLine(printer: PrinterInfo): string | null {
  if (printer.state === 'stopped' || !printer.acceptingJobs) return 'プリンターが止まっています（デスクトップのプリンターの設定か CUPS の画面 http://localhost:631 で再開してください）';
  if (printer.stateReasons.length > 0) return 'プリンターの状態: ' + printer.stateReasons.map(stateReasonText).join('、');
  return null;
}

/** The printer's options in display order: the labelled ones in table order, then the rest in the printer's order. */
export function orderedOptions(printer: PrinterInfo): PrinterInfo['options'] {
  const order = Object.keys(PRINT_OPTION_LABELS);
  const rank = (key: string) => {
    const at = order.indexOf(key);
    return at < 0 ? order.length : at;
  };
  return printer.options
    .map((option, index) => ({ option, index }))
    .sort((a, b) => rank(a.option.key) - rank(b.option.key) || a.index - b.index)
    .map(({ option }) => option);
}

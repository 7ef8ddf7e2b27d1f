/** The sizes the new-document dialog offers, in this order. */
export const NEW_DOCUMENT_PRESETS: readonly { label: string; width: number; height: number }[] = [
  { label: 'HD', width: 1920, height: 1080 },
  { label: '4K', width: 3840, height: 2160 },
  { label: 'スクエア', width: 1080, height: 1080 },
  { label: 'Twitter/X', width: 1200, height: 675 },
  { label: 'A4 縦', width: 2480, height: 3508 },
  { label: 'A4 横', width: 3508, height: 2480 },
];

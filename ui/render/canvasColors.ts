// The colours of the canvas: artboards, print lines and editing marks. CSS colour texts, which
// paper.js and the style sheet both read.

/** Background of an ordinary artboard. */
export const ARTBOARD_BACKGROUND = '#FFFFFF';
/** Background of a reference board. */
export const REFERENCE_BACKGROUND = '#ECEEF1';
/** The shadow under each artboard. */
export const ARTBOARD_SHADOW = '#00000022';
/** Colour of the sequence badge beside an artboard label. */
export const BADGE_COLOR = '#7A5AF8';
/** Colour of the trim line of an artboard with print settings. */
export const TRIM_COLOR = '#E5484D';
/** Colour of the safe-area line of an artboard with print settings. */
export const SAFE_COLOR = '#3E8EF7';
/** Colour of selection boxes, handles and the other editing marks. */
export const SELECTION_COLOR = '#4F86F7';
/** Colour of composition guides: red .79, green .15, blue .83, alpha .85. */
export const GUIDE_COLOR = 'rgba(201.45, 38.25, 211.65, 0.85)';
/** Fill of the marquee rectangle: red .31, green .53, blue .97, alpha .08. */
export const MARQUEE_FILL = 'rgba(79.05, 135.15, 247.35, 0.08)';
/** The veil over everything outside an isolated group. */
export const ISOLATION_VEIL = 'rgba(255, 255, 255, 0.6)';
/** White at alpha 0.001: invisible, yet it makes an item hittable over its whole area. */
export const HIT_FILL = 'rgba(255, 255, 255, 0.001)';
/** Black at alpha 0.08: the box of an image whose picture is not there (yet). */
export const PLACEHOLDER_FILL = 'rgba(0, 0, 0, 0.08)';

import type { Anchor, Contour } from './model';
import { roundContourCorners } from './geometryCorners';

/**
 * The number rounded to 3 decimals as `Number(value.toFixed(3))` rounds it (the exact double
 * value, ties away from zero), never -0.
 */
export function roundTo3(value: number): number {
  // Most coordinates already are the double nearest a number of at most 3 decimals, and round to
  // themselves. Dividing an integer by 1000 gives the double nearest the quotient, so the check
  // below never errs, and it spares the text round trip (several per anchor of a large document).
  if (Math.abs(value) < 1e9) {
    const thousandths = Math.round(value * 1000);
    if (thousandths / 1000 === value) return value === 0 ? 0 : value;
  }
  const rounded = Number(value.toFixed(3));
  return rounded === 0 ? 0 : rounded;
}

/** The number rounded to 3 decimals and written in its shortest form ("2", "0.3", never "-0"). */
export function formatNumber(value: number): string {
  // Most coordinates are whole numbers; they need no rounding.
  if (Number.isInteger(value) && Math.abs(value) < 1e21) return value === 0 ? '0' : String(value);
  return String(roundTo3(value));
}

function segmentData(a: Anchor, b: Anchor): string {
  if (a.out === undefined && b.in === undefined) return `L${formatNumber(b.x)} ${formatNumber(b.y)}`;
  const outX = a.out?.x ?? 0;
  const outY = a.out?.y ?? 0;
  const inX = b.in?.x ?? 0;
  const inY = b.in?.y ?? 0;
  return `C${[a.x + outX, a.y + outY, b.x + inX, b.y + inY, b.x, b.y].map(formatNumber).join(' ')}`;
}

function contourData(contour: Contour): string {
  const anchors = roundContourCorners(contour).anchors;
  if (anchors.length === 0) return '';
  const parts = [`M${formatNumber(anchors[0].x)} ${formatNumber(anchors[0].y)}`];
  for (let i = 1; i < anchors.length; i++) parts.push(segmentData(anchors[i - 1], anchors[i]));
  if (contour.closed && anchors.length > 1) {
    const last = anchors[anchors.length - 1];
    // A straight closing edge is left to "Z".
    if (last.out !== undefined || anchors[0].in !== undefined) parts.push(segmentData(last, anchors[0]));
    parts.push('Z');
  }
  return parts.join(' ');
}

/** SVG path data of the contours, corners rounded, numbers to 3 decimals. */
export function contoursToPathData(contours: readonly Contour[]): string {
  return contours
    .map(contourData)
    .filter((data) => data !== '')
    .join(' ');
}

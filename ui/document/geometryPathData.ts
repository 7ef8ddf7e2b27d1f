import type { Anchor, Contour } from './model';
import { roundContourCorners } from './geometryCorners';

/**
 * The number rounded to 3 decimals and written in its shortest form ("2", "0.3",
 * never "-0"). toFixed rounds the exact double value, ties away from zero.
 */
export function formatNumber(value: number): string {
  // Most coordinates are whole numbers; they need no rounding.
  if (Number.isInteger(value) && Math.abs(value) < 1e21) return value === 0 ? '0' : String(value);
  const rounded = Number(value.toFixed(3));
  return String(rounded === 0 ? 0 : rounded);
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

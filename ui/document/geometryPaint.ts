import type { Gradient, Point } from './model';
import { type Box, boxCenter } from './geometry';

/** Where a gradient lies in its paint box: a line for linear, a circle for radial. */
export type GradientGeometry =
  | { type: 'linear'; start: Point; end: Point }
  | { type: 'radial'; center: Point; radius: number };

/** True when the fill is a gradient (an object, not null and not a colour text). */
export function isGradient(fill: unknown): fill is Gradient {
  return typeof fill === 'object' && fill !== null;
}

// Rounding the line's ends keeps 1e-17 noise from cos/sin out of written files.
function round6(v: number): number {
  return Math.round(v * 1e6) / 1e6;
}

/** The gradient's line or circle in the unrotated paint box. */
export function gradientGeometry(gradient: Gradient, box: Box): GradientGeometry {
  if (gradient.type === 'radial') {
    return {
      type: 'radial',
      center: { x: box.x + gradient.cx * box.width, y: box.y + gradient.cy * box.height },
      radius: gradient.r * Math.max(box.width, box.height),
    };
  }
  const a = (gradient.angle * Math.PI) / 180;
  const dx = Math.cos(a);
  const dy = Math.sin(a);
  const half = (Math.abs(box.width * dx) + Math.abs(box.height * dy)) / 2;
  const c = boxCenter(box);
  return {
    type: 'linear',
    start: { x: round6(c.x - dx * half), y: round6(c.y - dy * half) },
    end: { x: round6(c.x + dx * half), y: round6(c.y + dy * half) },
  };
}

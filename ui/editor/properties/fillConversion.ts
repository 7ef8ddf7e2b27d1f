// Switching a fill between a solid colour and the two gradient kinds.

import { isGradient } from '../../document/geometryPaint';
import type { GradientStop, Paint } from '../../document/model';
import type { FillKind } from './propertyOptions';

/** The angle of a new linear gradient, in degrees. */
const DEFAULT_LINEAR_ANGLE = 90;

/** The kind a fill is edited as: none and colours are solid. */
export function fillKindOf(fill: Paint | null): FillKind {
  return isGradient(fill) ? fill.type : 'solid';
}

/**
 * The fill converted to `kind`: a gradient becomes its first stop's colour; a solid fill (or
 * none, as black) becomes two stops fading from opaque to clear; gradients keep their stops, and
 * a linear one its angle.
 */
export function convertFill(fill: Paint | null, kind: FillKind): Paint | null {
  if (fillKindOf(fill) === kind) return fill;
  if (kind === 'solid') return isGradient(fill) ? (fill.stops[0]?.color ?? null) : fill;
  const stops: GradientStop[] = isGradient(fill)
    ? fill.stops
    : [
        { offset: 0, color: fill ?? '#000000', opacity: 1 },
        { offset: 1, color: fill ?? '#000000', opacity: 0 },
      ];
  if (kind === 'linear') return { type: 'linear', angle: isGradient(fill) && fill.type === 'linear' ? fill.angle : DEFAULT_LINEAR_ANGLE, stops };
  return { type: 'radial', cx: 0.5, cy: 0.5, r: 0.5, stops };
}

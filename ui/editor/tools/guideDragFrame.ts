// The frame a guide drag draws: the plain dragged rectangle, or with a side ratio a frame whose
// long side follows the larger drag component.

import type { Box } from '../../document/geometry';
import type { Point } from '../../document/model';
import { dragRect } from '../placement';

/** The guide frame dragged from `start` to `point`, keeping `ratio` (long side over short side) when given. */
export function guideDragFrame(start: Point, point: Point, ratio: number | null): Box {
  if (ratio === null) return dragRect(start, point, false, false);
  const dx = point.x - start.x;
  const dy = point.y - start.y;
  const horizontal = Math.abs(dx) >= Math.abs(dy);
  const long = horizontal ? Math.abs(dx) : Math.abs(dy);
  const width = horizontal ? long : long / ratio;
  const height = horizontal ? long / ratio : long;
  // A zero component counts as positive: the frame then extends right or down.
  return {
    x: dx < 0 ? start.x - width : start.x,
    y: dy < 0 ? start.y - height : start.y,
    width,
    height,
  };
}

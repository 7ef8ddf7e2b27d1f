// The scale at which get_snapshot draws an artboard.

/** Without a scale, the longer side is fitted into this many pixels (never enlarged). */
export const SNAPSHOT_FIT_SIDE = 1024;
/** The longer side of a snapshot is never more than this many pixels. */
export const SNAPSHOT_MAX_SIDE = 2048;

/** The scale used for an artboard of `width` × `height`: the asked one or the fit, capped. */
export function snapshotScale(width: number, height: number, asked?: number): number {
  const longer = Math.max(width, height);
  const scale = asked ?? Math.min(1, SNAPSHOT_FIT_SIDE / longer);
  return Math.min(scale, SNAPSHOT_MAX_SIDE / longer);
}

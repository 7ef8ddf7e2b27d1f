import type { Artboard, Guide, GuideKind, Point } from './model';
import { type Box, PHI, RATIO_TOLERANCE, translateBox } from './geometry';
import { printRects } from './geometryPrint';

/** The figure of a guide in world coordinates. */
export interface GuideGeometry {
  lines: [Point, Point][];
  points: Point[];
  curve: Point[] | null;
}

/** Every guide kind, in menu order. */
export const GUIDE_KINDS: readonly GuideKind[] = ['thirds', 'golden', 'silver', 'spiral', 'silverSpiral', 'dynamic'];

/** The label of each guide kind. */
export const GUIDE_LABELS: Readonly<Record<GuideKind, string>> = {
  thirds: '三分割',
  golden: '黄金比',
  silver: '白銀比',
  spiral: '黄金螺旋',
  silverSpiral: '白銀の渦',
  dynamic: '対角線と垂線',
};

const SPIRAL_TURNS = 12;
const ARC_STEPS = 24;

/** The side ratio a spiral kind needs, or null for kinds that fit any box. */
export function guideRatio(kind: GuideKind): number | null {
  if (kind === 'spiral') return PHI;
  if (kind === 'silverSpiral') return Math.SQRT2;
  return null;
}

/** True when the box's longer side over its shorter side is r within 0.1 %. */
export function isRatio(box: Box, r: number): boolean {
  const longer = Math.max(box.width, box.height);
  const shorter = Math.min(box.width, box.height);
  return Math.abs(longer / shorter / r - 1) < RATIO_TOLERANCE;
}

/** The largest box of side ratio r centred in the box, in the box's orientation. */
export function fitRatioBox(box: Box, r: number): Box {
  let width: number;
  let height: number;
  if (box.width >= box.height) {
    width = Math.min(box.width, box.height * r);
    height = width / r;
  } else {
    width = Math.min(box.width, box.height / r);
    height = width * r;
  }
  return { x: box.x + (box.width - width) / 2, y: box.y + (box.height - height) / 2, width, height };
}

/** The artboard's trim rectangle, or the whole board without print settings, in world coordinates. */
export function artboardFrame(artboard: Artboard): Box {
  const rects = printRects(artboard);
  if (rects) return translateBox(rects.trim, artboard.x, artboard.y);
  return { x: artboard.x, y: artboard.y, width: artboard.width, height: artboard.height };
}

/** The box a guide of this kind takes in the frame: spirals are fitted to their ratio. */
export function guideFrame(kind: GuideKind, box: Box): Box {
  const r = guideRatio(kind);
  return r !== null && !isRatio(box, r) ? fitRatioBox(box, r) : box;
}

function gridFigure(box: Box, f: number): GuideGeometry {
  const { x, y, width: w, height: h } = box;
  const xs = [x + w * f, x + w * (1 - f)];
  const ys = [y + h * f, y + h * (1 - f)];
  const lines: [Point, Point][] = [
    ...xs.map((vx): [Point, Point] => [{ x: vx, y }, { x: vx, y: y + h }]),
    ...ys.map((vy): [Point, Point] => [{ x, y: vy }, { x: x + w, y: vy }]),
  ];
  const points = ys.flatMap((vy) => xs.map((vx) => ({ x: vx, y: vy })));
  return { lines, points, curve: null };
}

function dynamicFigure(box: Box): GuideGeometry {
  const { x, y, width: w, height: h } = box;
  const c: Point[] = [
    { x, y },
    { x: x + w, y },
    { x: x + w, y: y + h },
    { x, y: y + h },
  ];
  const lines: [Point, Point][] = [
    [c[0], c[2]],
    [c[1], c[3]],
  ];
  const points: Point[] = [];
  for (let i = 0; i < 4; i++) {
    const ci = c[i];
    const [a, b] = i % 2 === 0 ? [c[1], c[3]] : [c[0], c[2]];
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const s = ((ci.x - a.x) * dx + (ci.y - a.y) * dy) / (dx * dx + dy * dy);
    const foot = { x: a.x + dx * s, y: a.y + dy * s };
    const v = { x: foot.x - ci.x, y: foot.y - ci.y };
    // The perpendicular runs on through the diagonal to the side of the box it meets first.
    const tx = v.x === 0 ? Infinity : ((ci.x === x ? x + w : x) - ci.x) / v.x;
    const ty = v.y === 0 ? Infinity : ((ci.y === y ? y + h : y) - ci.y) / v.y;
    const t = Math.min(tx, ty);
    lines.push([ci, { x: ci.x + v.x * t, y: ci.y + v.y * t }]);
    points.push(foot);
  }
  return { lines, points, curve: null };
}

function spiralFigure(guide: Guide, r: number, cut: (a: number, b: number) => number): GuideGeometry {
  let left = 0;
  let top = 0;
  let right = r;
  let bottom = 1;
  const segments: [Point, Point][] = [];
  const arc: Point[] = [];
  const addArc = (center: Point, rx: number, ry: number, start: number, first: boolean) => {
    for (let j = first ? 0 : 1; j <= ARC_STEPS; j++) {
      const a = ((start + (90 * j) / ARC_STEPS) * Math.PI) / 180;
      arc.push({ x: center.x + rx * Math.cos(a), y: center.y + ry * Math.sin(a) });
    }
  };
  for (let k = 0; k < SPIRAL_TURNS; k++) {
    const w = right - left;
    const h = bottom - top;
    const first = k === 0;
    switch (k % 4) {
      case 0: {
        const c = cut(w, h);
        addArc({ x: left + c, y: bottom }, c, h, 180, first);
        segments.push([{ x: left + c, y: top }, { x: left + c, y: bottom }]);
        left += c;
        break;
      }
      case 1: {
        const c = cut(h, w);
        addArc({ x: left, y: top + c }, w, c, 270, first);
        segments.push([{ x: left, y: top + c }, { x: right, y: top + c }]);
        top += c;
        break;
      }
      case 2: {
        const c = cut(w, h);
        addArc({ x: right - c, y: top }, c, h, 0, first);
        segments.push([{ x: right - c, y: top }, { x: right - c, y: bottom }]);
        right -= c;
        break;
      }
      default: {
        const c = cut(h, w);
        addArc({ x: right, y: bottom - c }, w, c, 90, first);
        segments.push([{ x: left, y: bottom - c }, { x: right, y: bottom - c }]);
        bottom -= c;
        break;
      }
    }
  }
  const eye = { x: (left + right) / 2, y: (top + bottom) / 2 };

  // Flip so that the eye lies toward the guide's corner; a portrait box turns the figure a quarter.
  const { x, y, width, height, corner } = guide;
  const portrait = height > width;
  const flipX = corner.endsWith('Left') !== (portrait ? eye.y < 0.5 : eye.x < r / 2);
  const flipY = corner.startsWith('top') !== (portrait ? eye.x < r / 2 : eye.y < 0.5);
  const map = (p: Point): Point => {
    let u = portrait ? p.y : p.x / r;
    let v = portrait ? p.x / r : p.y;
    if (flipX) u = 1 - u;
    if (flipY) v = 1 - v;
    return { x: x + width * u, y: y + height * v };
  };
  return {
    lines: segments.map(([a, b]): [Point, Point] => [map(a), map(b)]),
    points: [map(eye)],
    curve: arc.map(map),
  };
}

/** The lines, points and spiral curve of a guide, in world coordinates. */
export function guideGeometry(guide: Guide): GuideGeometry {
  const box: Box = { x: guide.x, y: guide.y, width: guide.width, height: guide.height };
  switch (guide.kind) {
    case 'thirds':
      return gridFigure(box, 1 / 3);
    case 'golden':
      return gridFigure(box, 1 / (1 + PHI));
    case 'silver':
      return gridFigure(box, 1 / (1 + Math.SQRT2));
    case 'dynamic':
      return dynamicFigure(box);
    case 'spiral':
      return spiralFigure(guide, PHI, (_a, b) => b);
    case 'silverSpiral':
      return spiralFigure(guide, Math.SQRT2, (a) => a / 2);
  }
}

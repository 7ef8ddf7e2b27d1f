// The document value: every record of a drawing, its constants and the small
// predicates over them. Records are never changed in place; see update.ts for
// the operations that build new documents with structural sharing.

import { IdMap } from './idMap';

/** Any non-empty string naming a node, artboard, guide, sequence or asset. */
export type Id = string;

/** A point or vector: `x`, `y`. */
export interface Point {
  x: number;
  y: number;
}

/** One point of a contour with optional handle offsets and corner rounding. */
export interface Anchor {
  x: number;
  y: number;
  in?: Point;
  out?: Point;
  cornerRadius?: number;
}

/** A list of anchors, open or closed. */
export interface Contour {
  closed: boolean;
  anchors: Anchor[];
}

/** One colour point of a gradient. */
export interface GradientStop {
  offset: number;
  color: string;
  opacity: number;
}

/** A linear gradient; `angle` in degrees, 0 runs left to right. */
export interface LinearGradient {
  type: 'linear';
  angle: number;
  stops: GradientStop[];
}

/** A radial gradient; centre and radius as fractions of the paint box. */
export interface RadialGradient {
  type: 'radial';
  cx: number;
  cy: number;
  r: number;
  stops: GradientStop[];
}

/** Either kind of gradient. */
export type Gradient = LinearGradient | RadialGradient;

/** A fill: a "#RRGGBB" colour or a gradient. */
export type Paint = string | Gradient;

/** A stroke: colour and width. */
export interface Stroke {
  color: string;
  width: number;
}

/** Print settings of an artboard, in millimetres. */
export interface ArtboardPrint {
  mmPerUnit: number;
  bleedMm: number;
  safeMm: number;
}

/** Review mark of an artboard. */
export type ArtboardStatus = 'adopted' | 'candidate' | 'rejected';

/** A page box in world coordinates holding layers. */
export interface Artboard {
  id: Id;
  name: string;
  note?: string;
  status?: ArtboardStatus;
  kind?: 'reference';
  print?: ArtboardPrint;
  x: number;
  y: number;
  width: number;
  height: number;
  children: Id[];
}

/** The seven node kinds. */
export type NodeType = 'layer' | 'group' | 'rect' | 'ellipse' | 'path' | 'image' | 'text';

/** Keys shared by every node. */
export interface NodeBase {
  id: Id;
  name: string;
  parentId: Id;
  visible: boolean;
  locked: boolean;
}

/** A layer: the direct child of an artboard. */
export interface LayerNode extends NodeBase {
  type: 'layer';
  children: Id[];
}

/** A group, optionally clipped by one of its own shape children. */
export interface GroupNode extends NodeBase {
  type: 'group';
  children: Id[];
  clipMaskId?: Id;
}

/** Style keys of the shape kinds. */
export interface ShapeStyle {
  blur?: number;
  fill: Paint | null;
  stroke: Stroke | null;
  opacity: number;
}

/** A rectangle with rounded corners. */
export interface RectNode extends NodeBase, ShapeStyle {
  type: 'rect';
  x: number;
  y: number;
  width: number;
  height: number;
  rotation: number;
  cornerRadius: number;
}

/** An ellipse inscribed in its box. */
export interface EllipseNode extends NodeBase, ShapeStyle {
  type: 'ellipse';
  x: number;
  y: number;
  width: number;
  height: number;
  rotation: number;
}

/** A Bézier path filled by the even-odd rule. */
export interface PathNode extends NodeBase, ShapeStyle {
  type: 'path';
  contours: Contour[];
}

/** A placed image referring to an asset; `corners` when distorted. */
export interface ImageNode extends NodeBase {
  type: 'image';
  x: number;
  y: number;
  width: number;
  height: number;
  rotation: number;
  assetId: Id;
  opacity: number;
  corners?: Point[];
}

/** How a text box is sized. */
export type TextSizing = 'autoWidth' | 'autoHeight' | 'fixed';

/** Horizontal alignment of text lines. */
export type TextAlign = 'left' | 'center' | 'right';

/** A text box. */
export interface TextNode extends NodeBase {
  type: 'text';
  x: number;
  y: number;
  width: number;
  height: number;
  rotation: number;
  sizing: TextSizing;
  content: string;
  fontFamily: string;
  fontWeight: number;
  fontSize: number;
  lineHeight: number;
  letterSpacing: number;
  align: TextAlign;
  fill: string;
  opacity: number;
}

/** Any node of the tree. */
export type Node = LayerNode | GroupNode | RectNode | EllipseNode | PathNode | ImageNode | TextNode;

/** Nodes that hold children. */
export type ContainerNode = LayerNode | GroupNode;

/** Nodes that can be clip masks. */
export type ShapeNode = RectNode | EllipseNode | PathNode;

/** Kinds of composition guide. */
export type GuideKind = 'thirds' | 'golden' | 'silver' | 'spiral' | 'silverSpiral' | 'dynamic';

/** The corner toward which a spiral's centre lies. */
export type GuideCorner = 'topLeft' | 'topRight' | 'bottomRight' | 'bottomLeft';

/** A composition guide in world coordinates. */
export interface Guide {
  id: Id;
  kind: GuideKind;
  x: number;
  y: number;
  width: number;
  height: number;
  corner: GuideCorner;
  visible: boolean;
  locked: boolean;
}

/** One page (one id) or a spread (two ids) of a sequence. */
export interface SequenceItem {
  artboardIds: Id[];
}

/** Artboards printed or exported together, in order. */
export interface Sequence {
  id: Id;
  name: string;
  items: SequenceItem[];
}

/** Image file types an asset may hold. */
export type AssetMime = 'image/png' | 'image/jpeg';

/** Image data referred to by image nodes. */
export interface Asset {
  mime: AssetMime;
  data: string;
  pixelWidth: number;
  pixelHeight: number;
}

/** The whole drawing, as stored. Maps are keyed by the records' ids. */
export interface Document {
  version: 1;
  id: Id;
  name: string;
  note?: string;
  artboardOrder: Id[];
  artboards: Record<Id, Artboard>;
  nodes: IdMap<Node>;
  assets?: Record<Id, Asset>;
  guides?: Guide[];
  sequences?: Sequence[];
}

/** Style of a newly created shape. */
export const DEFAULT_STYLE = {
  fill: '#4A90D9',
  stroke: { color: '#000000', width: 1 },
  opacity: 1,
} as const;

/** Font and paint of a newly created text. */
export const DEFAULT_TEXT = {
  fontFamily: 'Zen Kaku Gothic New',
  fontWeight: 400,
  fontSize: 16,
  lineHeight: 1.5,
  letterSpacing: 0,
  align: 'left',
  fill: '#000000',
} as const;

/** The bases of automatic node names, by type. */
export const TYPE_LABELS: Readonly<Record<NodeType, string>> = {
  layer: 'レイヤー',
  group: 'グループ',
  rect: '長方形',
  ellipse: '楕円形',
  path: 'パス',
  image: '画像',
  text: 'テキスト',
};

/** True for a layer or group. */
export function isContainer(node: Node): node is ContainerNode {
  return node.type === 'layer' || node.type === 'group';
}

/** True for a rect, ellipse or path: the kinds that can be clip masks. */
export function isShape(node: Node): node is ShapeNode {
  return node.type === 'rect' || node.type === 'ellipse' || node.type === 'path';
}

/** A document with no artboards and no nodes. */
export function createEmptyDocument(id: Id, name: string): Document {
  return { version: 1, id, name, artboardOrder: [], artboards: {}, nodes: IdMap.empty() };
}

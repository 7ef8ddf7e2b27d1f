// Commands that create, change and delete single nodes: layers, shapes, texts,
// images and their assets, and the conversion of shapes into paths.

import { CommandError, quote } from '../commandError';
import type { CommandEnv } from '../commandEnv';
import { registerCommand } from '../commandRegistry';
import type { CommandOf, NodeProps, ShapeInput } from '../commandSchema';
import { normalizeAngle } from '../geometry';
import { isGradient } from '../geometryPaint';
import { shapeToContours } from '../geometryShapes';
import {
  assertIdUnused,
  assertUnlocked,
  getArtboard,
  getContainer,
  getNode,
  nextAutoName,
  normalizeIds,
  subtreeIds,
  textNodeName,
} from '../lookup';
import type { Asset, Document, Id, ImageNode, LayerNode, Node, NodeType, PathNode, TextNode } from '../model';
import { DEFAULT_STYLE, DEFAULT_TEXT, TYPE_LABELS } from '../model';
import { getOwn, setOwn } from '../ownMap';
import { insertChildren, putNodes, removeNodes } from '../update';
import { detachAll, nextLayerName } from './treeOperations';

// The props `updateNode` accepts for each node type, in the order its hint lists them.
const ACCEPTED_PROPS: Readonly<Record<NodeType, readonly (keyof NodeProps)[]>> = {
  layer: ['name', 'visible', 'locked'],
  group: ['name', 'visible', 'locked'],
  rect: ['name', 'visible', 'locked', 'fill', 'stroke', 'opacity', 'blur', 'x', 'y', 'width', 'height', 'rotation', 'cornerRadius'],
  ellipse: ['name', 'visible', 'locked', 'fill', 'stroke', 'opacity', 'blur', 'x', 'y', 'width', 'height', 'rotation'],
  path: ['name', 'visible', 'locked', 'fill', 'stroke', 'opacity', 'blur', 'contours'],
  image: ['name', 'visible', 'locked', 'opacity', 'x', 'y', 'width', 'height', 'rotation'],
  text: ['name', 'visible', 'locked', 'fill', 'opacity', 'x', 'y', 'width', 'height', 'rotation', 'content', 'sizing', 'fontFamily', 'fontWeight', 'fontSize', 'lineHeight', 'letterSpacing', 'align'],
};

// Props a locked node still takes: renaming, showing or hiding, unlocking.
const LOCK_FREE_PROPS = new Set<string>(['name', 'visible', 'locked']);
const BOX_PROPS = ['x', 'y', 'width', 'height', 'rotation'] as const;

/** Inserts the new node `node` into its parent's children at `index` (absent: in front). */
function insertNode(doc: Document, node: Node, index: number | undefined): Document {
  const next = putNodes(doc, [node]);
  getContainer(next, node.parentId);
  return insertChildren(next, node.parentId, [node.id], index);
}

function createLayer(doc: Document, command: CommandOf<'createLayer'>, env: CommandEnv) {
  const artboard = getArtboard(doc, command.artboardId);
  const id = command.id ?? env.newId('layer');
  assertIdUnused(doc, id);
  const layer: LayerNode = {
    id,
    name: command.name ?? nextLayerName(doc, artboard.id),
    parentId: artboard.id,
    visible: true,
    locked: false,
    type: 'layer',
    children: [],
  };
  const next = putNodes(doc, [layer]);
  return { doc: insertChildren(next, artboard.id, [id], command.index), createdIds: [id] };
}

// Records are built in the reader's key order, so a saved and reopened document holds the same order.
// Each record is one literal: spreading the parts into a new object is many times slower, and a
// script may create tens of thousands of shapes in one batch.
function buildShape(doc: Document, id: Id, parentId: Id, shape: ShapeInput): Node {
  const name = shape.name ?? (shape.type === 'text' ? textNodeName(doc, shape.content) : nextAutoName(doc, TYPE_LABELS[shape.type]));
  const visible = shape.visible ?? true;
  const locked = shape.locked ?? false;
  if (shape.type === 'text') return buildText({ id, name, parentId, visible, locked }, shape);
  const fill = shape.fill === undefined ? DEFAULT_STYLE.fill : shape.fill;
  const stroke = shape.stroke === undefined ? { ...DEFAULT_STYLE.stroke } : shape.stroke;
  const opacity = shape.opacity ?? DEFAULT_STYLE.opacity;
  if (shape.blur !== undefined && shape.blur > 0) {
    const blur = shape.blur;
    switch (shape.type) {
      case 'rect': {
        const { x, y, width, height } = shape;
        const rotation = normalizeAngle(shape.rotation ?? 0);
        return { id, name, parentId, visible, locked, blur, fill, stroke, opacity, x, y, width, height, rotation, type: 'rect', cornerRadius: shape.cornerRadius ?? 0 };
      }
      case 'ellipse': {
        const { x, y, width, height } = shape;
        const rotation = normalizeAngle(shape.rotation ?? 0);
        return { id, name, parentId, visible, locked, blur, fill, stroke, opacity, x, y, width, height, rotation, type: 'ellipse' };
      }
      case 'path':
        return { id, name, parentId, visible, locked, blur, fill, stroke, opacity, type: 'path', contours: shape.contours };
    }
  }
  switch (shape.type) {
    case 'rect': {
      const { x, y, width, height } = shape;
      const rotation = normalizeAngle(shape.rotation ?? 0);
      return { id, name, parentId, visible, locked, fill, stroke, opacity, x, y, width, height, rotation, type: 'rect', cornerRadius: shape.cornerRadius ?? 0 };
    }
    case 'ellipse': {
      const { x, y, width, height } = shape;
      const rotation = normalizeAngle(shape.rotation ?? 0);
      return { id, name, parentId, visible, locked, fill, stroke, opacity, x, y, width, height, rotation, type: 'ellipse' };
    }
    case 'path':
      return { id, name, parentId, visible, locked, fill, stroke, opacity, type: 'path', contours: shape.contours };
  }
}

function buildText(base: Pick<TextNode, 'id' | 'name' | 'parentId' | 'visible' | 'locked'>, shape: Extract<ShapeInput, { type: 'text' }>): TextNode {
  const sizing = shape.sizing ?? (shape.width !== undefined ? 'autoHeight' : 'autoWidth');
  if (sizing !== 'autoWidth' && shape.width === undefined) {
    throw new CommandError('invalid_input', `sizing が ${sizing} のときは width を指定してください`);
  }
  if (sizing === 'fixed' && shape.height === undefined) {
    throw new CommandError('invalid_input', 'sizing が fixed のときは height も指定してください');
  }
  return {
    ...base,
    x: shape.x,
    y: shape.y,
    width: shape.width ?? 1,
    height: shape.height ?? 1,
    rotation: normalizeAngle(shape.rotation ?? 0),
    type: 'text',
    sizing,
    content: shape.content,
    fontFamily: shape.fontFamily ?? DEFAULT_TEXT.fontFamily,
    fontWeight: shape.fontWeight ?? DEFAULT_TEXT.fontWeight,
    fontSize: shape.fontSize ?? DEFAULT_TEXT.fontSize,
    lineHeight: shape.lineHeight ?? DEFAULT_TEXT.lineHeight,
    letterSpacing: shape.letterSpacing ?? DEFAULT_TEXT.letterSpacing,
    align: shape.align ?? DEFAULT_TEXT.align,
    fill: shape.fill ?? DEFAULT_TEXT.fill,
    opacity: shape.opacity ?? 1,
  };
}

function createShape(doc: Document, command: CommandOf<'createShape'>, env: CommandEnv) {
  const parent = getContainer(doc, command.parentId);
  assertUnlocked(doc, parent.id);
  const id = command.id ?? env.newId(command.shape.type);
  assertIdUnused(doc, id);
  const node = buildShape(doc, id, parent.id, command.shape);
  return { doc: insertNode(doc, node, command.index), createdIds: [id] };
}

function updateNode(doc: Document, command: CommandOf<'updateNode'>) {
  const node = getNode(doc, command.id);
  const props = command.props as Record<string, unknown>;
  const given = Object.keys(props).filter((key) => props[key] !== undefined);
  const accepted = ACCEPTED_PROPS[node.type] as readonly string[];
  const refused = given.filter((key) => !accepted.includes(key));
  if (refused.length > 0) {
    const hint =
      node.type === 'layer' || node.type === 'group'
        ? 'グループ・レイヤーの中身を動かすには translateNodes / resizeNodes / rotateNodes を使ってください'
        : `${node.type} で変更できるのは ${accepted.join(', ')} です`;
    throw new CommandError('invalid_input', `${node.type} ${quote(node.id)} には ${refused.join(', ')} を設定できません`, hint);
  }
  if (given.some((key) => !LOCK_FREE_PROPS.has(key))) assertUnlocked(doc, node.id);
  if (node.type === 'text' && props.fill !== undefined && (props.fill === null || isGradient(props.fill as TextNode['fill']))) {
    throw new CommandError('invalid_input', `文字 ${quote(node.id)} の塗りはグラデーションにできません`, '文字の fill は "#RRGGBB" で指定してください');
  }
  if (node.type === 'image' && node.corners && BOX_PROPS.some((key) => props[key] !== undefined)) {
    throw new CommandError(
      'constraint',
      `遠近変形した画像 ${quote(node.id)} の位置・大きさ・回転は直接変えられません`,
      'translateNodes / resizeNodes / rotateNodes で 4 隅ごと動かすか、resetDistort で元の長方形に戻してください',
    );
  }
  const written: Record<string, unknown> = { ...node };
  for (const key of given) written[key] = key === 'rotation' ? normalizeAngle(props[key] as number) : props[key];
  if (written.blur === undefined || written.blur === 0) delete written.blur;
  return { doc: putNodes(doc, [written as unknown as Node]), createdIds: [] };
}

function deleteNodes(doc: Document, command: CommandOf<'deleteNodes'>) {
  const list = normalizeIds(doc, command.ids);
  for (const id of list) assertUnlocked(doc, id);
  const listed = new Set(list);
  for (const artboardId of doc.artboardOrder) {
    const artboard = getArtboard(doc, artboardId);
    if (artboard.children.length > 0 && artboard.children.every((layerId) => listed.has(layerId))) {
      throw new CommandError(
        'constraint',
        `アートボード ${quote(artboardId)} のレイヤーをすべて削除することはできません`,
        '先に createLayer で別のレイヤーを作るか、deleteArtboard でアートボードごと削除してください',
      );
    }
  }
  const removed: Id[] = [];
  for (const id of list) for (const inner of subtreeIds(doc, id)) removed.push(inner);
  // Each parent's children are filtered once, whatever the number deleted from them.
  return { doc: removeNodes(detachAll(doc, list).doc, removed), createdIds: [] };
}

function addImageAsset(doc: Document, command: CommandOf<'addImageAsset'>, env: CommandEnv) {
  const id = command.id ?? env.newId('asset');
  if (doc.assets !== undefined && getOwn(doc.assets, id) !== undefined) {
    throw new CommandError('constraint', `画像データ ${quote(id)} はすでにあります`, '別の id を指定するか、省略してください');
  }
  assertIdUnused(doc, id);
  const assets: Record<Id, Asset> = { ...doc.assets };
  setOwn(assets, id, { mime: command.mime, data: command.data, pixelWidth: command.pixelWidth, pixelHeight: command.pixelHeight });
  return { doc: { ...doc, assets }, createdIds: [id] };
}

function placeImage(doc: Document, command: CommandOf<'placeImage'>, env: CommandEnv) {
  const asset = doc.assets === undefined ? undefined : getOwn(doc.assets, command.assetId);
  if (!asset) {
    throw new CommandError(
      'not_found',
      `画像データ ${quote(command.assetId)} がありません`,
      '先に addImageAsset で埋め込み、その id を assetId に指定してください',
    );
  }
  const parent = getContainer(doc, command.parentId);
  assertUnlocked(doc, parent.id);
  const id = command.id ?? env.newId('image');
  assertIdUnused(doc, id);
  const ratio = asset.pixelHeight / asset.pixelWidth;
  const width = command.width ?? (command.height !== undefined ? command.height / ratio : asset.pixelWidth);
  const height = command.height ?? width * ratio;
  const image: ImageNode = {
    id,
    name: command.name ?? nextAutoName(doc, TYPE_LABELS.image),
    parentId: parent.id,
    visible: true,
    locked: false,
    x: command.x,
    y: command.y,
    width,
    height,
    rotation: normalizeAngle(command.rotation ?? 0),
    type: 'image',
    assetId: command.assetId,
    opacity: command.opacity ?? 1,
  };
  return { doc: insertNode(doc, image, command.index), createdIds: [id] };
}

function convertToPath(doc: Document, command: CommandOf<'convertToPath'>) {
  const targets: Node[] = [];
  const seen = new Set<Id>();
  for (const id of normalizeIds(doc, command.ids)) {
    for (const nodeId of subtreeIds(doc, id)) {
      const node = getNode(doc, nodeId);
      if ((node.type === 'rect' || node.type === 'ellipse') && !seen.has(nodeId)) {
        seen.add(nodeId);
        targets.push(node);
      }
    }
  }
  for (const target of targets) assertUnlocked(doc, target.id);
  const paths = targets.map((node): PathNode => {
    const shape = node as Extract<Node, { type: 'rect' | 'ellipse' }>;
    // A blur is not carried over: the path starts without one.
    return {
      id: shape.id,
      name: shape.name,
      parentId: shape.parentId,
      visible: shape.visible,
      locked: shape.locked,
      fill: shape.fill,
      stroke: shape.stroke,
      opacity: shape.opacity,
      type: 'path',
      contours: shapeToContours(shape),
    };
  });
  return { doc: putNodes(doc, paths), createdIds: [] };
}

registerCommand('createLayer', createLayer);
registerCommand('createShape', createShape);
registerCommand('updateNode', updateNode);
registerCommand('deleteNodes', deleteNodes);
registerCommand('addImageAsset', addImageAsset);
registerCommand('placeImage', placeImage);
registerCommand('convertToPath', convertToPath);

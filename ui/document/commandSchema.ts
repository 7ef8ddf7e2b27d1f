// The edit-command language: the schema that checks and normalises one command
// before it is applied, and the JSON Schema of its input side for the agent.

import { z } from 'zod';

const POSITIVE_MESSAGE = '0 より大きい値を指定してください';
const NON_NEGATIVE_MESSAGE = '0 以上の値を指定してください';
const NAME_MESSAGE = '名前を入力してください';
const COLOUR_MESSAGE = '色は "#RRGGBB" 形式で指定してください（例: "#FF8800"）';
const STOPS_MESSAGE = 'グラデーションには 2 つ以上の色の点が必要です';
const ANCHORS_MESSAGE = '輪郭には 1 つ以上のアンカーが必要です';
const CONTOURS_MESSAGE = 'パスには 1 つ以上の輪郭が必要です';
const CLIP_MESSAGE = '切り抜きには形と中身の 2 つ以上の図形が必要です';
const BASE64_MESSAGE = 'data は base64 で指定してください（data: の接頭辞は不要）';

const COLOUR_PATTERN = /^#?([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/;
const BASE64_PATTERN = /^[A-Za-z0-9+/]+={0,2}$/;

/** "#" and six upper-case digits; a three-digit form has each digit doubled. */
export function normalizeColour(value: string): string {
  const digits = value.startsWith('#') ? value.slice(1) : value;
  const six = digits.length === 3 ? Array.from(digits, (d) => d + d).join('') : digits;
  return `#${six.toUpperCase()}`;
}

// Value kinds. "Tests" (above 0, at least 0, the trimmed-name rule) are refinements so that
// they stay out of the JSON Schema; bounds are checks that it shows.
const num = z.number();
const positive = z.number().refine((v) => v > 0, { error: POSITIVE_MESSAGE });
const nonNegative = z.number().refine((v) => v >= 0, { error: NON_NEGATIVE_MESSAGE });
const fraction = z.number().min(0).max(1);
const index = z.int().min(0);
const id = z.string().min(1);
const name = z.string().min(1);
const trimmedName = z
  .string()
  .overwrite((s) => s.trim())
  .refine((s) => s.length > 0, { error: NAME_MESSAGE });
const str = z.string();
const bool = z.boolean();
const colour = z.string().regex(COLOUR_PATTERN, { error: COLOUR_MESSAGE }).overwrite(normalizeColour);
const point = z.object({ x: num, y: num });
const stroke = z.object({ color: colour, width: positive });

const stop = z.object({ offset: fraction, color: colour, opacity: fraction.default(1) });
// Stops are kept sorted by offset; Array.prototype.sort is stable, so equal offsets keep their order.
const stops = z
  .array(stop)
  .min(2, { error: STOPS_MESSAGE })
  .overwrite((list) => [...list].sort((a, b) => a.offset - b.offset));
const linearGradient = z.object({ type: z.literal('linear'), angle: num.default(90), stops });
const radialGradient = z.object({
  type: z.literal('radial'),
  cx: fraction.default(0.5),
  cy: fraction.default(0.5),
  r: positive.default(0.5),
  stops,
});
const gradient = z.discriminatedUnion('type', [linearGradient, radialGradient]);
const paint = z.union([colour, gradient]);

const anchor = z.object({ x: num, y: num, in: point.optional(), out: point.optional(), cornerRadius: nonNegative.optional() });
const contour = z.object({ closed: bool, anchors: z.array(anchor).min(1, { error: ANCHORS_MESSAGE }) });
const print = z.object({ mmPerUnit: positive, bleedMm: nonNegative, safeMm: nonNegative });
const sequenceItem = z.object({ artboardIds: z.union([z.tuple([id]), z.tuple([id, id])]) });
const ids = z.array(id).min(1);

const status = z.enum(['adopted', 'candidate', 'rejected']);
const guideKind = z.enum(['thirds', 'golden', 'silver', 'spiral', 'silverSpiral', 'dynamic']);
const guideCorner = z.enum(['topLeft', 'topRight', 'bottomRight', 'bottomLeft']);
const sizing = z.enum(['autoWidth', 'autoHeight', 'fixed']);
const align = z.enum(['left', 'center', 'right']);
const mime = z.enum(['image/png', 'image/jpeg']);
const origin = z.enum(['topLeft', 'top', 'topRight', 'left', 'center', 'right', 'bottomLeft', 'bottom', 'bottomRight']);
const fontWeight = z.int().min(100).max(900);

const styleFields = {
  fill: paint.nullable().optional(),
  stroke: stroke.nullable().optional(),
  blur: nonNegative.optional(),
  opacity: fraction.optional(),
};
const nodeFields = { name: name.optional(), visible: bool.optional(), locked: bool.optional() };

const shapeInput = z.discriminatedUnion('type', [
  z.object({
    type: z.literal('rect'),
    x: num,
    y: num,
    width: positive,
    height: positive,
    rotation: num.optional(),
    cornerRadius: nonNegative.optional(),
    ...styleFields,
    ...nodeFields,
  }),
  z.object({
    type: z.literal('ellipse'),
    x: num,
    y: num,
    width: positive,
    height: positive,
    rotation: num.optional(),
    ...styleFields,
    ...nodeFields,
  }),
  z.object({
    type: z.literal('path'),
    contours: z.array(contour).min(1, { error: CONTOURS_MESSAGE }),
    ...styleFields,
    ...nodeFields,
  }),
  z.object({
    type: z.literal('text'),
    x: num,
    y: num,
    content: str,
    width: positive.optional(),
    height: positive.optional(),
    sizing: sizing.optional(),
    rotation: num.optional(),
    fontFamily: name.optional(),
    fontWeight: fontWeight.optional(),
    fontSize: positive.optional(),
    lineHeight: positive.optional(),
    letterSpacing: num.optional(),
    align: align.optional(),
    fill: colour.optional(),
    opacity: fraction.optional(),
    ...nodeFields,
  }),
]);

const nodeProps = z.strictObject({
  name: name.optional(),
  visible: bool.optional(),
  locked: bool.optional(),
  fill: paint.nullable().optional(),
  stroke: stroke.nullable().optional(),
  blur: nonNegative.optional(),
  opacity: fraction.optional(),
  x: num.optional(),
  y: num.optional(),
  width: positive.optional(),
  height: positive.optional(),
  rotation: num.optional(),
  cornerRadius: nonNegative.optional(),
  contours: z.array(contour).min(1).optional(),
  content: str.optional(),
  sizing: sizing.optional(),
  fontFamily: name.optional(),
  fontWeight: fontWeight.optional(),
  fontSize: positive.optional(),
  lineHeight: positive.optional(),
  letterSpacing: num.optional(),
  align: align.optional(),
});

function command<T extends string, S extends z.ZodRawShape>(type: T, shape: S) {
  return z.object({ type: z.literal(type), ...shape });
}

/** The checker and normaliser of one edit command: 39 commands tagged by `type`. */
export const commandSchema = z.discriminatedUnion('type', [
  command('renameDocument', { name: trimmedName }),
  command('setDocumentNote', { note: str }),
  command('createArtboard', {
    id: id.optional(),
    layerId: id.optional(),
    name: name.optional(),
    x: num.optional(),
    y: num.optional(),
    width: positive,
    height: positive,
    print: print.optional(),
    kind: z.literal('reference').optional(),
  }),
  command('updateArtboard', {
    id,
    name: name.optional(),
    x: num.optional(),
    y: num.optional(),
    width: positive.optional(),
    height: positive.optional(),
    note: str.optional(),
    status: status.nullable().optional(),
    print: print.nullable().optional(),
    kind: z.literal('reference').nullable().optional(),
    keepContentInPlace: bool.optional(),
  }),
  command('deleteArtboard', { id }),
  command('duplicateArtboard', { id, newId: id.optional(), x: num.optional(), y: num.optional() }),
  command('createGuide', {
    kind: guideKind,
    id: id.optional(),
    artboardId: id.optional(),
    x: num.optional(),
    y: num.optional(),
    width: positive.optional(),
    height: positive.optional(),
    corner: guideCorner.optional(),
  }),
  command('updateGuide', {
    id,
    kind: guideKind.optional(),
    artboardId: id.optional(),
    x: num.optional(),
    y: num.optional(),
    width: positive.optional(),
    height: positive.optional(),
    corner: guideCorner.optional(),
    visible: bool.optional(),
    locked: bool.optional(),
  }),
  command('deleteGuides', { ids }),
  command('createSequence', { id: id.optional(), name: trimmedName, items: z.array(sequenceItem).optional() }),
  command('updateSequence', { id, name: trimmedName.optional(), items: z.array(sequenceItem).optional() }),
  command('deleteSequence', { id }),
  command('addToSequence', { id, artboardIds: ids, index: index.optional() }),
  command('removeFromSequence', { id, artboardIds: ids }),
  command('setSpread', { id, artboardId: id, spread: bool }),
  command('createLayer', { artboardId: id, id: id.optional(), name: name.optional(), index: index.optional() }),
  command('createShape', { parentId: id, shape: shapeInput, id: id.optional(), index: index.optional() }),
  command('updateNode', { id, props: nodeProps }),
  command('deleteNodes', { ids }),
  command('translateNodes', { ids, dx: num, dy: num }),
  command('duplicateNodes', { ids, dx: num.optional(), dy: num.optional() }),
  command('copyNodes', { ids, parentId: id, x: num.optional(), y: num.optional() }),
  command('reorderNodes', { ids, to: z.enum(['front', 'forward', 'backward', 'back']) }),
  command('moveToParent', { ids, parentId: id, index: index.optional() }),
  command('group', { ids, id: id.optional(), name: name.optional() }),
  command('ungroup', { ids }),
  command('clipNodes', { ids: z.array(id).min(2, { error: CLIP_MESSAGE }), id: id.optional(), name: name.optional() }),
  command('releaseClip', { ids }),
  command('addImageAsset', {
    id: id.optional(),
    mime,
    data: z.string().min(1).regex(BASE64_PATTERN, { error: BASE64_MESSAGE }),
    pixelWidth: positive,
    pixelHeight: positive,
  }),
  command('placeImage', {
    parentId: id,
    assetId: id,
    id: id.optional(),
    index: index.optional(),
    x: num,
    y: num,
    width: positive.optional(),
    height: positive.optional(),
    rotation: num.optional(),
    opacity: fraction.optional(),
    name: name.optional(),
  }),
  command('distortImage', { id, corners: z.tuple([point, point, point, point]) }),
  command('tiltImage', {
    id,
    rotateX: z.number().min(-80).max(80).optional(),
    rotateY: z.number().min(-80).max(80).optional(),
    perspective: z.number().min(1.2).max(50).optional(),
  }),
  command('fitImageToPath', { imageId: id, pathId: id }),
  command('resetDistort', { ids }),
  command('convertToPath', { ids }),
  command('booleanNodes', {
    ids,
    operation: z.enum(['unite', 'subtract', 'intersect', 'exclude', 'divide']),
    id: id.optional(),
  }),
  command('alignNodes', {
    ids,
    mode: z.enum(['left', 'centerH', 'right', 'top', 'centerV', 'bottom', 'distH', 'distV']),
    relativeTo: z.enum(['selection', 'artboard']).optional(),
  }),
  command('rotateNodes', { ids, angle: num, pivot: z.enum(['selection', 'each']).optional() }),
  command('resizeNodes', {
    ids,
    width: positive.optional(),
    height: positive.optional(),
    keepAspect: bool.optional(),
    origin: origin.optional(),
  }),
]);

/** A checked and normalised edit command. */
export type EditCommand = z.output<typeof commandSchema>;

/** An edit command as a caller writes it, before normalisation. */
export type EditCommandInput = z.input<typeof commandSchema>;

/** The name of one of the 39 commands. */
export type CommandType = EditCommand['type'];

/** The checked command of one type. */
export type CommandOf<T extends CommandType> = Extract<EditCommand, { type: T }>;

/** The checked input of `createShape`'s `shape`. */
export type ShapeInput = z.output<typeof shapeInput>;

/** The checked `props` of `updateNode`. */
export type NodeProps = z.output<typeof nodeProps>;

/** The 39 command types, in schema order. */
export const COMMAND_TYPES: readonly CommandType[] = commandSchema.options.map((option) => option.shape.type.value);

// The perspective-distortion commands: they set or clear an image's `corners`.

import { applyCommand } from '../applyCommands';
import { CommandError, quote } from '../commandError';
import type { CommandEnv } from '../commandEnv';
import { registerCommand } from '../commandRegistry';
import type { CommandOf } from '../commandSchema';
import { DEFAULT_PERSPECTIVE, isConvexQuad, orderCorners, tiltCorners } from '../imageCorners';
import { artboardIdOf, assertUnlocked, getArtboard, getNode, normalizeIds } from '../lookup';
import type { Document, Id, ImageNode, Point } from '../model';
import { putNodes } from '../update';

const FIT_HINT = '閉じた 4 点の直線のパス（ハンドル・角丸なし）を描いて、画像と一緒に指定してください';

/** The unlocked image `id`; `not_found`, `wrong_type` or `locked` otherwise. */
export function requireImage(doc: Document, id: Id): ImageNode {
  const node = getNode(doc, id);
  if (node.type !== 'image') throw new CommandError('wrong_type', `${quote(id)} は画像ではありません（${node.type}）`);
  assertUnlocked(doc, id);
  return node;
}

/** The document with the image's `corners` set, after the convexity test. */
export function setImageCorners(doc: Document, node: ImageNode, corners: readonly Point[]): Document {
  if (!isConvexQuad(corners)) {
    throw new CommandError(
      'constraint',
      '4 隅がねじれているか、へこんだ四角形になっています',
      'corners は左上・右上・右下・左下の順で、外側にふくらんだ四角形になるように指定してください',
    );
  }
  return putNodes(doc, [{ ...node, corners: corners.map((p) => ({ x: p.x, y: p.y })) }]);
}

function distortImage(doc: Document, command: CommandOf<'distortImage'>) {
  const node = requireImage(doc, command.id);
  return { doc: setImageCorners(doc, node, command.corners), createdIds: [] };
}

// No convexity test: a tilt within ±80° always projects to a convex quadrilateral.
function tiltImage(doc: Document, command: CommandOf<'tiltImage'>) {
  const node = requireImage(doc, command.id);
  const corners = tiltCorners(node, command.rotateX ?? 0, command.rotateY ?? 0, command.perspective ?? DEFAULT_PERSPECTIVE);
  return { doc: putNodes(doc, [{ ...node, corners }]), createdIds: [] };
}

function fitImageToPath(doc: Document, command: CommandOf<'fitImageToPath'>, env: CommandEnv) {
  const image = requireImage(doc, command.imageId);
  const path = getNode(doc, command.pathId);
  if (path.type !== 'path') {
    throw new CommandError('wrong_type', `${quote(command.pathId)} はパスではありません（${path.type}）`);
  }
  const contour = path.contours.length === 1 ? path.contours[0] : undefined;
  if (!contour || !contour.closed || contour.anchors.length !== 4) {
    throw new CommandError('constraint', `${quote(path.name)} は閉じた 4 点のパスではありません`, FIT_HINT);
  }
  if (contour.anchors.some((a) => a.in !== undefined || a.out !== undefined || a.cornerRadius !== undefined)) {
    throw new CommandError('constraint', `${quote(path.name)} に曲線や角丸があります（曲線に合わせる変形はまだできません）`, FIT_HINT);
  }
  const from = getArtboard(doc, artboardIdOf(doc, path.id));
  const to = getArtboard(doc, artboardIdOf(doc, image.id));
  const moved = contour.anchors.map((a) => ({ x: a.x + from.x - to.x, y: a.y + from.y - to.y }));
  const next = setImageCorners(doc, image, orderCorners(moved));
  return applyCommand(next, { type: 'deleteNodes', ids: [path.id] }, env);
}

function resetDistort(doc: Document, command: CommandOf<'resetDistort'>) {
  const images = normalizeIds(doc, command.ids).map((id) => requireImage(doc, id));
  const cleared = images.map(({ corners: _dropped, ...rest }) => rest);
  return { doc: putNodes(doc, cleared), createdIds: [] };
}

registerCommand('distortImage', distortImage);
registerCommand('tiltImage', tiltImage);
registerCommand('fitImageToPath', fitImageToPath);
registerCommand('resetDistort', resetDistort);

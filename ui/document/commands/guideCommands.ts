// Commands on the composition guides, which lie over the artboards in world coordinates.

import { CommandError, quote } from '../commandError';
import type { CommandEnv } from '../commandEnv';
import { registerCommand } from '../commandRegistry';
import type { CommandOf } from '../commandSchema';
import type { Box } from '../geometry';
import { artboardFrame, guideFrame } from '../geometryGuides';
import { assertIdUnused, getArtboard } from '../lookup';
import type { Document, Guide, Id } from '../model';
import { findGuide, withGuides } from './documentLists';

interface FrameFields {
  artboardId?: Id;
  x?: number;
  y?: number;
  width?: number;
  height?: number;
}


// The frame the fields name: an artboard's trim (the box fields then ignored) or a box given
// in full. Null when no frame field is given; a partial box fails.
function frameOf(doc: Document, fields: FrameFields): Box | null {
  if (fields.artboardId !== undefined) return artboardFrame(getArtboard(doc, fields.artboardId));
  const { x, y, width, height } = fields;
  if (x !== undefined && y !== undefined && width !== undefined && height !== undefined) return { x, y, width, height };
  if (x === undefined && y === undefined && width === undefined && height === undefined) return null;
  throw new CommandError('invalid_input', '枠は x / y / width / height をすべて指定してください', 'アートボードに合わせるなら artboardId だけを指定します');
}

function createGuide(doc: Document, command: CommandOf<'createGuide'>, env: CommandEnv) {
  const id = command.id ?? env.newId('guide');
  assertIdUnused(doc, id);
  const frame = frameOf(doc, command);
  if (!frame) {
    throw new CommandError(
      'invalid_input',
      'ガイドの枠を指定してください',
      'artboardId（そのページの仕上がりに合わせる）か x / y / width / height を指定します',
    );
  }
  const box = guideFrame(command.kind, frame);
  const guide: Guide = {
    id,
    kind: command.kind,
    x: box.x,
    y: box.y,
    width: box.width,
    height: box.height,
    corner: command.corner ?? 'bottomRight',
    visible: true,
    locked: false,
  };
  return { doc: withGuides(doc, [...(doc.guides ?? []), guide]), createdIds: [id] };
}

function updateGuide(doc: Document, command: CommandOf<'updateGuide'>) {
  const old = findGuide(doc, command.id);
  const frame = frameOf(doc, command);
  const kind = command.kind ?? old.kind;
  const locked = command.locked ?? old.locked;
  // Giving a value counts as changing it, even when it is the same as before.
  if (locked && (frame !== null || command.kind !== undefined || command.corner !== undefined)) {
    throw new CommandError('constraint', `構図ガイド ${quote(old.id)} は固定されています`, '変えるなら同じコマンドで locked: false を指定してください');
  }
  const box = guideFrame(kind, frame ?? old);
  const guide: Guide = {
    id: old.id,
    kind,
    x: box.x,
    y: box.y,
    width: box.width,
    height: box.height,
    corner: command.corner ?? old.corner,
    visible: command.visible ?? old.visible,
    locked,
  };
  const guides = (doc.guides ?? []).map((g) => (g === old ? guide : g));
  return { doc: withGuides(doc, guides), createdIds: [] };
}

function deleteGuides(doc: Document, command: CommandOf<'deleteGuides'>) {
  for (const id of command.ids) findGuide(doc, id);
  const removed = new Set(command.ids);
  return { doc: withGuides(doc, (doc.guides ?? []).filter((g) => !removed.has(g.id))), createdIds: [] };
}

registerCommand('createGuide', createGuide);
registerCommand('updateGuide', updateGuide);
registerCommand('deleteGuides', deleteGuides);

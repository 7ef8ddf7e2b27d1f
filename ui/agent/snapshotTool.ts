// get_snapshot: one artboard drawn as a PNG for the agent to look at.

import { COORDINATE_LIMIT } from '../document/coordinateRange';
import { artboardIdOf } from '../document/lookup';
import type { Document, Id } from '../document/model';
import { getOwn, hasOwn } from '../document/ownMap';
import { documentToSvg } from '../render/documentToSvg';
import { artboardOrderHint } from './artboardHints';
import { parseArguments } from './parseArguments';
import { snapshotScale } from './snapshotScale';
import type { StoreToolContext } from './toolContext';
import { getSnapshotArgs } from './toolSchemas';
import { errorResult, quoted, textContent } from './toolResults';
import type { ToolResult } from './toolTypes';

/** The artboard to draw: the given one when it exists (none otherwise), else the first selected node's, else the first. */
export function snapshotArtboardId(doc: Document, selection: readonly Id[], given?: Id): Id | null {
  if (given !== undefined) return hasOwn(doc.artboards, given) ? given : null;
  const first = selection[0];
  if (first !== undefined && doc.nodes.has(first)) {
    try {
      const id = artboardIdOf(doc, first);
      if (hasOwn(doc.artboards, id)) return id;
    } catch {
      // A node outside any layer has no artboard: the first artboard is drawn.
    }
  }
  return doc.artboardOrder[0] ?? null;
}

function round3(value: number): number {
  return Math.round(value * 1000) / 1000;
}

/** get_snapshot: the PNG first, then the caption naming the artboard, its size and the scale. */
export async function handleGetSnapshot(args: unknown, context: StoreToolContext): Promise<ToolResult> {
  const { artboardId, scale } = parseArguments(getSnapshotArgs, args);
  const state = context.store.getState();
  const doc = state.history.present;
  const id = snapshotArtboardId(doc, state.selection, artboardId);
  if (id === null) {
    return errorResult(artboardId !== undefined ? `アートボード ${quoted(artboardId)} が見つかりません` : 'アートボードがありません', artboardOrderHint(doc));
  }
  const artboard = getOwn(doc.artboards, id)!;
  // A stored file may hold an artboard too large to picture; say so instead of failing inside.
  if (!(Math.max(artboard.width, artboard.height) <= COORDINATE_LIMIT)) {
    return errorResult(
      `アートボード ${quoted(id)} は大きすぎて描画できません（${artboard.width}×${artboard.height}px）`,
      `大きさを ${COORDINATE_LIMIT.toLocaleString('en-US')} 以下にしてください`,
    );
  }
  const used = snapshotScale(artboard.width, artboard.height, scale);
  await context.ensureWarps(doc);
  const data = await context.rasterize(documentToSvg(doc, { artboardId: id, background: true }), used);
  return {
    content: [
      { type: 'image', data, mimeType: 'image/png' },
      textContent(`${artboard.name}（${id}、${artboard.width}×${artboard.height}px）を ${round3(used)} 倍で描画`),
    ],
  };
}

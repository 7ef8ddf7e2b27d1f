// A document's thumbnail source, kept per document value so that the home list can draw each one
// as its file arrives, while the other reads are still on their way.

import type { Document } from '../document/model';
import { documentToSvg } from '../render/documentToSvg';

const sources = new WeakMap<Document, string>();

/** The whole document as the serializer draws it, as an SVG data URL; "" when it cannot be drawn. */
export function thumbnailSource(document: Document): string {
  let source = sources.get(document);
  if (source === undefined) {
    try {
      source = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(documentToSvg(document, { background: true }));
    } catch {
      source = '';
    }
    sources.set(document, source);
  }
  return source;
}

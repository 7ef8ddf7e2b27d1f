import type { Document } from '../document/model';
import { thumbnailSource } from './thumbnailSource';

/** The whole document as the serializer draws it, as an image of an SVG URL (never inline markup). */
export function DocumentThumbnail({ document }: { document: Document }) {
  const source = thumbnailSource(document);
  return <img className="doc-thumbnail" src={source || undefined} alt="" decoding="async" />;
}

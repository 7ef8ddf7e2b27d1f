import { useMemo } from 'react';
import type { Document } from '../document/model';
import { documentToSvg } from '../render/documentToSvg';

/** The whole document as the serializer draws it, as an image of an SVG URL (never inline markup). */
export function DocumentThumbnail({ document }: { document: Document }) {
  const source = useMemo(() => {
    try {
      return 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(documentToSvg(document, { background: true }));
    } catch {
      return '';
    }
  }, [document]);
  return <img className="doc-thumbnail" src={source || undefined} alt="" decoding="async" />;
}

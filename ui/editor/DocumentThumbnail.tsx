/**
 * A card's thumbnail as an image of its data URL (never inline markup); without a source (still
 * being drawn, or not drawable) an empty image of the same size.
 */
export function DocumentThumbnail({ source }: { source: string | null }) {
  return <img className="doc-thumbnail" src={source || undefined} alt="" decoding="async" />;
}

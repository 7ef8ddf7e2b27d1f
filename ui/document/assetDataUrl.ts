// The data URL the page draws a picture from. Pictures are drawn as their pixels are stored, as the
// core draws them in every export. Engines do more: they turn a JPEG by its EXIF orientation and
// convert a picture through its colour space (an embedded profile, a PNG's gamma or primaries), on
// the canvas, in an <img> and in an SVG image. So a camera's portrait photo was drawn turned and
// squeezed into its box, and a photo with a wide-gamut profile in other colours, while every export
// showed it as stored. The URL's copy says "as stored" (orientation 1) and carries its colour space
// under names no decoder knows; the asset itself is left as it is. Every change keeps the file's
// length, so only a few base64 characters are rewritten.

// The segments or chunks that come before a picture's image data are read from the first base64
// characters: a few kilobytes hold them in nearly every file; a larger head (96 KiB of the file) is
// read only when they need more.
const HEAD_CHARS = [4_096, 131_072];
const ORIENTATION_TAG = 0x0112;
const SHORT = 3;
const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
// A PNG's colour space chunks (profile, gamma, primaries) and the ancillary, private names they
// get in the page's copy: decoders skip those.
const HIDDEN_PNG_CHUNKS: Record<string, string> = { iCCP: 'icCP', gAMA: 'gaMA', cHRM: 'chRM' };

/** Bytes to write over the file's bytes from `offset`. */
interface Patch {
  offset: number;
  bytes: number[];
}

/** What the head holds: the patches found, and whether the head reached the image data. */
interface Found {
  patches: Patch[];
  complete: boolean;
}

/** The picture's data URL, drawn as stored: no EXIF turn, no embedded colour space. */
export function assetDataUrl(asset: { mime: string; data: string }): string {
  return `data:${asset.mime};base64,${asStored(asset.mime, asset.data)}`;
}

/** The picture's base64 with its EXIF orientation set to 1 and its colour space hidden; the same string when it has neither. */
export function asStored(mime: string, base64: string): string {
  const walk = mime === 'image/jpeg' ? jpegPatches : mime === 'image/png' ? pngPatches : null;
  if (!walk) return base64;
  for (const [index, chars] of HEAD_CHARS.entries()) {
    let head: Uint8Array;
    try {
      head = decode(base64.slice(0, Math.min(base64.length, chars) & ~3));
    } catch {
      return base64;
    }
    const found = walk(head);
    const last = index === HEAD_CHARS.length - 1 || chars >= base64.length;
    if (!found.complete && !last) continue;
    return found.patches.length > 0 ? applyPatches(base64, found.patches) : base64;
  }
  return base64;
}

function decode(base64: string): Uint8Array {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

function startsWith(bytes: Uint8Array, at: number, expected: readonly number[]): boolean {
  return expected.every((byte, i) => bytes[at + i] === byte);
}

function jpegPatches(bytes: Uint8Array): Found {
  const patches: Patch[] = [];
  const partial = { patches, complete: false };
  if (bytes.length < 2) return partial;
  if (bytes[0] !== 0xff || bytes[1] !== 0xd8) return { patches, complete: true };
  let at = 2;
  for (;;) {
    if (at + 4 > bytes.length) return partial;
    const marker = bytes[at + 1];
    // Start of scan or end of image (or no marker at all): no more header segments.
    if (bytes[at] !== 0xff || marker === 0xda || marker === 0xd9) return { patches, complete: true };
    const length = (bytes[at + 2] << 8) | bytes[at + 3];
    if (length < 2) return { patches, complete: true };
    const data = at + 4;
    const end = at + 2 + length;
    if (marker === 0xe1 || marker === 0xe2) {
      if (data + 12 > bytes.length) return partial;
      if (marker === 0xe1 && startsWith(bytes, data, [0x45, 0x78, 0x69, 0x66, 0, 0])) {
        const turned = orientationInTiff(bytes, data + 6, end);
        if (turned === 'more') return partial;
        if (turned) patches.push(turned);
      }
      // "ICC_PROFILE\0": one more letter changed and no decoder reads it as a profile.
      if (marker === 0xe2 && startsWith(bytes, data, [0x49, 0x43, 0x43, 0x5f, 0x50, 0x52, 0x4f, 0x46, 0x49, 0x4c, 0x45, 0]))
        patches.push({ offset: data + 10, bytes: [0x58] });
    }
    at = end;
  }
}

/** The orientation's value set to 1 when it says anything else; 'more' when the head is too short to tell. */
function orientationInTiff(bytes: Uint8Array, tiff: number, segmentEnd: number): Patch | null | 'more' {
  // Past the segment the block is damaged; past the head there is more to read.
  const beyond = (end: number): null | 'more' | undefined => (end > segmentEnd ? null : end > bytes.length ? 'more' : undefined);
  const early = beyond(tiff + 8);
  if (early !== undefined) return early;
  const little = bytes[tiff] === 0x49 && bytes[tiff + 1] === 0x49;
  if (!little && !(bytes[tiff] === 0x4d && bytes[tiff + 1] === 0x4d)) return null;
  const u16 = (at: number) => (little ? bytes[at] | (bytes[at + 1] << 8) : (bytes[at] << 8) | bytes[at + 1]);
  const u32 = (at: number) => (little ? (u16(at + 2) << 16) | u16(at) : (u16(at) << 16) | u16(at + 2)) >>> 0;
  const ifd = tiff + u32(tiff + 4);
  const noCount = beyond(ifd + 2);
  if (noCount !== undefined) return noCount;
  const count = u16(ifd);
  for (let i = 0; i < count; i++) {
    const entry = ifd + 2 + 12 * i;
    const cut = beyond(entry + 12);
    if (cut !== undefined) return cut;
    if (u16(entry) !== ORIENTATION_TAG) continue;
    if (u16(entry + 2) !== SHORT || u16(entry + 8) <= 1) return null;
    return { offset: entry + 8, bytes: little ? [1, 0] : [0, 1] };
  }
  return null;
}

function pngPatches(bytes: Uint8Array): Found {
  const patches: Patch[] = [];
  const partial = { patches, complete: false };
  if (bytes.length < PNG_SIGNATURE.length) return partial;
  if (!startsWith(bytes, 0, PNG_SIGNATURE)) return { patches, complete: true };
  let at = PNG_SIGNATURE.length;
  for (;;) {
    if (at + 8 > bytes.length) return partial;
    const length = ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
    const type = String.fromCharCode(bytes[at + 4], bytes[at + 5], bytes[at + 6], bytes[at + 7]);
    // The profile comes before the image data.
    if (type === 'IDAT' || type === 'IEND') return { patches, complete: true };
    const crcAt = at + 8 + length;
    const hidden = Object.hasOwn(HIDDEN_PNG_CHUNKS, type) ? [...HIDDEN_PNG_CHUNKS[type]].map((c) => c.charCodeAt(0)) : null;
    if (hidden) {
      if (crcAt + 4 > bytes.length) return partial;
      const crc = crc32([hidden, bytes.subarray(at + 8, crcAt)]);
      patches.push({ offset: at + 4, bytes: hidden }, { offset: crcAt, bytes: [crc >>> 24, (crc >>> 16) & 0xff, (crc >>> 8) & 0xff, crc & 0xff] });
    }
    at = crcAt + 4;
  }
}

let crcTable: Uint32Array | null = null;

/** The checksum of the parts one after the other. */
function crc32(parts: readonly ArrayLike<number>[]): number {
  if (!crcTable) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  let c = 0xffffffff;
  for (const part of parts) for (let i = 0; i < part.length; i++) c = crcTable[(c ^ part[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** The base64 text with the patches' bytes written over what it encodes: only their groups of four characters change. */
function applyPatches(base64: string, patches: readonly Patch[]): string {
  const groups = new Map<number, Uint8Array>();
  for (const { offset, bytes } of patches)
    bytes.forEach((value, i) => {
      const group = Math.floor((offset + i) / 3) * 4;
      let decoded = groups.get(group);
      if (!decoded) groups.set(group, (decoded = decode(base64.slice(group, group + 4))));
      decoded[(offset + i) % 3] = value;
    });
  let out = '';
  let from = 0;
  for (const group of [...groups.keys()].sort((a, b) => a - b)) {
    out += base64.slice(from, group) + btoa(String.fromCharCode(...(groups.get(group) as Uint8Array)));
    from = group + 4;
  }
  return out + base64.slice(from);
}

// The data URL the page draws a picture from. Pictures are drawn as their pixels are stored, as the
// core draws them in every export; but engines turn a JPEG by its EXIF orientation on the canvas,
// in an <img> and in an SVG image, so a camera's portrait photo was drawn turned and squeezed into
// its box while every export showed it as stored. The URL's copy says "as stored" (orientation 1);
// the asset itself is left as it is.

// The APP segments that come before a JPEG's image data are read from the first base64
// characters: a few kilobytes hold the EXIF block's start in nearly every file; a larger head
// (96 KiB of the file) is read only when segments before it need more.
const HEAD_CHARS = [4_096, 131_072];
const ORIENTATION_TAG = 0x0112;
const SHORT = 3;

/** The picture's data URL, a JPEG's EXIF orientation set to "as stored". */
export function assetDataUrl(asset: { mime: string; data: string }): string {
  return `data:${asset.mime};base64,${asset.mime === 'image/jpeg' ? withStoredOrientation(asset.data) : asset.data}`;
}

/** The JPEG's base64 with its EXIF orientation set to 1; the same string when it has none to change. */
export function withStoredOrientation(base64: string): string {
  for (const chars of HEAD_CHARS) {
    let head: Uint8Array;
    try {
      head = decode(base64.slice(0, Math.min(base64.length, chars) & ~3));
    } catch {
      return base64;
    }
    const found = orientationField(head);
    if (found === 'more' && chars < base64.length) continue;
    if (!found || found === 'more') return base64;
    const value = found.little ? [1, 0] : [0, 1];
    let out = base64;
    for (let i = 0; i < 2; i++) out = patchByte(out, found.offset + i, value[i]);
    return out;
  }
  return base64;
}

function decode(base64: string): Uint8Array {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

type Field = { offset: number; little: boolean } | null | 'more';

/** Where the orientation's value lies in the file, when it says anything but "as stored"; 'more' when the head is too short to tell. */
function orientationField(bytes: Uint8Array): Field {
  if (bytes.length < 4) return 'more';
  if (bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  let at = 2;
  for (;;) {
    if (at + 4 > bytes.length) return 'more';
    if (bytes[at] !== 0xff) return null;
    const marker = bytes[at + 1];
    // Start of scan or end of image: no more header segments.
    if (marker === 0xda || marker === 0xd9) return null;
    const length = (bytes[at + 2] << 8) | bytes[at + 3];
    if (length < 2) return null;
    if (marker === 0xe1 && at + 10 > bytes.length) return 'more';
    if (marker === 0xe1 && isExif(bytes, at + 4)) return orientationInTiff(bytes, at + 10, at + 2 + length);
    at += 2 + length;
  }
}

function isExif(bytes: Uint8Array, at: number): boolean {
  const header = [0x45, 0x78, 0x69, 0x66, 0, 0]; // "Exif\0\0"
  return header.every((byte, i) => bytes[at + i] === byte);
}

function orientationInTiff(bytes: Uint8Array, tiff: number, segmentEnd: number): Field {
  // Past the segment the file is over; past the head there is more to read.
  const beyond = (end: number): Field | undefined => (end > segmentEnd ? null : end > bytes.length ? 'more' : undefined);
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
    if (u16(entry + 2) !== SHORT) return null;
    const value = u16(entry + 8);
    return value > 1 ? { offset: entry + 8, little } : null;
  }
  return null;
}

/** The base64 text with one byte of what it encodes replaced: only its group of four characters changes. */
function patchByte(base64: string, offset: number, value: number): string {
  const group = Math.floor(offset / 3) * 4;
  const bytes = decode(base64.slice(group, group + 4));
  bytes[offset % 3] = value;
  const encoded = btoa(String.fromCharCode(...bytes));
  return base64.slice(0, group) + encoded + base64.slice(group + 4);
}

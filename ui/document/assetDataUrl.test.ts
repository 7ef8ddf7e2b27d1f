import { describe, expect, it } from 'vitest';
import { assetDataUrl, asStored } from './assetDataUrl';
import { pngChunk as chunk, pngFile as png } from './testPngCodec';

const JFIF = [0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00];
// What follows the header segments: a quantisation table's start and some scan bytes.
const BODY = [0xff, 0xdb, 0x00, 0x04, 0x00, 0x10, 0xff, 0xda, 0x00, 0x02, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xff, 0xd9];

/** The header of a JPEG whose EXIF block holds a camera make and `orientation` (none when null). */
function jpeg(order: 'II' | 'MM', orientation: number | null, options: { jfif?: boolean; profileBytes?: number; icc?: boolean } = {}): Buffer {
  const little = order === 'II';
  const u16 = (v: number) => (little ? [v & 0xff, v >> 8] : [v >> 8, v & 0xff]);
  const u32 = (v: number) => (little ? [...u16(v & 0xffff), ...u16(v >>> 16)] : [...u16(v >>> 16), ...u16(v & 0xffff)]);
  const entries: number[][] = [[...u16(0x010f), ...u16(2), ...u32(4), 0x41, 0x42, 0x43, 0x00]]; // Make "ABC"
  if (orientation !== null) entries.push([...u16(0x0112), ...u16(3), ...u32(1), ...u16(orientation), 0, 0]);
  const tiff = [...(little ? [0x49, 0x49] : [0x4d, 0x4d]), ...u16(42), ...u32(8), ...u16(entries.length), ...entries.flat(), ...u32(0)];
  const exif = [0x45, 0x78, 0x69, 0x66, 0, 0, ...tiff];
  const app1 = [0xff, 0xe1, (exif.length + 2) >> 8, (exif.length + 2) & 0xff, ...exif];
  // A colour profile segment (APP2) of that many bytes before the EXIF block, as some programs write.
  const profile = options.profileBytes ? [0xff, 0xe2, (options.profileBytes + 2) >> 8, (options.profileBytes + 2) & 0xff, ...new Array(options.profileBytes).fill(7)] : [];
  return Buffer.from([0xff, 0xd8, ...(options.jfif ? JFIF : []), ...profile, ...app1, ...(options.icc ? iccSegment('ICC_PROFILE') : []), ...BODY]);
}

/** An APP2 segment holding a (short, made-up) colour profile under that identifier. */
function iccSegment(identifier: string): number[] {
  const data = [...Buffer.from(identifier + '\0', 'latin1'), 1, 1, ...new Array(40).fill(9)];
  return [0xff, 0xe2, (data.length + 2) >> 8, (data.length + 2) & 0xff, ...data];
}

/** The bytes that differ between two files of the same length, as [offset, before, after]. */
function changes(before: Buffer, after: Buffer): number[][] {
  expect(after.length).toBe(before.length);
  const out: number[][] = [];
  for (let i = 0; i < before.length; i++) if (before[i] !== after[i]) out.push([i, before[i], after[i]]);
  return out;
}

describe('pictures are drawn as stored', () => {
  it.each([
    ['big-endian, turned a quarter', 'MM' as const, 6, {}],
    ['little-endian, turned the other way', 'II' as const, 8, {}],
    ['after a JFIF segment, upside down', 'MM' as const, 3, { jfif: true }],
    ['little-endian, mirrored', 'II' as const, 2, { jfif: true }],
    ['after a 20 kB colour profile', 'MM' as const, 6, { jfif: true, profileBytes: 20_000 }],
  ])('sets the orientation of a JPEG %s to "as stored" and changes nothing else', (_label, order, orientation, options) => {
    const file = jpeg(order, orientation, options);
    const stored = Buffer.from(asStored('image/jpeg', file.toString('base64')), 'base64');
    const expected = jpeg(order, 1, options);
    expect(stored.equals(expected)).toBe(true);
    expect(changes(file, stored)).toHaveLength(1);
  });

  it.each([
    ['already as stored', jpeg('MM', 1).toString('base64')],
    ['without an orientation', jpeg('II', null).toString('base64')],
    ['without EXIF', Buffer.from([0xff, 0xd8, ...JFIF, ...BODY]).toString('base64')],
    ['cut inside its EXIF block', jpeg('MM', 6).subarray(0, 30).toString('base64')],
    ['not a JPEG', Buffer.from('GIF89a not a jpeg at all').toString('base64')],
    ['not base64', '!!!not base64!!!'],
    ['empty', ''],
  ])('leaves a JPEG %s as it is', (_label, data) => {
    expect(asStored('image/jpeg', data)).toBe(data);
  });

  it('hides a JPEG\'s colour profile and turns it back in one go, changing one letter and one value', () => {
    const file = jpeg('II', 6, { jfif: true, icc: true });
    const stored = Buffer.from(asStored('image/jpeg', file.toString('base64')), 'base64');
    const expected = Buffer.from(jpeg('II', 1, { jfif: true, icc: true }).toString('latin1').replace('ICC_PROFILE', 'ICC_PROFILX'), 'latin1');
    expect(stored.equals(expected)).toBe(true);
    expect(changes(file, stored).map(([offset]) => offset)).toHaveLength(2);
  });

  it.each([
    ['profile', 'iCCP', 'icCP', Buffer.from('made-up profile\0\0' + 'x'.repeat(60), 'latin1')],
    ['gamma', 'gAMA', 'gaMA', Buffer.from([0, 1, 0x86, 0xa0])],
    ['primaries', 'cHRM', 'chRM', Buffer.alloc(32, 3)],
  ])('hides a PNG\'s %s under a chunk name no decoder knows, with its checksum made anew', (_label, type, hidden, data) => {
    const header = chunk('IHDR', Buffer.from([0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0]));
    const rest = [chunk('IDAT', Buffer.from([1, 2, 3])), chunk('IEND', Buffer.alloc(0))];
    const file = png([header, chunk('sRGB', Buffer.from([0])), chunk(type, data), ...rest]);
    const stored = Buffer.from(asStored('image/png', file.toString('base64')), 'base64');
    expect(stored.equals(png([header, chunk('sRGB', Buffer.from([0])), chunk(hidden, data), ...rest]))).toBe(true);
  });

  it('leaves a PNG without a colour space of its own as it is', () => {
    const plain = png([chunk('IHDR', Buffer.from([0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0])), chunk('IDAT', Buffer.from([1, 2, 3]))]).toString('base64');
    expect(asStored('image/png', plain)).toBe(plain);
  });

  it('builds the data URL, reading each picture by its type', () => {
    const turned = jpeg('MM', 6).toString('base64');
    expect(assetDataUrl({ mime: 'image/jpeg', data: turned })).toBe(`data:image/jpeg;base64,${jpeg('MM', 1).toString('base64')}`);
    expect(assetDataUrl({ mime: 'image/png', data: turned })).toBe(`data:image/png;base64,${turned}`);
    expect(assetDataUrl({ mime: 'image/gif', data: turned })).toBe(`data:image/gif;base64,${turned}`);
  });
});

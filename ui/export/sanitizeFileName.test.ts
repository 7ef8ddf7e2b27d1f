import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { sanitizeFileName } from './sanitizeFileName';

// The core's export file-name check: what it refuses is never produced here.
function coreAccepts(name: string): boolean {
  const bytes = new TextEncoder().encode(name).length;
  if (bytes === 0 || bytes > 200) return false;
  if (name.startsWith('.')) return false;
  if (/[\u0000/\\]/.test(name)) return false;
  return !name.includes('..');
}

describe('sanitizeFileName', () => {
  it.each([
    ['../a:b', '-a-b'],
    ['a/b\\c*d?e"f<g>h|i', 'a-b-c-d-e-f-g-h-i'],
    ['tab\there\u0000', 'tab-here-'],
    ['  名前  ', '名前'],
    ['   ', '無題'],
    ['...', '無題'],
    ['', '無題'],
    // Kept as they are: the core accepts them.
    ['v1.2 final', 'v1.2 final'],
    ['\u007f', '\u007f'],
  ])('%j becomes %j', (input, expected) => {
    expect(sanitizeFileName(input)).toBe(expected);
  });

  it.each([
    // Each of these would pass the plain rule yet give a name the core refuses.
    ['. . a', 'a'],
    ['a..b', 'a.b'],
    ['report.', 'report'],
    ['report . .', 'report'],
  ])('%j becomes %j, which the core accepts', (input, expected) => {
    expect(sanitizeFileName(input)).toBe(expected);
    expect(coreAccepts(`${sanitizeFileName(input)}.pdf`)).toBe(true);
  });

  it('keeps 80 UTF-16 units without splitting a surrogate pair', () => {
    expect(sanitizeFileName('x'.repeat(100))).toBe('x'.repeat(80));
    const emoji = '😀';
    expect(sanitizeFileName('x'.repeat(79) + emoji)).toBe('x'.repeat(79));
    expect(sanitizeFileName('x'.repeat(78) + emoji + 'y')).toBe('x'.repeat(78) + emoji);
  });

  it('caps the UTF-8 length at a code point so numbered names stay within 200 bytes', () => {
    const name = sanitizeFileName('漢'.repeat(80));
    expect(name).toBe('漢'.repeat(61)); // 183 bytes; 62 would pass the cap
    expect(coreAccepts(`${name}-99.png`)).toBe(true);
  });

  it('replaces lone surrogates, which cannot be written as UTF-8', () => {
    expect(sanitizeFileName('a\ud800b')).toBe('a\ufffdb');
  });

  it('gives names the core accepts, with any numbering and extension', () => {
    fc.assert(
      fc.property(fc.string({ unit: 'binary', maxLength: 120, size: 'max' }), fc.integer({ min: 1, max: 99_999 }), (input, n) => {
        const base = sanitizeFileName(input);
        expect(coreAccepts(`${base}.jpg`)).toBe(true);
        expect(coreAccepts(`${base}-${n}.png`)).toBe(true);
      }),
      { numRuns: 2000 },
    );
    // Mostly three-byte characters, so the byte cap matters, with the dots and blanks it trims.
    const piece = fc.oneof(
      { weight: 6, arbitrary: fc.constant('漢') },
      { weight: 1, arbitrary: fc.constantFrom('.', ' ', '/', 'a', '😀', '\u3000') },
    );
    fc.assert(
      fc.property(fc.array(piece, { minLength: 40, maxLength: 260, size: 'max' }), (parts) => {
        const base = sanitizeFileName(parts.join(''));
        expect(coreAccepts(`${base}-12.pdf`)).toBe(true);
      }),
      { numRuns: 2000 },
    );
  });
});

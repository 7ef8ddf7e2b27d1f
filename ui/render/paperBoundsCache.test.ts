import paper from 'paper';
import { describe, expect, it } from 'vitest';
import './paperBoundsCache';

type Cached = paper.Item & { _bounds?: Record<string, unknown>; _boundsCache?: { ids: unknown; list: unknown[] } };

describe('paper.js bounds caches', () => {
  it('keep no numeric keys, and still follow a moved child', () => {
    new paper.Project(new paper.Size(10, 10));
    const child = new paper.Path.Rectangle({ point: [0, 0], size: [10, 10], strokeColor: 'black', strokeWidth: 2, insert: false }) as Cached;
    const group = new paper.Group({ children: [child], insert: false, applyMatrix: false }) as Cached;
    expect(group.bounds.width).toBe(10);
    expect(group.strokeBounds.width).toBe(12);
    for (const item of [child, group]) {
      const keys = Object.keys(item._bounds ?? {});
      expect(keys.length).toBeGreaterThan(0);
      // An index-like key makes the engine keep room for that many elements per item.
      expect(keys.filter((key) => String(Number(key)) === key)).toEqual([]);
    }
    expect(group._boundsCache?.ids).toBeInstanceOf(Set);
    child.translate(new paper.Point(5, 0));
    expect(group.bounds.x).toBe(5);
    expect(group.strokeBounds.right).toBe(16);
    child.scale(2, new paper.Point(5, 0));
    expect(group.bounds.width).toBe(20);
  });
});

import { describe, expect, it } from 'vitest';
import { wheelPixels, wheelZoomFactor } from './wheelInput';

describe('wheelPixels', () => {
  it.each([
    ['pixels unchanged', { deltaX: 3, deltaY: -53, deltaMode: 0 }, { x: 3, y: -53 }],
    ['lines of 16 px', { deltaX: 0, deltaY: 3, deltaMode: 1 }, { x: 0, y: 48 }],
    ['a page is the view height', { deltaX: -1, deltaY: 1, deltaMode: 2 }, { x: -600, y: 600 }],
  ])('%s', (_name, event, expected) => {
    expect(wheelPixels(event, 600)).toEqual(expected);
  });
});

describe('wheelZoomFactor', () => {
  it.each([
    // deltaY in px, the least and greatest allowed factor
    [0, 1, 1],
    [50, 1 / 1.25, 1 / 1.1],
    [-50, 1.1, 1.25],
    [53, 1 / 1.25, 1 / 1.1],
    [-100, 1.1, 1.25],
    [120, 1 / 1.25, 1 / 1.1],
    [-3000, 1.25, 1.25],
    [3000, 1 / 1.25, 1 / 1.25],
    [-16, 1.0001, 1.1],
    [4, 1 / 1.1, 0.9999],
  ])('deltaY %d zooms within [%d, %d]', (deltaY, least, greatest) => {
    const factor = wheelZoomFactor(deltaY);
    expect(factor).toBeGreaterThanOrEqual(least - 1e-12);
    expect(factor).toBeLessThanOrEqual(greatest + 1e-12);
  });

  it('smaller deltas give proportionally smaller steps, and scrolling back undoes a step', () => {
    const logStep = (deltaY: number) => Math.log(wheelZoomFactor(deltaY));
    expect(logStep(-10) / logStep(-40)).toBeCloseTo(0.25, 12);
    expect(logStep(-1) / logStep(-50)).toBeCloseTo(0.02, 12);
    expect(wheelZoomFactor(30) * wheelZoomFactor(-30)).toBeCloseTo(1, 12);
  });

  it('a notch on one system equals the same pixels as lines on another', () => {
    const lines = wheelPixels({ deltaX: 0, deltaY: -4, deltaMode: 1 }, 500).y;
    expect(wheelZoomFactor(lines)).toBeGreaterThanOrEqual(1.1);
    expect(wheelZoomFactor(wheelPixels({ deltaX: 0, deltaY: 1, deltaMode: 2 }, 500).y)).toBeCloseTo(1 / 1.25, 12);
  });

  it.each([NaN, Infinity, -Infinity])('an unusable delta %d leaves the zoom', (deltaY) => {
    expect(wheelZoomFactor(deltaY)).toBe(1);
  });
});

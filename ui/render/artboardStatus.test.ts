import { describe, expect, it } from 'vitest';
import { artboardLabel, artboardLabelColor, sequenceBadge, statusMark } from './artboardStatus';

describe('artboard labels', () => {
  it.each([
    [{ name: 'A' }, 'A'],
    [{ name: 'A', status: 'adopted' as const }, '★ A'],
    [{ name: 'A', status: 'rejected' as const, note: 'x' }, '✕ A ✎'],
    [{ name: 'A', kind: 'reference' as const, status: 'candidate' as const }, '📦 ○ A'],
    [{ name: 'A', note: '' }, 'A'],
  ])('%o reads %s', (artboard, label) => {
    expect(artboardLabel(artboard)).toBe(label);
  });

  it('colours only adopted labels green and marks nothing without a status', () => {
    expect([artboardLabelColor('adopted'), artboardLabelColor('candidate'), artboardLabelColor(undefined)]).toEqual(['#3E8E2E', '#888888', '#888888']);
    expect(statusMark(null)).toBe('');
  });
});

describe('sequence badges', () => {
  const m = (name: string, page: number) => ({ sequenceId: name, name, page });

  it.each([
    [[], ''],
    [[m('冊子', 1)], '冊子 p1'],
    [[m('一二三四五六七八九十', 2), m('一二三四五六七八九十壱', 3)], '一二三四五六七八九十 p2 · 一二三四五六七八九十… p3'],
    [[m('a', 1), m('b', 2), m('c', 3), m('d', 4)], 'a p1 · b p2 · +2'],
  ])('%o gives %s', (memberships, badge) => {
    expect(sequenceBadge(memberships)).toBe(badge);
  });
});

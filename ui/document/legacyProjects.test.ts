import { describe, expect, it } from 'vitest';
import { readLegacyProjects, type LegacyStorage } from './legacyProjects';

const artboard = { id: 'a1', name: 'A1', x: 0, y: 0, width: 100, height: 80 };
const valid = { id: 'p1', name: 'ポスター', paperData: '<svg/>', artboards: [artboard] };

function stored(value: unknown): LegacyStorage {
  const text = typeof value === 'string' ? value : JSON.stringify(value);
  return { getItem: (key) => (key === 'vantrel_projects' ? text : null) };
}

describe('readLegacyProjects', () => {
  it.each([
    ['no storage', null, 0],
    ['storage that throws', { getItem: () => { throw new Error('denied'); } }, 0],
    ['no entry', { getItem: () => null }, 0],
    ['an empty entry', stored(''), 0],
    ['an object', stored('{}'), 1],
    ['text that is no JSON', stored('[{"id":'), 1],
  ] as [string, LegacyStorage | null, number][])('reads no projects from %s', (_, storage, broken) => {
    expect(readLegacyProjects(storage)).toEqual({ projects: [], broken });
  });

  it.each([
    ['updatedAt null', { ...valid, updatedAt: null }],
    ['no artboards', { ...valid, artboards: [] }],
    ['an artboard of width 0', { ...valid, artboards: [{ ...artboard, width: 0 }] }],
    ['no paperData', { ...valid, paperData: undefined }],
    ['a layer with a text for visible', { ...valid, layers: [{ id: 'l', artboardId: 'a1', name: 'L', visible: 'yes' }] }],
    ['item data with a number for a name', { ...valid, drawingItems: { p: { displayName: 5 } } }],
    ['drawingItems as a list', { ...valid, drawingItems: [] }],
    ['a project that is a text', 'p1'],
  ])('counts a project with %s as broken and keeps the valid one', (_, broken) => {
    const read = readLegacyProjects(stored([valid, broken]));
    expect(read.broken).toBe(1);
    expect(read.projects.map((p) => p.id)).toEqual(['p1']);
  });

  it('drops keys the schema does not list and keeps item data by path id, "__proto__" included', () => {
    const text = JSON.stringify([{ ...valid, extra: 1, updatedAt: '2024-01-02', artboards: [{ ...artboard, colour: 'red' }] }]).replace(
      '"extra":1',
      '"drawingItems":{"__proto__":{"displayName":"x","artboardId":null},"p2":{}}',
    );
    const [project] = readLegacyProjects(stored(text)).projects;
    expect(Object.keys(project)).toEqual(['id', 'name', 'updatedAt', 'paperData', 'artboards', 'drawingItems']);
    expect(project.artboards).toEqual([artboard]);
    expect([...(project.drawingItems ?? new Map())]).toEqual([
      ['__proto__', { displayName: 'x', artboardId: null }],
      ['p2', {}],
    ]);
  });
});

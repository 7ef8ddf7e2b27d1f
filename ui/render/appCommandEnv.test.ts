import { afterEach, expect, it } from 'vitest';
import '../document/commands';
import { applyCommands } from '../document/applyCommands';
import { fallbackMeasurer } from '../document/textLayout';
import { artboard, layer, makeDocument, rect } from '../document/testFixtures';
import { appCommandEnv, installRenderServices } from './appCommandEnv';
import { canvasMeasurer } from './canvasMeasurer';
import { setSvgTextMeasurer, svgTextMeasurer } from './svgHooks';

afterEach(() => setSvgTextMeasurer(fallbackMeasurer));

it('runs boolean commands with random ids and measures with the canvas', () => {
  const doc = makeDocument(
    [artboard('a1', ['l1'])],
    [layer('l1', 'a1', ['r1', 'r2']), rect('r1', 'l1'), rect('r2', 'l1', { x: 5 })],
  );
  const result = appCommandEnv.newId('path');
  expect(result).toMatch(/^path_[a-z0-9]{8}$/);
  const united = applyCommands(doc, [{ type: 'booleanNodes', ids: ['r1', 'r2'], operation: 'unite' }], appCommandEnv);
  expect(united.ok && united.createdIds[0]).toMatch(/^path_[a-z0-9]{8}$/);
  expect(appCommandEnv.text).toBe(canvasMeasurer);
});

it('gives the SVG serializer the canvas measurer at start-up', () => {
  installRenderServices();
  expect(svgTextMeasurer()).toBe(canvasMeasurer);
});

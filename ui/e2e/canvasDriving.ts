// Shared by the browser tests that draw on the canvas and then read the saved file.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { expect } from 'vitest';

/** Polls the stored file until `check` passes on it (autosave writes a second after the last change). */
export async function waitForStoredDoc<T>(dataDir: string, fileName: string, check: (doc: T) => boolean): Promise<T> {
  let last: T | null = null;
  await expect
    .poll(
      () => {
        try {
          last = JSON.parse(readFileSync(join(dataDir, fileName), 'utf8')) as T;
          return check(last);
        } catch {
          return false;
        }
      },
      { timeout: 10_000, interval: 200 },
    )
    .toBe(true);
  return last as unknown as T;
}

/** The view as a test tracks it: the canvas's box, the world point at its centre and the zoom. */
export interface View {
  left: number;
  top: number;
  width: number;
  height: number;
  cx: number;
  cy: number;
  zoom: number;
}

/** Where a world point is on the page. */
export function screen(view: View, x: number, y: number): [number, number] {
  return [view.left + view.width / 2 + (x - view.cx) * view.zoom, view.top + view.height / 2 + (y - view.cy) * view.zoom];
}

/** Drags the mouse between two world points, with moves on the way as a hand makes them. */
export async function dragWorld(page: Page, view: View, from: [number, number], to: [number, number]): Promise<void> {
  await page.mouse.move(...screen(view, ...from));
  await page.mouse.down();
  await page.mouse.move(...screen(view, ...to), { steps: 8 });
  await page.mouse.up();
}

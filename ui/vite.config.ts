import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { buildCommandJsonSchema } from './document/buildCommandJsonSchema';

// The edit command's JSON Schema, converted here once rather than on every page start.
const commandJsonSchemaModule = 'virtual:vd-command-json-schema';
function commandJsonSchemaPlugin(): Plugin {
  return {
    name: 'vd-command-json-schema',
    resolveId: (id) => (id === commandJsonSchemaModule ? `\0${commandJsonSchemaModule}` : null),
    load: (id) =>
      id === `\0${commandJsonSchemaModule}`
        ? `export default JSON.parse(${JSON.stringify(JSON.stringify(buildCommandJsonSchema()))});`
        : null,
  };
}

// The page paints its static frame from index.html alone: every request before the first paint
// (each one crosses to the core and back) costs more than the bytes it saves. The theme's start
// goes inline (the core's policy allows it by its hash) and so does the entry's style sheet.
function inlineFirstPaintPlugin(): Plugin {
  return {
    name: 'vd-inline-first-paint',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, context) {
        const themeStart = readFileSync(fileURLToPath(new URL('./public/theme-start.js', import.meta.url)), 'utf8');
        const scriptTag = '<script src="/theme-start.js"></script>';
        if (!html.includes(scriptTag)) throw new Error('index.html no longer loads /theme-start.js as expected');
        let page = html.replace(scriptTag, () => `<script>${themeStart}</script>`);
        for (const [fileName, output] of Object.entries(context.bundle ?? {})) {
          if (output.type !== 'asset' || !fileName.endsWith('.css')) continue;
          const link = new RegExp(`<link rel="stylesheet"[^>]*href="/${fileName.replace(/[.]/g, '[.]')}"[^>]*>`);
          if (!link.test(page)) continue;
          page = page.replace(link, () => `<style>${String(output.source)}</style>`);
          // Nothing else links the one sheet (no split per chunk), so its file is not packed.
          delete context.bundle?.[fileName];
        }
        if (/<link rel="stylesheet"/.test(page)) throw new Error('index.html still links a style sheet');
        return page;
      },
    },
  };
}

export default defineConfig({
  plugins: [react(), commandJsonSchemaPlugin(), inlineFirstPaintPlugin()],
  base: '/',
  resolve: {
    // The full build carries the PaperScript compiler, which builds functions from strings at load
    // time; the page's Content-Security-Policy forbids that, and nothing here uses PaperScript.
    alias: [{ find: /^paper$/, replacement: 'paper/dist/paper-core.js' }],
  },
  build: {
    outDir: process.env.VD_UI_OUT_DIR ?? 'dist',
    emptyOutDir: true,
    // The shell serves everything from memory; keep bundles as plain files under /assets/.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // One style sheet, which index.html carries inline: split per chunk, a chunk loaded later
    // would link the entry's sheet again.
    cssCodeSplit: false,
  },
  worker: { format: 'es' },
  test: {
    environment: 'node',
    // Property tests and big fixtures take seconds on a loaded machine; a slow run is not a failure.
    testTimeout: 30_000,
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**', 'dist/**', 'e2e/**'],
  },
});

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

export default defineConfig({
  plugins: [react(), commandJsonSchemaPlugin()],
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

// Builds react.jsx with the interface's own React (ui/node_modules); VD_PAGE_FLOOR_ROOT is the
// folder holding index.html, VD_PAGE_FLOOR_OUT where the page goes.
const ui = new URL('../../../ui/node_modules/', import.meta.url).pathname;
export default {
  root: process.env.VD_PAGE_FLOOR_ROOT,
  logLevel: 'warn',
  resolve: { alias: { react: ui + 'react', 'react-dom': ui + 'react-dom' } },
  build: { outDir: process.env.VD_PAGE_FLOOR_OUT, emptyOutDir: true, modulePreload: false },
};

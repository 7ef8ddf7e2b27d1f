// Modules the build writes (see vite.config.ts).

declare module 'virtual:vd-command-json-schema' {
  const schema: Record<string, unknown>;
  export default schema;
}

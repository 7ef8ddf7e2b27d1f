import { ask, invokeCommand, isHarness, listenEvent } from './bridge';

// End-to-end tests drive the real page through these functions. They are exposed only when the
// page runs against the test harness or was loaded with the "vd-test" query by a test build.
export function installBridgeProbe(): void {
  const wanted = isHarness() || new URLSearchParams(location.search).has('vd-test');
  if (!wanted) return;
  (globalThis as unknown as { __vdTest: unknown }).__vdTest = { invokeCommand, listenEvent, ask };
}

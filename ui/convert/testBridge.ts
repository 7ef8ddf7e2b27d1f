// A stand-in for the core in the image-step tests: records each call and answers through a
// replaceable handler.

import { setTransportForTests, type Transport } from '../shell/bridge';

/** One recorded bridge call. */
export interface BridgeCall {
  cmd: string;
  args: Record<string, unknown>;
}

/** The installed stand-in: its calls so far and the handler that answers the next ones. */
export interface StubBridge {
  calls: BridgeCall[];
  answer: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
}

/** Installs a stand-in whose handler refuses every command until a test sets one. */
export function installStubBridge(): StubBridge {
  const stub: StubBridge = {
    calls: [],
    answer: async (cmd) => {
      throw `no answer for ${cmd}`;
    },
  };
  const transport: Transport = {
    invoke(cmd, args) {
      stub.calls.push({ cmd, args });
      return stub.answer(cmd, args);
    },
    async ask() {
      return false;
    },
    startEvents() {},
  };
  setTransportForTests(transport);
  return stub;
}

/** A promise that waits until `release` is called, for holding the core's answer back. */
export function gate(): { wait: Promise<void>; release: () => void } {
  let release: () => void = () => {};
  const wait = new Promise<void>((done) => {
    release = done;
  });
  return { wait, release };
}

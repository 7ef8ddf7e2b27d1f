// The page's entry, kept small: it lets the page paint the home screen's frame that index.html
// carries, starts the agent bridge, and then evaluates the interface, which asks for the home
// list and takes the frame over. The bridge goes first so that the agent's tools are registered
// before the home list's reads fill the way to the core; it is given a short while at most.

import { startAgentBridge } from './agent/agentBridge';
import './styles/app.css';

// The start-up benchmark reads this mark: the entry is being evaluated.
performance.mark('vd-entry');

// A hidden window paints no frames, so a timer stands in.
const FRAME_WAIT_LIMIT_MS = 100;
const BRIDGE_WAIT_LIMIT_MS = 500;

function afterFirstFrame(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, FRAME_WAIT_LIMIT_MS);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(timer);
        resolve();
      }, 0),
    );
  });
}

afterFirstFrame()
  .then(() => {
    // The start-up benchmark compares this with the first paint.
    performance.mark('vd-interface-start');
    // A failure is reported by the root, which asks for the bridge again.
    const registered = startAgentBridge().then(
      () => undefined,
      () => undefined,
    );
    return Promise.race([registered, new Promise<void>((resolve) => setTimeout(resolve, BRIDGE_WAIT_LIMIT_MS))]);
  })
  .then(() => import('./app'))
  .catch((error) => console.error(error));

// The page's entry, kept small: it lets the page paint the home screen's frame that index.html
// carries, then at once asks the core for the first home list and loads the interface, which
// takes the frame over; the core answers the list's two short calls while the interface is on its
// way. The agent's tools are registered beside them; the tools' handlers, most of the bridge's code,
// load only on the first call or once the home screen has settled, so they do not hold up its grid.

import { startAgentBridge } from './agent/agentBridge';
import { startFirstCards } from './editor/homeStart';
import './styles/app.css';

// The start-up benchmark reads this mark: the entry is being evaluated.
performance.mark('vd-entry');

// A hidden window paints no frames, so a timer stands in.
const FRAME_WAIT_LIMIT_MS = 100;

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
    startFirstCards();
    // The root takes this same bridge over and stops it.
    startAgentBridge().catch(() => undefined);
    return import('./app');
  })
  .catch((error) => {
    console.error(error);
    // Without the interface the agent is still served (a failed start is tried again here).
    startAgentBridge().catch(() => undefined);
  });

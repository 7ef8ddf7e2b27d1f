// The page's entry, kept small: it lets the page paint the home screen's frame that index.html
// carries, then at once asks the core for the first home list and loads the interface, which
// takes the frame over; the core answers the list's two short calls while the interface is on its
// way. The root starts the agent bridge once the home screen is committed: evaluated earlier, the
// bridge's code held up the grid's first paint.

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
    return import('./app');
  })
  .catch((error) => {
    console.error(error);
    // Without the interface the agent is still served.
    startAgentBridge().catch(() => undefined);
  });

// The page's entry, kept small: it asks for the first home list at once, lets the page paint the
// home screen's frame that index.html carries, and only then evaluates the interface, which
// takes that frame over.

import './editor/homeStart';
import './styles/app.css';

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
    return import('./app');
  })
  .catch((error) => console.error(error));

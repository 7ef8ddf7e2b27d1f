// One drag of the select tool, from press to release.

import type { Pointer } from '../toolTypes';

/** A drag in progress: `move` updates what is shown, `up` commits, `cancel` leaves nothing behind. */
export interface Gesture {
  /** The pointer moved with the button held. */
  move(p: Pointer): void;
  /** The button came up: commit. */
  up(p: Pointer): void;
  /** Drop the drag and everything it shows. */
  cancel(): void;
}

// The interface's command environment.

import { type CommandEnv, randomId } from '../document/commandEnv';
import { geometryEngine } from '../document/geometryEngine';
import { canvasMeasurer } from './canvasMeasurer';

export { installRenderServices } from './renderServices';

/** What the editor runs its batches with: random ids, the canvas measurer and the boolean engine. */
export const appCommandEnv: CommandEnv = { newId: randomId, text: canvasMeasurer, geometry: geometryEngine };

// What answers the agent's calls: every tool's handler and the running application's context.
// Loaded apart from the tool registration, whose definitions need none of it.

export { callTool } from './dispatchTool';
export { createAppToolContext } from './appToolContext';

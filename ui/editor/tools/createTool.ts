// The tool object for a tool id.

import type { ToolId } from '../editorState';
import { createAddAnchorTool } from './addAnchorTool';
import { createGuideTool } from './guideTool';
import { createPenTool } from './penTool';
import { createSelectTool } from './selectTool';
import { createShapeTool } from './shapeTool';
import { createTextTool } from './textTool';
import type { PointerTool, ToolContext } from './toolTypes';

/** A fresh tool for `id` working through `ctx`. */
export function createTool(id: ToolId, ctx: ToolContext): PointerTool {
  switch (id) {
    case 'select':
      return createSelectTool(ctx);
    case 'rect':
    case 'ellipse':
      return createShapeTool(id, ctx);
    case 'pen':
      return createPenTool(ctx);
    case 'text':
      return createTextTool(ctx);
    case 'addAnchor':
      return createAddAnchorTool(ctx);
    case 'guide':
      return createGuideTool(ctx);
  }
}

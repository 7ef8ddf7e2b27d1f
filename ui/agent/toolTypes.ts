// The records that travel between the core's MCP relay and the interface's tools.

/** One item of a tool's answer: text, or a PNG image in base64. */
export type ToolContent = { type: 'text'; text: string } | { type: 'image'; data: string; mimeType: 'image/png' };

/** A tool's answer as the agent receives it; `isError` only on failure. */
export interface ToolResult {
  content: ToolContent[];
  isError?: true;
}

/** The hints a tool publishes about what it does to the document. */
export interface ToolAnnotations {
  readOnlyHint?: boolean;
  destructiveHint?: boolean;
}

/** One tool as `tools/list` shows it. */
export interface ToolDefinition {
  name: string;
  title: string;
  description: string;
  inputSchema: Record<string, unknown>;
  annotations?: ToolAnnotations;
}

/** The payload of the core's "mcp-request" event: one tool call to carry out. */
export interface McpRequest {
  id: number;
  name: string;
  arguments: Record<string, unknown>;
  /** Set by test builds timing a run: the page sends how long its own stages took with the answer. */
  stages?: boolean;
}

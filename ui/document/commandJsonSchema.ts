// The JSON Schema of one edit command, computed by the build (buildCommandJsonSchema): converting
// the command schema on the page cost the agent's tool registration its largest share.

import computed from 'virtual:vd-command-json-schema';

type JsonSchema = Record<string, unknown>;

/** JSON Schema of the input side of `commandSchema`: `anyOf` alternatives, no `$schema`. */
export const commandJsonSchema: JsonSchema = computed;

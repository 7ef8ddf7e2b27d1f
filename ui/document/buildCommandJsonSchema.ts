// The JSON Schema (draft 2020-12) of one edit command, as the agent receives it. The build calls
// this once and hands the page the result (commandJsonSchema.ts), so the page never converts it.

import { z } from 'zod';
import { commandSchema } from './commandSchema';

type JsonSchema = Record<string, unknown>;

/** JSON Schema of the input side of `commandSchema`: `anyOf` alternatives, no `$schema`. */
export function buildCommandJsonSchema(): JsonSchema {
  const schema = z.toJSONSchema(commandSchema, {
    io: 'input',
    target: 'draft-2020-12',
    override: (ctx) => {
      const node = ctx.jsonSchema as JsonSchema;
      // Alternatives are written as anyOf throughout, and defaults are applied by the schema, not the agent.
      if (node.oneOf !== undefined) {
        node.anyOf = node.oneOf;
        delete node.oneOf;
      }
      delete node.default;
    },
  }) as JsonSchema;
  delete schema.$schema;
  return schema;
}

// Command implementations register here, so the pipeline reaches every command
// without importing the command modules (and they need not import each other).

import type { CommandEnv } from './commandEnv';
import type { CommandOf, CommandType } from './commandSchema';
import type { Document, Id } from './model';

/** What a command answers: the new document and the ids it created. */
export interface CommandOutcome {
  doc: Document;
  createdIds: Id[];
}

/** The implementation of one command type; throws a CommandError to refuse. */
export type CommandHandler<T extends CommandType> = (doc: Document, command: CommandOf<T>, env: CommandEnv) => CommandOutcome;

const handlers = new Map<CommandType, CommandHandler<CommandType>>();

/** Registers the implementation of `type`; the answer restores the previous one. */
export function registerCommand<T extends CommandType>(type: T, handler: CommandHandler<T>): () => void {
  const previous = handlers.get(type);
  handlers.set(type, handler as unknown as CommandHandler<CommandType>);
  return () => {
    if (previous) handlers.set(type, previous);
    else handlers.delete(type);
  };
}

/** The implementation registered for `type`, if any. */
export function commandHandler<T extends CommandType>(type: T): CommandHandler<T> | undefined {
  return handlers.get(type) as CommandHandler<T> | undefined;
}

// Reading a document file: JSON, then the stored schema, then the structure.

import { documentSchema } from './documentSchema';
import type { Document } from './model';
import { cutEcho } from './commandError';
import { parseCutJson, parseJsonText, type CutJsonText } from './parseJsonText';
import { validateDocumentStructure } from './validateDocumentStructure';

/** A refused document file; the message says why. */
export class DocumentParseError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'DocumentParseError';
  }
}

/** The document stored in `text` (whole, or cut as the core hands it over), or a DocumentParseError with the first problem. */
export function parseDocument(text: string | CutJsonText): Document {
  let value: unknown;
  try {
    value = typeof text === 'string' ? parseJsonText(text) : parseCutJson(text);
  } catch {
    throw new DocumentParseError('JSON として読み込めません');
  }
  const checked = documentSchema.safeParse(value);
  if (!checked.success) {
    throw new DocumentParseError(`文書の形式が正しくありません: ${cutEcho(checked.path.join('.'))}: Invalid input`);
  }
  const problems = validateDocumentStructure(checked.data);
  if (problems.length > 0) throw new DocumentParseError(`文書の構造が壊れています: ${problems[0]}`);
  return checked.data;
}

/** A failure as text: an error's message, anything else converted (core commands reject with plain text). */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

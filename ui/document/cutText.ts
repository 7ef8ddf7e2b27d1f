// Cutting a text that echoes input, so that one long value cannot swell an answer.

/** The first `max` characters of `text` followed by "…", or `text` when it is not longer. */
export function cutText(text: string, max: number): string {
  if (text.length <= max) return text;
  // A cut between the two halves of a surrogate pair would leave half a character.
  const code = text.charCodeAt(max - 1);
  const end = code >= 0xd800 && code <= 0xdbff ? max - 1 : max;
  return `${text.slice(0, end)}…`;
}

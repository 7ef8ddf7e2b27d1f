// Fields that hold an edit until they lose focus register how to commit it, so that a save
// made while the user is still typing stores what the field shows.

const commits = new Set<{ commit: () => void }>();

/** Registers the commit of a focused field's pending edit; answers the function that removes it. */
export function registerFieldCommit(commit: () => void): () => void {
  const entry = { commit };
  commits.add(entry);
  return () => {
    commits.delete(entry);
  };
}

/** Commits every registered field's pending edit; a failing commit does not stop the others. */
export function commitFocusedField(): void {
  for (const entry of [...commits]) {
    try {
      entry.commit();
    } catch (e) {
      console.error('a field could not commit its edit before saving', e);
    }
  }
}

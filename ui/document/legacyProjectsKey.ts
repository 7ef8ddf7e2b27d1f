// Apart from the schemas, so that the home screen can see whether there is anything to read
// without loading the schema library.

/** The local-storage key under which the previous version kept its projects. */
export const LEGACY_PROJECTS_KEY = 'vantrel_projects';

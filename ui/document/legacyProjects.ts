// Projects of the previous version, kept in the web view's local storage. They are only
// read: the import makes new documents and never changes or removes the stored projects.

import { z } from 'zod';
import { LEGACY_PROJECTS_KEY } from './legacyProjectsKey';

export { LEGACY_PROJECTS_KEY };

const legacyArtboard = z.object({
  id: z.string(),
  name: z.string(),
  x: z.number(),
  y: z.number(),
  width: z.number().refine((v) => v > 0),
  height: z.number().refine((v) => v > 0),
});

const legacyLayer = z.object({
  id: z.string(),
  artboardId: z.string(),
  name: z.string(),
  visible: z.boolean().optional(),
  locked: z.boolean().optional(),
});

/** The schema of one path's item data; every key may be absent or null. */
export const legacyItemDataSchema = z.object({
  displayName: z.string().nullish(),
  visible: z.boolean().nullish(),
  locked: z.boolean().nullish(),
  artboardId: z.string().nullish(),
  layerId: z.string().nullish(),
});

/** What the previous version knew about one drawn path. */
export type LegacyItemData = z.output<typeof legacyItemDataSchema>;

// Path ids are data: the items are kept in a Map so that an id such as "__proto__" is an
// ordinary key rather than a property of the object that holds them.
const drawingItems = z
  .custom<Record<string, unknown>>((v) => typeof v === 'object' && v !== null && !Array.isArray(v))
  .transform((record, context) => {
    const items = new Map<string, LegacyItemData>();
    for (const key of Object.keys(record)) {
      const checked = legacyItemDataSchema.safeParse(record[key]);
      if (!checked.success) {
        context.addIssue({ code: 'custom', message: 'invalid item data', path: [key] });
        return z.NEVER;
      }
      items.set(key, checked.data);
    }
    return items;
  });

/** The schema of one stored project; keys it does not list are dropped. */
export const legacyProjectSchema = z.object({
  id: z.string(),
  name: z.string(),
  updatedAt: z.string().optional(),
  paperData: z.string(),
  artboards: z.array(legacyArtboard).min(1),
  layers: z.array(legacyLayer).optional(),
  drawingItems: drawingItems.optional(),
});

/** One project of the previous version, as checked. */
export type LegacyProject = z.output<typeof legacyProjectSchema>;
/** One artboard of a project of the previous version. */
export type LegacyArtboard = LegacyProject['artboards'][number];
/** One layer of a project of the previous version. */
export type LegacyLayer = NonNullable<LegacyProject['layers']>[number];

/** The part of the web view's storage the reader needs. */
export interface LegacyStorage {
  getItem(key: string): string | null;
}

/** The stored projects that pass the schema, and how many entries did not. */
export interface LegacyProjects {
  projects: LegacyProject[];
  broken: number;
}

function webStorage(): LegacyStorage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    // Reading `localStorage` itself throws where storage is denied.
    return null;
  }
}

/** Reads the projects under "vantrel_projects"; never throws: unreadable data only counts as broken. */
export function readLegacyProjects(storage: LegacyStorage | null = webStorage()): LegacyProjects {
  if (storage === null) return { projects: [], broken: 0 };
  let text: string | null;
  try {
    text = storage.getItem(LEGACY_PROJECTS_KEY);
  } catch {
    return { projects: [], broken: 0 };
  }
  if (text === null || text === '') return { projects: [], broken: 0 };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { projects: [], broken: 1 };
  }
  if (!Array.isArray(value)) return { projects: [], broken: 1 };
  const projects: LegacyProject[] = [];
  let broken = 0;
  for (const element of value) {
    const checked = legacyProjectSchema.safeParse(element);
    if (checked.success) projects.push(checked.data);
    else broken++;
  }
  return { projects, broken };
}

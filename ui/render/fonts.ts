// Making the document's fonts available to the web view. The canvas only measures and draws
// faces the web view knows; a missing face is fetched once per page from the core
// (`fonts_face_data`) and registered as a web font, so that the canvas agrees with what the
// core's renderer later draws with the same system font.

import { invokeCommand } from '../shell/bridge';
import { canvasFontString } from './canvasFont';
import { type ContextFactory, type MeasuringContext, invalidateFontMetrics, newCanvasContext } from './canvasMeasurer';
import { type FontRequest, fontKey } from './fontRequests';

export { type FontRequest, fontKey, fontsNeededByCommands, fontsUsedBy, nearestWeight, uniqueFonts } from './fontRequests';

/** One family of the system font list, from `fonts_list`. */
export interface FontFamilyEntry {
  family: string;
  otherNames: string[];
  weights: number[];
}

/** One face file from `fonts_face_data`; `data` is the file in base64. */
export interface FontFaceData {
  family: string;
  weight: number;
  data: string;
}

/** What loading a face touches outside itself; the page's own services by default. */
export interface FontLoaderServices {
  /** True when the web view already has the face. */
  isInstalled(family: string, weight: number): boolean;
  /** The face's file from the core; rejects with the core's error text. */
  fetchFace(request: FontRequest): Promise<FontFaceData>;
  /** Registers the bytes as a web font of that family and weight, once loaded. */
  registerFace(family: string, weight: number, bytes: Uint8Array<ArrayBuffer>): Promise<void>;
  /** Forgets measurements taken with the fallback font. */
  invalidateMetrics(family: string): void;
}

const MISSING_FAMILY = '__vantrel_missing_font__';
const PROBE_TEXT = 'Hamburgefonts 国語あいう 0123';
const PROBE_SIZE = 100;

/** The web faces this page has registered, by family: the weights of each. */
export type RegisteredWeights = (family: string) => ReadonlySet<number> | undefined;

/**
 * The installed-font test on its own probe context. A family the page has registered web faces
 * of is installed only at those weights: the canvas would draw any other weight with the nearest
 * registered face (a 400 text in the 700 face), which the width probe cannot tell from a real
 * one. Otherwise a family the web view lacks falls back to the same default font as a family
 * that never exists, and so measures the same.
 */
export function createInstalledFontTest(
  makeContext: ContextFactory = newCanvasContext,
  registeredWeights: RegisteredWeights = () => undefined,
): (family: string, weight: number) => boolean {
  let made = false;
  let probe: MeasuringContext | null = null;
  return (family, weight) => {
    const registered = registeredWeights(family);
    if (registered !== undefined && registered.size > 0) return registered.has(weight);
    if (!made) {
      made = true;
      probe = makeContext();
    }
    if (!probe) return false;
    probe.font = canvasFontString({ family: MISSING_FAMILY, weight, size: PROBE_SIZE });
    const fallback = probe.measureText(PROBE_TEXT).width;
    probe.font = canvasFontString({ family, weight, size: PROBE_SIZE });
    const measured = probe.measureText(PROBE_TEXT).width;
    return Math.abs(measured - fallback) > 0.01;
  };
}

// Weights of the faces this page registered, by family, recorded once each face is in the
// document's font set.
const registeredFaces = new Map<string, Set<number>>();

/** True when the web view can draw the family at that weight. */
export const isFontInstalled = createInstalledFontTest(newCanvasContext, (family) => registeredFaces.get(family));

/** Standard base64 to bytes; throws on malformed text. */
export function decodeBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

async function registerWebFont(family: string, weight: number, bytes: Uint8Array<ArrayBuffer>): Promise<void> {
  const face = new FontFace(family, bytes, { weight: String(weight) });
  await face.load();
  document.fonts.add(face);
  let weights = registeredFaces.get(family);
  if (!weights) registeredFaces.set(family, (weights = new Set()));
  weights.add(weight);
}

function reason(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === 'object' && e !== null && typeof (e as { message?: unknown }).message === 'string') return (e as { message: string }).message;
  return String(e);
}

/** The notice of a face that could not be loaded. */
export function fontLoadNotice(request: FontRequest, cause: unknown): string {
  return `フォント「${request.family}」（${request.weight}）を読み込めませんでした: ${reason(cause)}`;
}

/** The face loader behind `ensureFonts`, with its own face cache. */
export interface FontLoader {
  /** Makes every face available; answers the notices of those that failed, in list order. */
  ensureFonts(list: readonly FontRequest[]): Promise<string[]>;
}

/**
 * A loader whose cache keeps each face's load (running or done) for its whole life: concurrent
 * callers share one load, and a failure is never retried but its notice is answered again.
 */
export function createFontLoader(services: FontLoaderServices): FontLoader {
  const faces = new Map<string, Promise<string | null>>();

  async function loadFontFace(request: FontRequest): Promise<string | null> {
    try {
      if (services.isInstalled(request.family, request.weight)) return null;
      const answer = await services.fetchFace(request);
      // Only the bytes matter: the core may answer its nearest weight, and the face is still
      // registered under the one asked for.
      await services.registerFace(request.family, request.weight, decodeBase64(answer.data));
      services.invalidateMetrics(request.family);
      return null;
    } catch (e) {
      return fontLoadNotice(request, e);
    }
  }

  return {
    async ensureFonts(list) {
      const loads = list.map((request) => {
        const key = fontKey(request);
        let load = faces.get(key);
        if (!load) {
          load = loadFontFace({ family: request.family, weight: request.weight });
          faces.set(key, load);
        }
        return load;
      });
      const outcomes = await Promise.all(loads);
      return outcomes.filter((notice): notice is string => notice !== null);
    },
  };
}

const pageLoader = createFontLoader({
  isInstalled: (family, weight) => isFontInstalled(family, weight),
  fetchFace: (request) => invokeCommand<FontFaceData>('fonts_face_data', { family: request.family, weight: request.weight }),
  registerFace: registerWebFont,
  invalidateMetrics: invalidateFontMetrics,
});

/** Makes the faces available to the web view, fetching missing ones from the core once per page; answers the notices of failures. */
export function ensureFonts(list: readonly FontRequest[]): Promise<string[]> {
  return pageLoader.ensureFonts(list);
}

let familyList: Promise<FontFamilyEntry[]> | null = null;

/** The system's font families, fetched once per page; an empty list when the core could not list them. */
export function fontFamilyList(): Promise<FontFamilyEntry[]> {
  familyList ??= invokeCommand<FontFamilyEntry[]>('fonts_list').catch(() => []);
  return familyList;
}

import type { AssetMime } from '../document/model';
import { invokeCommand } from '../shell/bridge';

/** An image file as the core reads it: the whole file in base64, its pixel size and its name. */
export interface ImagePayload {
  mime: AssetMime;
  data: string;
  pixelWidth: number;
  pixelHeight: number;
  fileName: string;
}

/** The interface's wrappers of the core's image-reading commands. */
export const imageApi = {
  /** Asks the user for a PNG or JPEG file; null when the dialog was cancelled. */
  pick: (): Promise<ImagePayload | null> => invokeCommand<ImagePayload | null>('image_pick'),
  /** Reads a file by absolute path, only inside the user's Downloads, Desktop, Pictures and Documents folders. */
  readAllowed: (path: string): Promise<ImagePayload> => invokeCommand<ImagePayload>('image_read_allowed', { path }),
};

export type ImageApi = typeof imageApi;

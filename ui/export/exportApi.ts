// The export commands of the core and the allowed-folder list.

import { errorText } from '../editor/errorText';
import { invokeCommand } from '../shell/bridge';
import type { ExportItem } from './exportTypes';

/** A folder the agent may export into; the default "exports" folder is listed first. */
/** The core's answer to an agent's export whose call it did not grant: nothing was written. */
export const EXPORT_TOO_LATE_TEXT = '書き出しが応答の待ち時間に間に合わないので、ファイルを書きませんでした';

export interface ExportFolderEntry {
  path: string;
  isDefault: boolean;
}

/** The export commands; each rejects with the core's error text. */
export const exportApi = {
  /** Writes the items through the save dialog (one item) or a folder picker; answers the paths, [] when cancelled. */
  withDialog(items: readonly ExportItem[]): Promise<string[]> {
    return invokeCommand<string[]>('export_with_dialog', { items });
  },
  /**
   * Writes one item into the default folder (null) or an allowed folder; answers the path. With an
   * agent's tool call, the file is written only if the core grants that call, else the core
   * answers `EXPORT_TOO_LATE_TEXT`.
   */
  toAllowed(item: ExportItem, folder: string | null, overwrite: boolean, call: number | null = null): Promise<string> {
    const args = { item, folder: folder ?? null, overwrite };
    return invokeCommand<string>('export_to_allowed', call !== null ? { ...args, call } : args);
  },
  /** Null when PDFs can be written in CMYK; else the core's text saying which profile to put where. */
  async cmykProfileProblem(): Promise<string | null> {
    try {
      await invokeCommand('cmyk_profile_check');
      return null;
    } catch (error) {
      return errorText(error);
    }
  },
  /** The default folder and the allowed folders. */
  listFolders(): Promise<ExportFolderEntry[]> {
    return invokeCommand<ExportFolderEntry[]>('export_folders_list');
  },
  /** Lets the user pick a folder to allow; answers its path, null when cancelled. */
  addFolder(): Promise<string | null> {
    return invokeCommand<string | null>('export_folders_add');
  },
  /** Removes a folder from the allowed list. */
  async removeFolder(path: string): Promise<void> {
    await invokeCommand('export_folders_remove', { path });
  },
};

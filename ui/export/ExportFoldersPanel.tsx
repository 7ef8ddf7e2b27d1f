// The home screen's list of folders the agent may export into, with adding and removing.

import { useCallback, useEffect, useState } from 'react';
import { errorText } from '../editor/errorText';
import { useOneAtATime } from '../shell/useOneAtATime';
import { exportApi, type ExportFolderEntry } from './exportApi';

/** The allowed-folders panel of the home screen. */
export function ExportFoldersPanel() {
  const [folders, setFolders] = useState<ExportFolderEntry[]>([]);
  const [error, setError] = useState<string | null>(null);
  const once = useOneAtATime();

  const list = useCallback(async () => {
    try {
      setFolders(await exportApi.listFolders());
    } catch (failure) {
      setError(errorText(failure));
    }
  }, []);

  useEffect(() => {
    void list();
  }, [list]);

  // Each change clears the error, waits for the core, then lists again.
  const change = async (work: () => Promise<unknown>) => {
    setError(null);
    try {
      await work();
    } catch (failure) {
      setError(errorText(failure));
    }
    await list();
  };

  return (
    <section className="mcp-panel">
      <div className="mcp-title">Claude が書き出せるフォルダ</div>
      <div className="home-note">Claude からの書き出しは、ここにあるフォルダの中だけに保存されます（上書きは指示したときだけ）。</div>
      {error !== null && (
        <div className="home-error" role="alert">
          {error}
        </div>
      )}
      <div className="folder-list">
        {/* A hand-edited list may name a folder twice: the position keeps each row apart. */}
        {folders.map((folder, index) => (
          <div className="folder-row" key={`${index}:${folder.path}`}>
            <code>{folder.path}</code>
            {folder.isDefault ? (
              <span className="folder-default">既定</span>
            ) : (
              <button type="button" className="text-button danger" onClick={() => once(() => change(() => exportApi.removeFolder(folder.path)))}>
                外す
              </button>
            )}
          </div>
        ))}
      </div>
      <button type="button" className="text-button folder-add" onClick={() => once(() => change(() => exportApi.addFolder()))}>
        ＋ フォルダを追加…
      </button>
    </section>
  );
}

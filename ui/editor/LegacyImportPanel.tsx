import { useEffect, useState } from 'react';
import { randomId } from '../document/commandEnv';
import { countLegacyPaths } from '../document/legacyMarkup';
import type { LegacyProjects } from '../document/legacyProjects';
import { LEGACY_PROJECTS_KEY } from '../document/legacyProjectsKey';
import { serializeDocument } from '../document/serializeDocument';
import { storageApi } from '../document/storageApi';
import { useOneAtATime } from '../shell/useOneAtATime';
import { errorText } from './errorText';

interface ImportResult {
  name: string;
  fileName?: string;
  warnings: string[];
  error?: string;
}

const NOTHING: LegacyProjects = { projects: [], broken: 0 };

/** Whether the previous version left anything under its key; the reader says what it holds. */
function hasLegacyText(): boolean {
  try {
    const text = globalThis.localStorage?.getItem(LEGACY_PROJECTS_KEY);
    return text !== null && text !== undefined && text !== '';
  } catch {
    return false;
  }
}

/** Imports the previous version's projects as new documents; `onImported` reloads the list. */
export function LegacyImportPanel({ onImported }: { onImported(): Promise<void> }) {
  // Almost nobody has old projects: the reader and its schemas load only when something is stored.
  const [legacy, setLegacy] = useState<LegacyProjects | null>(() => (hasLegacyText() ? null : NOTHING));
  const [results, setResults] = useState<Record<string, ImportResult>>({});
  const [busy, setBusy] = useState<string | null>(null);
  const once = useOneAtATime();

  useEffect(() => {
    if (legacy !== null) return;
    let live = true;
    import('../document/legacyProjects').then(
      ({ readLegacyProjects }) => live && setLegacy(readLegacyProjects()),
      (error: unknown) => console.error(error),
    );
    return () => {
      live = false;
    };
  }, [legacy]);

  if (legacy === null || (legacy.projects.length === 0 && legacy.broken === 0)) return null;

  const importProject = async (index: number) => {
    const project = legacy.projects[index];
    setBusy(project.id);
    let result: ImportResult;
    try {
      // The converter and the path engine come with the editor's half, loaded after the home screen.
      const [{ convertLegacyProject }, { pathDataToContours }] = await Promise.all([import('../document/legacyImport'), import('../document/geometryEngine')]);
      const { doc, warnings } = convertLegacyProject(project, pathDataToContours, randomId('doc'));
      const fileName = await storageApi.create(project.name, serializeDocument(doc));
      result = { name: project.name, fileName, warnings };
      setResults((all) => ({ ...all, [project.id]: result }));
      await onImported();
    } catch (error) {
      result = { name: project.name, warnings: [], error: errorText(error) };
      setResults((all) => ({ ...all, [project.id]: result }));
    } finally {
      setBusy(null);
    }
  };

  return (
    <section className="mcp-panel">
      <div className="mcp-title">前のバージョンのデータ</div>
      <div className="home-note">前のバージョンで作ったプロジェクトを、新しい文書として取り込めます（元のデータはそのまま残ります）。</div>
      {legacy.broken > 0 && <div className="home-error" role="alert">{`${legacy.broken} 件は形式が読めないため取り込めません`}</div>}
      <div className="folder-list">
        {legacy.projects.map((project, index) => {
          const result = results[project.id];
          const label = busy === project.id ? '取り込み中…' : result ? 'もう一度取り込む' : '取り込む';
          let meta = `アートボード ${project.artboards.length}・図形 ${countLegacyPaths(project.paperData)}`;
          if (project.updatedAt !== undefined) meta += '・' + new Date(project.updatedAt).toLocaleDateString('ja-JP');
          return (
            <div key={`${project.id}-${index}`}>
              <div className="legacy-row">
                <div className="legacy-head">
                  <div className="legacy-name">{project.name}</div>
                  <div className="doc-meta">{meta}</div>
                </div>
                <button type="button" className="chip-button" disabled={busy !== null} onClick={() => once(() => importProject(index))}>
                  {label}
                </button>
              </div>
              {result && (
                <div className="legacy-note">
                  {result.error === undefined ? (
                    <div className="home-note">{`「${result.fileName}」として取り込みました。上の一覧から開けます。`}</div>
                  ) : (
                    <div className="home-error" role="alert">{result.error}</div>
                  )}
                  {result.warnings.map((warning, i) => (
                    <div className="home-note" key={i}>{'⚠ ' + warning}</div>
                  ))}
                </div>
              )}
            </div>
          );
        })}
      </div>
    </section>
  );
}

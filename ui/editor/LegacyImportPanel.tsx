import { useState } from 'react';
import { randomId } from '../document/commandEnv';
import { pathDataToContours } from '../document/geometryEngine';
import { convertLegacyProject } from '../document/legacyImport';
import { countLegacyPaths } from '../document/legacyMarkup';
import { readLegacyProjects, type LegacyProjects } from '../document/legacyProjects';
import { serializeDocument } from '../document/serializeDocument';
import { storageApi } from '../document/storageApi';
import { errorText } from './errorText';

interface ImportResult {
  name: string;
  fileName?: string;
  warnings: string[];
  error?: string;
}

/** Imports the previous version's projects as new documents; `onImported` reloads the list. */
export function LegacyImportPanel({ onImported }: { onImported(): Promise<void> }) {
  const [legacy] = useState<LegacyProjects>(() => readLegacyProjects());
  const [results, setResults] = useState<Record<string, ImportResult>>({});
  const [busy, setBusy] = useState<string | null>(null);

  if (legacy.projects.length === 0 && legacy.broken === 0) return null;

  const importProject = async (index: number) => {
    const project = legacy.projects[index];
    setBusy(project.id);
    let result: ImportResult;
    try {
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
                <button type="button" className="chip-button" disabled={busy !== null} onClick={() => void importProject(index)}>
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

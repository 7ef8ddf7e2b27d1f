import { useEffect, useRef, useState } from 'react';
import { errorText } from '../editor/errorText';
import { ask } from '../shell/bridge';
import { useOneAtATime } from '../shell/useOneAtATime';
import {
  agentState,
  agentStateLabels,
  CALL_OUTCOME_ICONS,
  lastContactText,
  REGISTRATION_SCOPES,
  registrationCommand,
  relativeTime,
  SCOPE_LABELS,
  SCOPE_NOTES,
  type RegistrationScope,
} from './agentStatus';
import { mcpStatusApi, type McpStatus } from './mcpStatusApi';
import { useMcpStatus } from './useMcpStatus';

/** How long the copy button says it copied. */
export const COPIED_MS = 2_000;

/** Why a window that does not serve cannot make the token anew (the core refuses with the same text). */
export const NOT_SERVING_TEXT = 'このウィンドウでは Claude との接続が動いていません。接続が動いているウィンドウで作り直すか、アプリを起動し直してください';
const ROTATE_MESSAGE = 'トークンを作り直すと、今の登録はすべて使えなくなります。\n作り直した後、表示されるコマンドを実行して登録し直してください。';

/** The home screen's agent section: state, pause, token rotation, the registration line and recent calls. */
export function McpPanel() {
  const { status, error, nowMs, replace } = useMcpStatus();
  const [scope, setScope] = useState<RegistrationScope>('local');
  const [copied, setCopied] = useState(false);
  const [panelError, setPanelError] = useState<string | null>(null);
  const once = useOneAtATime();
  const oneCopy = useOneAtATime();
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
    },
    [],
  );

  if (error !== null) {
    return (
      <section className="mcp-panel">
        <div className="home-error" role="alert">{`MCP の状態を取得できません: ${error}`}</div>
      </section>
    );
  }
  if (status === null) return null;

  const state = agentState(status, nowMs);
  const contact = state === 'error' ? null : lastContactText(status, nowMs);
  const command = registrationCommand(status, scope);

  const run = async (action: () => Promise<McpStatus | null>) => {
    setPanelError(null);
    try {
      const next = await action();
      if (next !== null) replace(next);
    } catch (failure) {
      setPanelError(errorText(failure));
    }
  };
  const togglePause = () => run(() => mcpStatusApi.setPaused(!status.paused));
  const rotateToken = () =>
    run(async () => ((await ask(ROTATE_MESSAGE, { title: 'トークンの作り直し', kind: 'warning' })) ? mcpStatusApi.rotateToken() : null));

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(command);
    } catch (failure) {
      setPanelError(`コピーできませんでした: ${errorText(failure)}`);
      return;
    }
    setCopied(true);
    if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  return (
    <section className="mcp-panel">
      <div className="mcp-title">
        Claude と接続
        <span className={`mcp-status ${state}`}>{agentStateLabels[state]}</span>
        {contact !== null && <span className="mcp-detail">{contact}</span>}
      </div>
      {status.error !== null && <div className="home-error" role="alert">{status.error}</div>}
      {panelError !== null && <div className="home-error" role="alert">{panelError}</div>}
      <div className="button-row">
        <button type="button" className="text-button" onClick={() => once(togglePause)}>
          {status.paused ? '▶ 受け付けを再開' : '⏸ 受け付けを止める'}
        </button>
        <button
          type="button"
          className="text-button danger"
          disabled={!status.running}
          title={status.running ? undefined : NOT_SERVING_TEXT}
          onClick={() => once(rotateToken)}
        >
          トークンを作り直す…
        </button>
      </div>
      <div className="home-note">ターミナルで実行すると、Claude Code から開いているドキュメントを操作できます（登録済みでも上書きします）。</div>
      <div className="segmented mcp-scope">
        {REGISTRATION_SCOPES.map((value) => (
          <button type="button" key={value} className={value === scope ? 'active' : undefined} aria-pressed={value === scope} onClick={() => setScope(value)}>
            {SCOPE_LABELS[value]}
          </button>
        ))}
      </div>
      <div className="home-note legacy-note">{`${SCOPE_NOTES[scope]}。登録の後は Claude Code を起動し直してください。`}</div>
      <div className="mcp-command">
        <code>{command}</code>
      </div>
      <div className="button-row">
        <button type="button" className="text-button" onClick={() => oneCopy(copy)}>
          {copied ? 'コピーしました' : 'コピー'}
        </button>
      </div>
      {status.recent.length === 0 ? (
        <div className="home-note">まだ Claude からの操作はありません。</div>
      ) : (
        <details>
          <summary className="home-note">{`最近の操作（${status.recent.length} 件）`}</summary>
          <div className="mcp-recent">
            {status.recent.map((call, index) => (
              <div className={`mcp-call ${call.outcome}`} key={`${call.atMs}-${index}`}>
                <span className="mcp-call-icon">{CALL_OUTCOME_ICONS[call.outcome]}</span>
                <code>{call.tool}</code>
                <span className="mcp-call-time">{relativeTime(call.atMs, nowMs)}</span>
              </div>
            ))}
          </div>
        </details>
      )}
    </section>
  );
}

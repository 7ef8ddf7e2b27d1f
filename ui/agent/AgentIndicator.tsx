import { errorText } from '../editor/errorText';
import { useOneAtATime } from '../shell/useOneAtATime';
import { agentState, agentStateLabels, lastContactText, relativeTime } from './agentStatus';
import { mcpStatusApi, type McpStatus } from './mcpStatusApi';
import { useMcpStatus } from './useMcpStatus';

/** The indicator's tooltip lines: state, last contact, newest call, and what a click does. */
export function indicatorTooltip(status: McpStatus, nowMs: number): string {
  const lines = [`Claude: ${agentStateLabels[agentState(status, nowMs)]}`];
  const contact = lastContactText(status, nowMs);
  if (contact !== null) lines.push(contact);
  const newest = status.recent[0];
  if (newest) lines.push(`最後の操作: ${newest.tool}（${relativeTime(newest.atMs, nowMs)}）`);
  lines.push(status.paused ? 'クリックで受け付けを再開' : 'クリックで受け付けを止める');
  return lines.join('\n');
}

/** The top bar's agent button: the summarised state; a click pauses or resumes the agent. */
export function AgentIndicator({ onError }: { onError(text: string): void }) {
  const { status, nowMs, replace } = useMcpStatus();
  const once = useOneAtATime();
  if (status === null) return null;
  const state = agentState(status, nowMs);

  const toggle = async () => {
    try {
      replace(await mcpStatusApi.setPaused(!status.paused));
    } catch (failure) {
      onError(`切り替えられませんでした: ${errorText(failure)}`);
    }
  };

  return (
    <button type="button" className={`claude-indicator ${state}`} title={indicatorTooltip(status, nowMs)} onClick={() => once(toggle)}>
      <span className="claude-dot" />
      Claude{status.paused && '（停止中）'}
    </button>
  );
}

import { describe, expect, it } from 'vitest';
import { applyStatusEvent, MAX_RECENT_CALLS, type CallOutcome, type McpCallChange, type McpStatus, type ToolCallRecord } from './mcpStatusApi';

const START = 1_700_000_000_000;

/** The core's record keeping as the status shows it: each change gives the call's announcement and the whole status after it. */
function coreStandIn() {
  let seq = 0;
  let clock = START;
  let paused = false;
  let records: (ToolCallRecord & { seq: number })[] = [];
  const head = () => ({
    url: 'http://127.0.0.1:47821/mcp',
    token: 'tok',
    running: true,
    error: null,
    paused,
    sessions: [{ id: 'abcd1234', client: 'claude-code 2.0', connectedAtMs: START, lastSeenMs: clock }],
    nowMs: clock,
  });
  const snapshot = (): McpStatus => ({ ...head(), recent: records.map(({ seq: _, ...record }) => record), seq });
  const change = (number: number): McpCallChange => ({ ...head(), call: records.find((record) => record.seq === number) ?? null });
  return {
    snapshot,
    start(tool: string, outcome: CallOutcome = 'running') {
      clock += 10;
      seq += 1;
      records = [{ seq, atMs: clock, tool, client: 'claude-code 2.0', outcome }, ...records].slice(0, MAX_RECENT_CALLS);
      return { number: seq, event: change(seq), status: snapshot() };
    },
    finish(number: number, outcome: CallOutcome) {
      clock += 10;
      records = records.map((record) => (record.seq === number ? { ...record, outcome } : record));
      return { event: change(number), status: snapshot() };
    },
    pause() {
      paused = true;
      return { event: snapshot(), status: snapshot() };
    },
  };
}

type Core = ReturnType<typeof coreStandIn>;
type Step = { event: McpStatus | McpCallChange; status: McpStatus };

// Each case changes the core after a first whole status and answers the steps in the order the page hears them.
const cases: [string, (core: Core) => Step[]][] = [
  [
    'a call starts and ends',
    (core) => {
      const started = core.start('get_document');
      return [started, core.finish(started.number, 'ok')];
    },
  ],
  ['a refused call', (core) => [core.start('get_document', 'refused')]],
  [
    'a call ends in error, then the user pauses (a whole status)',
    (core) => {
      const started = core.start('apply_commands');
      return [started, core.finish(started.number, 'error'), core.pause(), core.start('get_document', 'refused')];
    },
  ],
  [
    'sixty calls keep the newest 50, and the end of a dropped one changes nothing',
    (core) => {
      const steps: Step[] = [];
      for (let i = 0; i < 60; i++) {
        const started = core.start(`tool_${i}`);
        steps.push(started, core.finish(started.number, i % 7 === 0 ? 'error' : 'ok'));
      }
      const late = core.start('late');
      steps.push(late, core.finish(3, 'ok'), core.finish(late.number, 'ok'));
      return steps;
    },
  ],
  [
    'two calls overlap and end in the other order',
    (core) => {
      const first = core.start('export_file');
      const second = core.start('get_document');
      return [first, second, core.finish(second.number, 'ok'), core.finish(first.number, 'error')];
    },
  ],
];

describe('applyStatusEvent', () => {
  it.each(cases)('%s: the kept status equals the whole status after every announcement', (_, steps) => {
    const core = coreStandIn();
    core.finish(core.start('earlier').number, 'ok');
    let kept: McpStatus | null = core.snapshot();
    for (const step of steps(core)) {
      const { status, missing } = applyStatusEvent(kept, step.event);
      expect(missing).toBe(false);
      expect(status).toEqual(step.status);
      kept = status;
    }
  });

  it('an end heard before its start, or twice, leaves the ended record', () => {
    const core = coreStandIn();
    const kept = core.snapshot();
    const started = core.start('get_document');
    const ended = core.finish(started.number, 'ok');
    const endFirst = applyStatusEvent(applyStatusEvent(kept, ended.event).status, started.event).status;
    expect(endFirst?.recent).toEqual(ended.status.recent);
    const twice = applyStatusEvent(applyStatusEvent(kept, started.event).status, ended.event).status;
    expect(applyStatusEvent(twice, ended.event).status?.recent).toEqual(ended.status.recent);
  });

  it('a skipped number keeps the list and says it is missing; nothing is added before a first whole status', () => {
    const core = coreStandIn();
    const kept = core.snapshot();
    core.start('lost');
    const next = core.start('get_document');
    const { status, missing } = applyStatusEvent(kept, next.event);
    expect(missing).toBe(true);
    expect(status?.recent).toEqual([]);
    expect(status?.seq).toBe(0);
    expect(applyStatusEvent(null, next.event)).toEqual({ status: null, missing: false });
  });
});

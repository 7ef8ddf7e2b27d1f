// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransportForTests, type AskRequest, type Transport } from '../shell/bridge';
import { AgentIndicator, BUSY_HOLD_MS } from './AgentIndicator';
import { STATUS_SETTLE_MS } from './agentStatus';
import { mcpStatusApi, type McpCallChange, type McpStatus, type McpStatusEvent, type ToolCallRecord } from './mcpStatusApi';
import { McpPanel } from './McpPanel';

const START = 1_700_000_000_000;

function status(extra: Partial<McpStatus> = {}): McpStatus {
  return { url: 'http://127.0.0.1:47821/mcp', token: 'old-token', running: true, error: null, paused: false, sessions: [], recent: [], seq: 0, nowMs: START, ...extra };
}

/** A core stand-in for the status commands; records calls and questions, and can announce a status. */
function fakeCore(initial: McpStatus, options: { answer?: boolean; fail?: Record<string, string> } = {}) {
  let current = initial;
  const calls: string[] = [];
  const questions: AskRequest[] = [];
  let deliver: (event: string, payload: unknown) => void = () => {};
  const transport: Transport = {
    async invoke(cmd, args) {
      calls.push(cmd === 'mcp_set_paused' ? `${cmd} ${String(args.paused)}` : cmd);
      const failure = options.fail?.[cmd];
      if (failure !== undefined) throw failure;
      if (cmd === 'mcp_set_paused') current = { ...current, paused: Boolean(args.paused) };
      else if (cmd === 'mcp_rotate_token') current = { ...current, token: 'new-token', sessions: [] };
      else if (cmd !== 'mcp_status') throw `unknown command ${cmd}`;
      return current;
    },
    async ask(request) {
      questions.push(request);
      return options.answer ?? false;
    },
    startEvents(next) {
      deliver = next;
    },
  };
  setTransportForTests(transport);
  return {
    calls,
    questions,
    announce: (next: McpStatusEvent) => act(() => deliver('mcp-status', next)),
    /** What the core answers from now on. */
    becomes: (next: McpStatus) => {
      current = next;
    },
  };
}

/** A call's start or end as the core announces it. */
function change(seq: number, outcome: ToolCallRecord['outcome'], extra: Partial<McpCallChange> = {}): McpCallChange {
  const { recent: _, seq: __, ...head } = status();
  return { ...head, call: { seq, atMs: START - 1_000 * seq, tool: `tool_${seq}`, client: null, outcome }, ...extra };
}

const nextFrame = () =>
  act(async () => {
    vi.advanceTimersToNextFrame();
  });

const commandText = () => screen.getByText(/^claude mcp remove/).textContent;

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  vi.setSystemTime(START);
});
afterEach(() => {
  cleanup();
  setTransportForTests(null);
  vi.useRealTimers();
});

describe('McpPanel', () => {
  it('shows the state, the last contact on the core\'s clock and the calls, and moves the times on', async () => {
    // The core's clock runs 10 minutes ahead of the page's.
    const ahead = START + 600_000;
    fakeCore(
      status({
        nowMs: ahead,
        sessions: [{ id: 'abcd1234', client: 'claude-code 2.0', connectedAtMs: ahead - 120_000, lastSeenMs: ahead - 2_000 }],
        recent: [
          { atMs: ahead - 2_000, tool: 'apply_commands', client: null, outcome: 'ok' },
          { atMs: ahead - 61_000, tool: 'get_document', client: null, outcome: 'refused' },
        ],
      }),
    );
    render(<McpPanel />);
    expect(await screen.findByText('接続中')).toHaveProperty('className', 'mcp-status connected');
    expect(screen.getByText('claude-code 2.0・最後の通信 たった今')).toBeTruthy();
    expect(screen.getByText('最近の操作（2 件）')).toBeTruthy();
    const rows = [...document.querySelectorAll('.mcp-call')].map((row) => [row.className, row.textContent]);
    expect(rows).toEqual([
      ['mcp-call ok', '✓apply_commandsたった今'],
      ['mcp-call refused', '⏸get_document1 分前'],
    ]);
    await act(async () => {
      vi.advanceTimersByTime(10_000);
    });
    expect(screen.getByText('claude-code 2.0・最後の通信 12 秒前')).toBeTruthy();
  });

  it('pauses and resumes, taking the answered status', async () => {
    const core = fakeCore(status());
    render(<McpPanel />);
    fireEvent.click(await screen.findByText('⏸ 受け付けを止める'));
    expect(await screen.findByText('▶ 受け付けを再開')).toBeTruthy();
    expect(screen.getByText('受け付けを停止中')).toBeTruthy();
    fireEvent.click(screen.getByText('▶ 受け付けを再開'));
    expect(await screen.findByText('⏸ 受け付けを止める')).toBeTruthy();
    expect(core.calls).toEqual(['mcp_status', 'mcp_set_paused true', 'mcp_set_paused false']);
  });

  it.each([
    [false, 'old-token', ['mcp_status']],
    [true, 'new-token', ['mcp_status', 'mcp_rotate_token']],
  ])('rotates the token only after a yes (answer %s)', async (answer, token, calls) => {
    const core = fakeCore(status(), { answer });
    render(<McpPanel />);
    fireEvent.click(await screen.findByText('トークンを作り直す…'));
    await waitFor(() => expect(core.questions).toHaveLength(1));
    expect(core.questions[0]).toEqual({
      message: 'トークンを作り直すと、今の登録はすべて使えなくなります。\n作り直した後、表示されるコマンドを実行して登録し直してください。',
      title: 'トークンの作り直し',
      kind: 'warning',
    });
    await waitFor(() => expect(commandText()).toContain(`Bearer ${token}"`));
    expect(core.calls).toEqual(calls);
  });

  it('shows a failed command as its error line and clears it with the next command', async () => {
    fakeCore(status(), { answer: true, fail: { mcp_rotate_token: '書き込めません: Permission denied' } });
    render(<McpPanel />);
    fireEvent.click(await screen.findByText('トークンを作り直す…'));
    expect((await screen.findByRole('alert')).textContent).toBe('書き込めません: Permission denied');
    fireEvent.click(screen.getByText('⏸ 受け付けを止める'));
    await screen.findByText('▶ 受け付けを再開');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(commandText()).toContain('Bearer old-token"');
  });

  it('copies the command of the chosen scope and says so for two seconds', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    fakeCore(status());
    render(<McpPanel />);
    fireEvent.click(await screen.findByText('どこからでも（user）'));
    expect(screen.getByText('どこからでも（user）').className).toBe('active');
    expect(screen.getByText('どのフォルダで起動した Claude Code からでも使えます。登録の後は Claude Code を起動し直してください。')).toBeTruthy();
    fireEvent.click(screen.getByText('コピー'));
    expect(await screen.findByText('コピーしました')).toBeTruthy();
    expect(writeText).toHaveBeenCalledWith(
      'claude mcp remove vantrel-draw -s user 2>/dev/null; claude mcp add --transport http -s user vantrel-draw http://127.0.0.1:47821/mcp --header "Authorization: Bearer old-token"',
    );
    await act(async () => {
      vi.advanceTimersByTime(1_500);
    });
    expect(screen.getByText('コピーしました')).toBeTruthy();
    await act(async () => {
      vi.advanceTimersByTime(600);
    });
    expect(screen.getByText('コピー')).toBeTruthy();
  });

  it('reports a refused clipboard', async () => {
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: async () => Promise.reject(new Error('denied')) }, configurable: true });
    fakeCore(status());
    render(<McpPanel />);
    fireEvent.click(await screen.findByText('コピー'));
    expect((await screen.findByRole('alert')).textContent).toBe('コピーできませんでした: denied');
  });

  it('shows a server that failed, with no contact detail and no calls yet', async () => {
    fakeCore(status({ running: false, error: 'ポート 47821 を開けません（別の Vantrel Draw が起動中かもしれません）: in use', sessions: [] }));
    render(<McpPanel />);
    expect((await screen.findByText('停止（エラー）')).className).toBe('mcp-status error');
    expect(screen.getByRole('alert').textContent).toMatch(/^ポート 47821 を開けません/);
    expect(document.querySelector('.mcp-detail')).toBeNull();
    expect(screen.getByText('まだ Claude からの操作はありません。')).toBeTruthy();
    // The token is the serving window's to change.
    const rotate = screen.getByText('トークンを作り直す…') as HTMLButtonElement;
    expect(rotate.disabled).toBe(true);
    expect(rotate.title).toBe('このウィンドウでは Claude との接続が動いていません。接続が動いているウィンドウで作り直すか、アプリを起動し直してください');
  });

  it('shows only the failure when the status cannot be read', async () => {
    const core = fakeCore(status(), { fail: { mcp_status: 'state not managed' } });
    render(<McpPanel />);
    expect((await screen.findByRole('alert')).textContent).toBe('MCP の状態を取得できません: state not managed');
    expect(document.querySelector('.mcp-title')).toBeNull();
    expect(core.calls).toEqual(['mcp_status']);
  });

  it('follows announced statuses, drawing the latest of a frame, and stops listening when it leaves', async () => {
    const core = fakeCore(status());
    const view = render(<McpPanel />);
    await screen.findByText('待ち受け中');
    core.announce(status({ running: false }));
    core.announce(status({ paused: true }));
    expect(await screen.findByText('受け付けを停止中')).toBeTruthy();
    expect(screen.queryByText('停止（エラー）')).toBeNull();
    view.unmount();
    core.announce(status({ running: false }));
    mcpStatusApi.applyAnswered(change(1, 'ok', { running: false }));
    await act(async () => {
      vi.advanceTimersByTime(50);
    });
    expect(document.body.textContent).toBe('');
  });

  // A call's end comes back with the page's answer; ends the page did not answer come as events.
  it.each(['event', 'answer'] as const)(
    'adds announced calls to the kept rows and asks for the whole status when a number was skipped (ends by %s)',
    async (endsBy) => {
      const core = fakeCore(status());
      const end = (next: McpCallChange) => (endsBy === 'event' ? core.announce(next) : act(() => mcpStatusApi.applyAnswered(next)));
      render(<McpPanel />);
      await screen.findByText('まだ Claude からの操作はありません。');
      core.announce(change(1, 'running'));
      end(change(1, 'ok'));
      core.announce(change(2, 'running'));
      await nextFrame();
      const rows = () => [...document.querySelectorAll('.mcp-call')].map((row) => row.className + ' ' + row.textContent);
      expect(screen.getByText('最近の操作（2 件）')).toBeTruthy();
      expect(screen.getByText('操作中')).toBeTruthy();
      expect(rows()).toEqual(['mcp-call running …tool_2たった今', 'mcp-call ok ✓tool_1たった今']);
      expect(core.calls).toEqual(['mcp_status']);

      // Call 3's start was lost: the change of call 4 cannot be placed, so the whole status is asked for.
      const whole = status({
        seq: 4,
        recent: [4, 3, 2, 1].map((seq) => ({ atMs: START - 1_000 * seq, tool: `tool_${seq}`, client: null, outcome: 'ok' as const })),
      });
      core.becomes(whole);
      end(change(4, 'ok'));
      await waitFor(() => expect(screen.getByText('最近の操作（4 件）')).toBeTruthy());
      expect(core.calls).toEqual(['mcp_status', 'mcp_status']);
      expect(screen.getByText('接続中')).toBeTruthy();
    },
  );

  it('keeps an answered status over an older one still waiting for its frame', async () => {
    const core = fakeCore(status());
    render(<McpPanel />);
    await screen.findByText('待ち受け中');
    core.announce(status({ running: false }));
    fireEvent.click(screen.getByText('⏸ 受け付けを止める'));
    expect(await screen.findByText('受け付けを停止中')).toBeTruthy();
    await act(async () => {
      vi.advanceTimersByTime(50);
    });
    expect(screen.getByText('受け付けを停止中')).toBeTruthy();
  });
});

describe('AgentIndicator', () => {
  it('shows the state and a two-line tooltip without activity; a click pauses', async () => {
    const core = fakeCore(status());
    render(<AgentIndicator onError={() => {}} />);
    const button = await screen.findByRole('button');
    expect(button.className).toBe('claude-indicator idle');
    expect(button.title).toBe('Claude: 待ち受け中\nクリックで受け付けを止める');
    fireEvent.click(button);
    await waitFor(() => expect(button.textContent).toBe('Claude（停止中）'));
    expect(button.className).toBe('claude-indicator paused');
    expect(button.title).toBe('Claude: 受け付けを停止中\nクリックで受け付けを再開');
    expect(core.calls).toEqual(['mcp_status', 'mcp_set_paused true']);
  });

  it('shows the state a click asks for at once, before the core answers, and the old one again when it fails', async () => {
    let answer: { resolve(value: unknown): void; reject(reason: unknown): void } | null = null;
    setTransportForTests({
      async invoke(cmd) {
        if (cmd === 'mcp_status') return status();
        return new Promise((resolve, reject) => {
          answer = { resolve, reject };
        });
      },
      async ask() {
        return false;
      },
      startEvents() {},
    });
    const onError = vi.fn();
    render(<AgentIndicator onError={onError} />);
    const button = await screen.findByRole('button');
    fireEvent.click(button);
    // The core has not answered yet: the tooltip under the pointer already names the new state.
    expect(answer).not.toBeNull();
    expect(button.title).toBe('Claude: 受け付けを停止中\nクリックで受け付けを再開');
    expect(button.className).toBe('claude-indicator paused');
    await act(async () => answer!.reject('no such file'));
    await waitFor(() => expect(onError).toHaveBeenCalledWith('切り替えられませんでした: no such file'));
    expect(button.title).toBe('Claude: 待ち受け中\nクリックで受け付けを止める');
  });

  it('names the client, the last contact and the newest call', async () => {
    fakeCore(status({ recent: [{ atMs: START - 61_000, tool: 'apply_commands', client: null, outcome: 'running' }] }));
    render(<AgentIndicator onError={() => {}} />);
    const button = await screen.findByRole('button');
    expect(button.className).toBe('claude-indicator busy');
    expect(button.title).toBe('Claude: 操作中\nクライアント・最後の通信 1 分前\n最後の操作: apply_commands（1 分前）\nクリックで受け付けを止める');
  });

  it('stays busy with one pulse while calls follow each other, and shows the end once they stop', async () => {
    // The settle and hold times are counted exactly here: a slow run must not move the clock.
    vi.useFakeTimers({ shouldAdvanceTime: false });
    vi.setSystemTime(START);
    const core = fakeCore(status());
    render(<AgentIndicator onError={() => {}} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    const button = screen.getByRole('button');
    const dot = button.querySelector('.claude-dot');
    const classes: string[] = [];
    const frames = vi.spyOn(window, 'requestAnimationFrame');
    for (let seq = 1; seq <= 5; seq++) {
      core.announce(change(seq, 'running'));
      await nextFrame();
      classes.push(button.className);
      core.announce(change(seq, 'ok'));
      await nextFrame();
      classes.push(button.className);
    }
    expect(new Set(classes)).toEqual(new Set(['claude-indicator busy']));
    expect(button.title.split('\n')[0]).toBe('Claude: 操作中');
    expect(button.querySelector('.claude-dot')).toBe(dot);
    // Each start names a new tool in the tooltip; the ends, held as busy, take no frame.
    expect(frames).toHaveBeenCalledTimes(5);
    frames.mockRestore();
    // The series' end is drawn within the settle time, then held as busy.
    await act(async () => {
      vi.advanceTimersByTime(STATUS_SETTLE_MS);
    });
    await act(async () => {
      vi.advanceTimersByTime(BUSY_HOLD_MS - 1);
    });
    expect(button.className).toBe('claude-indicator busy');
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    expect(button.className).toBe('claude-indicator connected');
    expect(button.title.split('\n')[0]).toBe('Claude: 接続中');

    // Pausing shows at once, even just after a call.
    core.announce(change(6, 'running'));
    await nextFrame();
    expect(button.className).toBe('claude-indicator busy');
    core.announce(change(6, 'ok', { paused: true }));
    await nextFrame();
    expect(button.className).toBe('claude-indicator paused');
    // Resumed at once, without the end of the call before the pause held as busy.
    core.announce(change(6, 'ok'));
    await nextFrame();
    expect(button.className).toBe('claude-indicator connected');
  });

  it('reports a failed toggle and shows nothing while the status cannot be read', async () => {
    const onError = vi.fn();
    fakeCore(status(), { fail: { mcp_set_paused: 'no such file' } });
    render(<AgentIndicator onError={onError} />);
    fireEvent.click(await screen.findByRole('button'));
    await waitFor(() => expect(onError).toHaveBeenCalledWith('切り替えられませんでした: no such file'));
    cleanup();

    fakeCore(status(), { fail: { mcp_status: 'state not managed' } });
    render(<AgentIndicator onError={onError} />);
    await act(async () => {
      vi.advanceTimersByTime(10);
    });
    expect(document.body.textContent).toBe('');
  });
});

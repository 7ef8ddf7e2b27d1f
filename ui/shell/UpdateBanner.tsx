// The update banner: one check three seconds after the interface starts, shown only when a newer
// package is downloaded and ready; installing saves every open editor first.
import { useEffect, useState } from 'react';
import { flushAllEditors } from '../document/flushRegistry';
import { invokeCommand } from './bridge';
import { useOneAtATime } from './useOneAtATime';

/** The answer of `update_check`. */
export interface UpdateStatus {
  status: 'ready' | 'latest';
  version: string;
  available: string | null;
}

/** How long after the banner first shows the one update check is made. */
export const UPDATE_CHECK_DELAY_MS = 3000;

function rejectionText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Offers to restart into a downloaded update; renders nothing until one is ready. */
export function UpdateBanner() {
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const once = useOneAtATime();
  const [error, setError] = useState('');

  useEffect(() => {
    let gone = false;
    const timer = setTimeout(() => {
      invokeCommand<UpdateStatus>('update_check').then(
        (answer) => {
          if (!gone) setStatus(answer);
        },
        (failure) => console.warn('更新を確認できませんでした', failure),
      );
    }, UPDATE_CHECK_DELAY_MS);
    return () => {
      gone = true;
      clearTimeout(timer);
    };
  }, []);

  async function install(): Promise<void> {
    setBusy(true);
    setError('');
    try {
      // A failed save stops the install: the program must not end with unsaved changes.
      await flushAllEditors();
      await invokeCommand('update_install');
    } catch (failure) {
      setError(rejectionText(failure));
      setBusy(false);
    }
  }

  if (status?.status !== 'ready') return null;
  return (
    <div className="update-banner" role="status">
      <span>{`新しい版 ${status.available} の準備ができました。`}</span>
      <button type="button" className="primary-button" disabled={busy} onClick={() => once(install)}>
        {busy ? '保存して更新しています…' : '再起動して更新'}
      </button>
      {error !== '' && (
        <span className="update-error" role="alert">
          {error}
        </span>
      )}
    </div>
  );
}

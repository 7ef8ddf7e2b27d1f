// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { useOneAtATime } from './useOneAtATime';

function JobButton({ job }: { job: () => Promise<unknown> | void }) {
  const once = useOneAtATime();
  return <button onClick={() => once(job)}>go</button>;
}

afterEach(cleanup);

it.each([
  ['resolves', () => undefined],
  ['rejects', () => Promise.reject(new Error('失敗'))],
  ['throws at once', () => { throw new Error('失敗'); }],
])('runs one job for quick clicks, and takes the next click after the job %s', async (_label, ending) => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  let finish!: () => void;
  const job = vi.fn(() => {
    const outcome = new Promise<void>((resolve) => (finish = resolve)).then(ending);
    return outcome;
  });
  render(<JobButton job={job} />);
  const button = screen.getByText('go');
  fireEvent.click(button);
  fireEvent.click(button);
  fireEvent.click(button);
  expect(job).toHaveBeenCalledTimes(1);
  await act(async () => finish());
  fireEvent.click(button);
  expect(job).toHaveBeenCalledTimes(2);
});

// CPU time (ms) of a program's process and of its WebKit web processes, from /proc (clock ticks
// of 10 ms): what each side of a round trip spent, for the desktop benchmarks.
import { readFileSync, readdirSync } from 'node:fs';

export function cpuOf(pid) {
  const stat = (id) => {
    try {
      const fields = readFileSync(`/proc/${id}/stat`, 'utf8').replace(/^.*\) /, '').split(' ');
      return { parent: Number(fields[1]), ms: (Number(fields[11]) + Number(fields[12])) * 10, name: readFileSync(`/proc/${id}/comm`, 'utf8').trim() };
    } catch {
      return null;
    }
  };
  let web = 0;
  for (const id of readdirSync('/proc').filter((name) => /^[0-9]+$/.test(name))) {
    const child = stat(id);
    if (child?.parent === pid && child.name.startsWith('WebKitWebProces')) web += child.ms;
  }
  return { ui: stat(pid)?.ms ?? 0, web };
}

// CPU time of this process's threads by name, from /proc.
import fs from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

// Linux keeps 15 bytes of a thread name.
const RENDER_THREAD = 'qrb-video-render'.slice(0, 15);
const TICKS_PER_SECOND = 100;

// User plus system clock ticks of the threads named `name`.
function threadTicks(name) {
  let ticks = 0, found = false;
  for (const tid of fs.readdirSync('/proc/self/task')) {
    try {
      if (fs.readFileSync(`/proc/self/task/${tid}/comm`, 'utf8').trim() !== name) continue;
      found = true;
      const stat = fs.readFileSync(`/proc/self/task/${tid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // The thread ended meanwhile.
    }
  }
  if (!found) throw new Error(`no thread named ${name}`);
  return ticks;
}

// The share of one core the render thread used over `ms` milliseconds.
export async function renderThreadCpuShare(ms) {
  const start = threadTicks(RENDER_THREAD);
  const began = Date.now();
  await sleep(ms);
  const seconds = (Date.now() - began) / 1000;
  return (threadTicks(RENDER_THREAD) - start) / TICKS_PER_SECOND / seconds;
}

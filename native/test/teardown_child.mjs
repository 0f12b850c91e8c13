// One teardown scenario in a process of its own:
//   node teardown_child.mjs <scenario> worker   the work started in a worker,
//     which is terminated as soon as it is under way; prints the live objects
//     before the worker, while the work is under way, and once they are back
//     (or after five seconds)
//   node teardown_child.mjs <scenario> exit     the work started on the main
//     thread, then process.exit() while it is under way
//   node teardown_child.mjs left <pid>          prints the taps and aggregate
//     devices that process <pid> left in the audio server
import { Worker, isMainThread, workerData, parentPort } from 'node:worker_threads';
import { setTimeout as sleep } from 'node:timers/promises';
import { isDeepStrictEqual } from 'node:util';
import { leftBy, liveObjects, scenarios } from './teardown_scenarios.mjs';

if (!isMainThread) {
  await scenarios[workerData.name]();
  parentPort.postMessage(liveObjects());
} else {
  const [name, mode] = process.argv.slice(2);
  if (name === 'left') {
    process.stdout.write(`${JSON.stringify(leftBy(Number(mode)))}\n`);
    process.exit(0);
  }
  if (!scenarios[name]) throw new Error(`no scenario ${name}`);
  if (mode === 'exit') {
    await scenarios[name]();
    process.exit(0);
  }
  const before = liveObjects();
  let during;
  await new Promise((resolve, reject) => {
    const worker = new Worker(new URL(import.meta.url), { workerData: { name } });
    worker.once('message', (live) => {
      during = live;
      worker.terminate();
    });
    worker.once('error', reject);
    worker.once('exit', resolve);
  });
  let after = liveObjects();
  for (const end = Date.now() + 5000; !isDeepStrictEqual(after, before) && Date.now() < end; after = liveObjects()) await sleep(20);
  process.stdout.write(`${JSON.stringify({ before, during, after })}\n`);
}

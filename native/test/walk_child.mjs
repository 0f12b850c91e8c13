// One plug-in's walk in a process of its own, so that a crash shows as the
// process's exit and not as the test runner's:
//   node walk_child.mjs <plug-in>          the walk on the main thread
//   node walk_child.mjs <plug-in> worker   the plug-in loaded (and the fixture's
//                                          `kept` work started) on the main
//                                          thread, the walk in a worker_threads
//                                          Worker, then on the main thread
// Prints {calls, failures} as JSON, then exits, which tears the environment
// down with whatever the walk left running. QRB_WALK_TRACE=1 writes every
// call to stderr before it is made, to find the call that ends the process.
import { Worker, isMainThread, workerData, parentPort } from 'node:worker_threads';
import { loadNative, loadTestNative } from '../../scripts/test-support/native.mjs';
import { CallWalker } from './call_walker.mjs';
import { fixtures, makeContext } from './plugin_fixtures.mjs';

async function walk(name) {
  const fixture = fixtures.find((f) => f.name === name);
  if (!fixture) throw new Error(`no fixture for ${name}`);
  let plugin;
  try {
    plugin = loadNative(name);
  } catch (error) {
    // A plug-in may refuse a worker's environment, with a coded error.
    if (isMainThread || !error.code) throw error;
    return { calls: 0, failures: [], refused: error.code };
  }
  return new CallWalker(fixture, makeContext({ loadTestNative, isMainThread })).walk(plugin);
}

function keptRuns(kept, plugin, context) {
  try {
    return kept.check(plugin, context);
  } catch {
    return false;
  }
}

// The walk in a worker, terminated once it has answered (what it made may
// keep it running).
function walkInWorker(name) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL(import.meta.url), { workerData: { name }, argv: [] });
    let answer;
    worker.once('message', (m) => {
      answer = m;
      worker.terminate();
    });
    worker.once('error', reject);
    worker.once('exit', () => resolve(answer));
  });
}

if (isMainThread) {
  const [name, mode] = process.argv.slice(2);
  const result = { calls: 0, failures: [] };
  const add = (r, where) => {
    result.calls += r.calls;
    result.failures.push(...r.failures.map((f) => `${where}${f}`));
    if (r.refused) result.refused = r.refused;
  };
  if (mode === 'worker') {
    const plugin = loadNative(name);
    const { kept } = fixtures.find((f) => f.name === name);
    const context = kept && makeContext({ loadTestNative, isMainThread });
    if (kept) kept.start(plugin, context);
    add(await walkInWorker(name), 'in a worker: ');
    if (kept && !keptRuns(kept, plugin, context)) result.failures.push('the worker took the main thread\'s work with it');
  }
  add(await walk(name), '');
  process.stdout.write(`${JSON.stringify(result)}\n`);
  process.exit(0);
} else {
  parentPort.postMessage(await walk(workerData.name));
}
